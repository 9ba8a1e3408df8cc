/*
 * Checks track height and the timeline cursors on a live workspace. Row edges are dragged through
 * the workspace's begin, update and end calls, and the height is compared in the view settings,
 * the toolbar slider and the track list. Each drag starts from the height the last one left, so
 * the order matters, and the song must stay untouched. The cursor checks then switch tools in turn
 * and put the first tool back at the end.
 */
#include <optional>

#include "desktop/shell/painting/editing_cursors.h"
#include "desktop/shell/interfaces/tool_state.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/timeline/tracks/track_list.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "selfchecks/workspace/shortcuts/shortcut_sections.h"

namespace velmora::selfchecks::shortcuts {

namespace {

using desktop::ClipUnderPoint;
using desktop::TimelineTool;

// The three places that hold the track height agree on it.
bool heightIs(desktop::Workspace& w, int height)
{
    return w.timelineViewSettings().rowHeight == height
        && static_cast<int>(w.toolbar().trackHeightSlider.getValue()) == height
        && w.trackListView().listBox().getRowHeight() == height;
}

// Only the difference between the two y values matters: 100 to 130 on row 0 adds 30 pixels. All
// three calls are needed, as the drag stays open until the last one.
void resize(desktop::Workspace& w, int row, int fromY, int toY)
{
    w.beginRowResize(row, fromY);
    w.updateTrackHeightDrag(toY);
    w.endTrackHeightDrag();
}

// Changes one field of a copy of the tool state, so the other tool settings are kept.
void useTool(desktop::Workspace& w, TimelineTool tool)
{
    auto tools = w.tools();
    tools.timelineTool = tool;
    w.setTools(tools);
}

juce::MouseCursor cursorOver(desktop::Workspace& w, bool audio, bool locked)
{
    return w.timelineView().cursorAt(ClipUnderPoint{audio, locked});
}

} // namespace

void trackHeightChecks(ShortcutsRun& run)
{
    desktop::Workspace& w = run.workspace;
    // A copy, so it still holds the old song if a resize wrongly edits the document.
    const Song song = w.session().document();
    w.timelineViewportComponent().setViewPosition(0, 0);
    const int h = w.timelineViewSettings().rowHeight;
    auto& timeline = w.timelineView();

    // The first point must hit the edge of row 0, and the second, inside the row, must hit none,
    // which is -1. At a height of 48 the points are y 74 and y 52.
    throwUnless(timeline.rowResizeEdgeAt(20.0f, static_cast<float>(h + 26)) == 0
                    && timeline.rowResizeEdgeAt(20.0f, static_cast<float>(h / 2 + 28)) == -1,
                "The track height edge is missing or covers the clip body.");

    resize(w, 0, 100, 130);
    throwUnless(heightIs(w, h + 30) && w.session().document() == song,
                "Dragging a track edge did not resize the tracks, or it changed the song.");
    // The second row's edge moves 80 pixels; two rows share the movement.
    resize(w, 1, 100, 180);
    // Row 1's edge lies two row heights down, so 80 pixels add 40 to each row. Starting from 48,
    // the height goes to 78 and then to 118.
    throwUnless(w.timelineViewSettings().rowHeight == h + 70, "A lower row's edge did not stay under the pointer.");
    // No drag is open here, so this late update must have no effect.
    w.updateTrackHeightDrag(900);
    throwUnless(w.timelineViewSettings().rowHeight == h + 70, "Track height changed after the drag ended.");
    // Asks for far more than the limit, and the height must stop at 240.
    resize(w, 0, 0, 5000);
    throwUnless(w.timelineViewSettings().rowHeight == 240, "Track height exceeded its limit.");
    // Reset goes to the fixed height of 48, not to the height h found at the start.
    w.resetTrackHeight();
    throwUnless(heightIs(w, 48) && w.session().document() == song, "Resetting track height failed or edited the song.");

    // Kept so that the last line can give the workspace back its tool.
    const TimelineTool previous = w.tools().timelineTool;
    const juce::MouseCursor normal(juce::MouseCursor::NormalCursor);
    useTool(w, TimelineTool::split);
    throwUnless(cursorOver(w, false, false) == desktop::cachedEditingCursor(desktop::EditingCursor::Split),
                "Split shows no scissors over a clip.");
    useTool(w, TimelineTool::erase);
    throwUnless(cursorOver(w, false, false) == desktop::cachedEditingCursor(desktop::EditingCursor::Erase),
                "Erase shows no eraser over a clip.");
    useTool(w, TimelineTool::fade);
    // Fading applies to audio clips only, so the same tool over a MIDI clip must show the normal
    // cursor.
    throwUnless(cursorOver(w, true, false) == desktop::cachedEditingCursor(desktop::EditingCursor::Fade)
                    && cursorOver(w, false, false) == normal,
                "Fade cursor is wrong for audio or MIDI clips.");
    useTool(w, TimelineTool::select);
    // The hand means the clip can be dragged, so a locked clip must not show it.
    throwUnless(cursorOver(w, false, false) == juce::MouseCursor(juce::MouseCursor::DraggingHandCursor)
                    && cursorOver(w, false, true) == normal,
                "Select cursor is wrong for movable or locked clips.");
    useTool(w, previous);
}

} // namespace velmora::selfchecks::shortcuts
