// Choosing a phrase by dragging across a take lane: a press selects the take and
// starts the phrase at the pointer, the drag moves its end (snapped unless Ctrl is
// held), and the release keeps it when it spans at least 4 pixels. The take
// controls then use that part of the take.

#include <cmath>

#include "desktop/shell/rules/grid_snap.h"
#include "desktop/timeline/timeline_view.h"

namespace velmora::desktop {

namespace {
constexpr float phraseThreshold = 4.0f;
} // namespace

bool TimelineView::pressTakeRow(const juce::MouseEvent& event)
{
    const int y = static_cast<int>(event.position.y);
    if (y < rulerTop() + rulerHeight || y < rulerHeight || rowLayout.rowHeight <= 0)
        return false;
    const auto index = static_cast<std::size_t>((y - rulerHeight) / rowLayout.rowHeight);
    if (index >= rowLayout.rows.size())
        return false;
    const RecordingTimelineRow& row = rowLayout.rows[index];
    if (row.isFolder())
        return false;
    if (row.recordingPass)
        return true; // a pass being recorded becomes a take only once it is retained
    if (row.laneId.empty())
        return false;
    if (!rowsContext.has_value() || !shell.isEditCurrent(*rowsContext) || !shell.canEdit())
        return true;
    const EditContext context = *rowsContext;
    selectTake(row.laneId, context);
    phraseStartX = phraseEndX = event.position.x;
    phraseZoom = scale;
    phraseTakeKey = selectedTake;
    phraseContext = context;
    phraseDragging = true;
    grabKeyboardFocus();
    shell.focusClipEditing();
    return true;
}

bool TimelineView::dragTakePhrase(const juce::MouseEvent& event)
{
    if (!phraseDragging)
        return false;
    if (phraseZoom != scale) {
        dropPhrase();
        shell.showStatus(phraseZoomChangedSentence);
        updateTakeControls();
    } else if (phraseContext.has_value() && shell.isEditCurrent(*phraseContext) && shell.canEdit()) {
        float x = event.position.x;
        if (!event.mods.isCtrlDown()) {
            const std::int64_t step = std::max<std::int64_t>(shell.tools().snapTicks, 1);
            x = static_cast<float>(static_cast<double>(roundTickToGrid(x / scale, step)) * scale);
        }
        phraseEndX = x;
        updateTakeControls();
    } else {
        dropPhrase();
    }
    repaint();
    return true;
}

void TimelineView::releaseTakePhrase(const juce::MouseEvent& event)
{
    const bool moved = std::abs(event.position.x - phraseStartX) >= phraseThreshold;
    dragTakePhrase(event);
    phraseDragging = false;
    // A click, or a drag that ends next to its start, leaves only the take selected.
    if (!moved || std::abs(phraseEndX - phraseStartX) < phraseThreshold)
        phraseContext.reset();
    updateTakeControls();
    repaint();
}

} // namespace velmora::desktop
