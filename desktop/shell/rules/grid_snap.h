#pragma once

// Snapping of positions to the grid and the fine-drag accumulation that the
// timeline's and the piano roll's gestures share.

#include <cstdint>

namespace velmora::desktop {

// The nearest multiple of the step (a step below 1 counts as 1); 0 when that is not positive.
std::int64_t roundTickToGrid(double tick, std::int64_t step);

// The nearest multiple of the step (at least 1), clamped to [0, limit]; 0 for a limit
// below 1 or a tick that is not finite.
std::int64_t snapTickToGrid(double tick, std::int64_t step, std::int64_t limit);

// Sum of pointer movements since a press, each step scaled to a tenth while Alt is held.
struct DragAccumulator {
    double x = 0.0;
    double y = 0.0;
    float lastX = 0.0f;
    float lastY = 0.0f;
};

// Adds (pointer - last pointer), a tenth of it with `fine`, and records the pointer.
void fineDragDelta(DragAccumulator& drag, float pointerX, float pointerY, bool fine);

} // namespace velmora::desktop
