#pragma once

// The arithmetic of the loop ruler: which part of the range a pointer grabs and the
// range a drag makes of it. Pure functions, so the gesture's rules test without a window.

#include <cstdint>
#include <optional>

#include "model/arrangement.h"

namespace velmora::desktop {

enum class LoopHit { none = 0, inside = 1, startEdge = 2, endEdge = 3 };

inline constexpr double loopEdgeTolerance = 7.0;
inline constexpr float loopDragThreshold = 4.0f;
inline constexpr int loopRulerBarHeight = 16;
inline constexpr int loopBandTop = 18;

// What a pointer at x grabs of a range drawn from startX to endX. A tie between the
// edges picks the start, so a range narrower than the tolerance still moves both ways.
LoopHit loopHitAt(double x, double startX, double endX);

// The range a drag from tick `down` to tick `current` makes of `initial`, for a song
// of `songLength` ticks on a grid of `step` ticks. Empty when nothing can be made.
std::optional<TimelineLoopRange> loopDragRange(LoopHit hit, TimelineLoopRange initial, double down, double current,
                                               std::int64_t songLength, std::int64_t step);

} // namespace velmora::desktop
