#pragma once

// The producer sixty-bar check: a producer builds a 60-bar beat with the mouse in a
// real window, saves and reopens it, delivers a mix, stems and MIDI, freezes and
// bounces, edits key and velocities, maps the tempo, exports a soloed loop range and
// takes the song to 1,000 bars and back.

#include <ostream>

namespace velmora::selfchecks {

// Writes its one success line to `out`; throws std::runtime_error whose sentence
// begins "Sixty-bar beat: " at the first unmet expectation.
void producerSixtyBarSmokeTest(std::ostream& out);

} // namespace velmora::selfchecks
