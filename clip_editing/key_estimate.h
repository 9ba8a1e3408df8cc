#pragma once

// The song key the melodic notes suggest: pitch-class weights of the melodic tracks'
// notes correlated with the Krumhansl–Kessler key profiles.

#include <cstdint>

#include "model/song.h"

namespace velmora {

struct KeyEstimate {
    std::int32_t root = 0; // 0 = C … 11 = B
    std::int32_t mode = 0; // 0 major, 1 minor (the scale ids)
    double correlation = 0.0;
    int noteCount = 0;
    bool found = false;
};

// Drum, shared-kit and audio tracks do not count; each note weighs its length, at most one
// 4/4 bar. Fewer than four notes, or no positive correlation, give no estimate. On a tie
// the lower root and major win.
KeyEstimate pitchClassWeights(const Song& song);

} // namespace velmora
