/*
 * Scrolls the editor to a drum row, computes a point in that row from the scroll that results, and
 * returns it only if the editor's own hit test agrees.
 */
#include "desktop/steps/sample_drop_target.h"

#include <algorithm>
#include <stdexcept>

#include "desktop/steps/steps_editor.h"

namespace velmora::desktop {

juce::Point<int> resolveSampleDropPad(ChannelRack& editor, int pitch, bool onRowLabel)
{
    const auto& rows = editor.rowPitches();
    const auto found = std::find(rows.begin(), rows.end(), pitch);
    if (found == rows.end())
        throw std::runtime_error("The sample drop pad has no Steps row.");
    const int index = static_cast<int>(found - rows.begin());
    editor.scrollRowsTo(index);

    // The layout may keep the last rows in view; aim at wherever the row ended up.
    const auto grid = editor.gridArea();
    const int x = onRowLabel ? 20 : grid.getX() + 20;
    // The row's offset uses the actual scroll: rows 30 px high, index 5 and scroll 3 give 15 + 60
    // = 75 px below the grid's top.
    const int y = grid.getY() + editor.rowHeight() / 2 + (index - editor.verticalScroll()) * editor.rowHeight();
    if (editor.rowAt(x, y) != pitch)
        throw std::runtime_error("The sample drop coordinate resolved to a different scrolled drum row.");
    return {x, y};
}

} // namespace velmora::desktop
