#pragma once

// The quick recorder check: takes recorded through the recorder's test access from a
// synthetic device, with no sound card and no audio thread. Interrupted takes keep
// their prefix on disk and say where; intentional stops are never failures; silent,
// sparse and stereo inputs pass; empty and cancelled takes leave nothing; impossible
// input rates are refused before a WAV exists. Message thread only; the first
// difference throws std::runtime_error with its sentence, and every take file the
// check saw is deleted on every way out.

namespace velmora::selfchecks {

void runQuickRecorderChecks();

} // namespace velmora::selfchecks
