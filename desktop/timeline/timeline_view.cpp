#include "desktop/timeline/timeline_view.h"

#include <cmath>

#include "model/song.h"

namespace velmora::desktop {

TimelineView::TimelineView(WorkspaceShell& shell_) : shell(shell_)
{
    setName("Timeline");
    // Takes the focus so that the tool keys reach the workspace through it.
    setWantsKeyboardFocus(true);
}

void TimelineView::refreshRows(bool)
{
    rows = static_cast<int>(shell.currentSong().tracks.size());
    repaint();
}

void TimelineView::setPixelsPerTick(double pixelsPerTick)
{
    if (std::isfinite(pixelsPerTick) && pixelsPerTick > 0.0)
        scale = pixelsPerTick;
}

} // namespace velmora::desktop
