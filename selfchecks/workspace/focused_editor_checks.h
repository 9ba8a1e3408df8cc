#pragma once

// The focused editor checks of "--sound-test" and "--steps-test": each runs on a
// fresh self-check workspace of its own.

namespace velmora::selfchecks {

// With `sound`, the Sound panel check only; otherwise the Steps editor checks and the
// drum Piano/Steps check. Throws what the checks throw.
void runChannelRackSelfChecks(bool sound);

} // namespace velmora::selfchecks
