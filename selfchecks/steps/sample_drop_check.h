#pragma once

// The Steps sample drop check: audio files dropped on drum rows of the Steps editor of
// a test workspace of its own, and the Browser's kit buttons. A drop loads exactly the
// pad under the pointer at the sample's own pitch and rate as one Undo step; every drop
// that must not load leaves the project untouched. Message thread only; a failure is a
// std::runtime_error with its sentence.

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

// `caller` must be an isolated test workspace; the check builds, uses and destroys one
// of its own and leaves `caller` as it was.
void sampleDropSmokeTest(desktop::Workspace& caller);

} // namespace velmora::selfchecks
