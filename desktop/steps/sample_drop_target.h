#pragma once

// Aims a file drop at one drum row of the Steps editor, for the checks that drop
// samples the way a user does: through fileDragEnter and filesDropped at a point.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

class ChannelRack;

// Scrolls so that the row of `pitch` is the first visible row and returns a point in
// its middle: 20 px from the editor's left edge on the row's label, or 20 px into the
// step grid. Throws when the pitch has no row or the point lands on another row.
juce::Point<int> resolveSampleDropPad(ChannelRack& editor, int pitch, bool onRowLabel);

} // namespace velmora::desktop
