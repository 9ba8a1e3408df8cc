#pragma once

// The drawn mouse cursors of the editing tools that have no standard cursor: the
// piano roll's draw, erase, paint and velocity tools and the timeline's split and fade
// tools. Drawn in code on a 32 x 32 grid at twice the pixels, so they stay sharp on a
// display of scale 2; each kind is drawn once and kept for the life of the process.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

enum class EditingCursor : int { Draw = 0, Erase = 1, Split = 2, Fade = 3, Paint = 4, Velocity = 5 };

// The cursor's picture: 64 x 64 ARGB pixels for the 32 x 32 logical cursor, transparent
// around the shape; an invalid image for a kind outside 0-5.
juce::Image editingCursorImage(EditingCursor kind);
// The hot spot in logical pixels; (0, 0) for a kind outside 0-5.
juce::Point<int> editingCursorHotSpot(EditingCursor kind);
// A new cursor of the kind; the normal arrow for a kind outside 0-5.
juce::MouseCursor editingCursor(EditingCursor kind);
// The cursor of the kind, made on its first request and then the same object. Message thread.
const juce::MouseCursor& cachedEditingCursor(EditingCursor kind);

} // namespace velmora::desktop
