#pragma once

// Lengths in musical words, and the song's meter cut to one range: the pattern and
// clip commands say how long a pattern or clip now is, and a new pattern takes the
// meter that is in force where it lies.

#include <cstdint>
#include <string>
#include <vector>

#include "model/song.h"

namespace velmora {

// The song's meter over [start, start + length), rebased to tick 0: the point in force
// at `start` first, then every change strictly inside the range. Never empty.
std::vector<MeterPoint> meterSegmentsIn(const Song& song, std::int64_t start, std::int64_t length);

// "2 bars 1 beat 100 ticks" under the given meter; whole bars first, then the beats and
// ticks of the bar in which the length ends. A negative length reads "0 bars".
std::string describeLength(const std::vector<MeterPoint>& meters, std::int64_t length);

} // namespace velmora
