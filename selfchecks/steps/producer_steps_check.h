#pragma once

// The producer Steps check: the real Steps editor of a test workspace, shown in a
// 1,024 x 640 window, driven with mouse and Ctrl keys through 64 bars and every view,
// then through an eight-bar beat that is muted, soloed, saved, reopened, rendered and
// exported. Message thread only; a failure is a std::runtime_error with its sentence.

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

// Runs on `workspace` itself (an isolated test workspace the caller owns and destroys
// afterwards); prints its summary line on success.
void producerStepsSmokeTest(desktop::Workspace& workspace);

} // namespace velmora::selfchecks
