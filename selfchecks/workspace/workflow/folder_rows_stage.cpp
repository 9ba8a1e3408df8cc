// "Played keys" grouped into a folder on the real track list: the folder row and its
// disclosure's accessibility state, collapsing without touching the music, a stale
// disclosure callback, hit testing at the folder row, the hidden take row, and a move
// into the folder that undoes on its own.

#include <functional>
#include <set>

#include "desktop/timeline/view/timeline_rows.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/timeline/tracks/track_list.h"
#include "desktop/timeline/tracks/track_rows.h"
#include "desktop/workspace/workspace.h"
#include "model/folders/track_folder_edits.h"
#include "model/folders/track_folder_moves.h"
#include "model/folders/track_folder_state.h"
#include "recording_store/state/recording_state.h"
#include "selfchecks/workspace/workflow/workflow_support.h"

namespace velmora::selfchecks::workflow {

using desktop::FolderRow;
using desktop::Workspace;

namespace {

// Gives -1 both when the folder has no row and when the timeline's layout is out of date, so an
// index from an old layout is never used.
int findTimelineRow(Workspace& ws, const std::string& id)
{
    auto& timeline = ws.timelineView();
    if (!timeline.rowsCurrent())
        return -1;
    const auto& rows = timeline.rows().rows;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].folderId == id)
            return static_cast<int>(i);
    return -1;
}

// Null if the row is scrolled out of view or is not a folder row, so callers bring it on screen
// first and check the result.
FolderRow* folderRowComponent(Workspace& ws, int row)
{
    return dynamic_cast<FolderRow*>(ws.trackListView().listBox().getComponentForRowNumber(row));
}

juce::AccessibleState disclosureState(FolderRow& row)
{
    auto* handler = row.disclosure.getAccessibilityHandler();
    // Without a handler the default state is returned. It is not expandable, so the checks fail
    // with their own message instead of reading a null pointer.
    return handler != nullptr ? handler->getCurrentState() : juce::AccessibleState();
}

// The least state that can produce a take row: one lane that points at the given track. It is
// passed only to the layout function and never stored in the session.
RecordingState takeLaneLayoutState(const std::string& keys)
{
    RecordingState state;
    state.serial = 1;
    RecordingLane lane;
    lane.id = "layout-lane";
    lane.destinationTrackId = keys;
    lane.name = "Take 1";
    state.lanes.push_back(lane);
    return state;
}

bool hasLaneRow(const desktop::TimelineRowLayout& layout)
{
    for (const auto& row : layout.rows)
        if (row.laneId == "layout-lane")
            return true;
    return false;
}

// Computes a layout apart from the one on screen, using the session's current folders, so
// collapsing or expanding shows up in it at once. The local folder pointer keeps that state alive
// during the call.
desktop::TimelineRowLayout layoutWithTakes(Workspace& ws, const RecordingState& takes)
{
    const auto folders = ws.session().currentFolders();
    return desktop::layoutRows(document(ws), &takes, std::set<std::string>{document(ws).tracks.at(1).id},
                               ws.timelineView().rowHeight(), folders.get());
}

} // namespace

// Needs at least two tracks: the second is grouped, the first is later moved in beside it. Only
// that move is undone at the end, so the "Keys folder" grouping stays in the session.
void folderRowsAndTakeRows(Workspace& ws)
{
    // The second track by its own identity: a misnamed fixture is recent MIDI's fault to report.
    const std::string keys = document(ws).tracks.at(1).id;
    const TrackFolderChild played{TrackFolderChild::Kind::track, keys};
    {
        // The folder state is edited as a local copy and takes effect only through the commit.
        TrackFolderState folders = makeTrackFolderState(document(ws));
        groupIntoTrackFolder(folders, document(ws), folderFixtureId, "Keys folder", {played});
        ws.session().commitTrackFolders(folders, ws.session().beginEdit(), "Group keys");
        ws.refresh();
        waitIdle(ws);
    }

    // Taken after the grouping and compared after each later step: folder commands may change the
    // layout but never the song.
    const Song snapshot = document(ws);
    int row = findTimelineRow(ws, folderFixtureId);
    expect(row >= 0, "Created folder has no native timeline row.");

    // The list box builds components only for visible rows, so the folder row has to be on screen
    // before it is fetched.
    ws.trackListView().listBox().scrollToEnsureRowIsOnscreen(row);
    waitIdle(ws);
    FolderRow* folderRow = folderRowComponent(ws, row);
    expect(folderRow != nullptr, "Native track ListBox did not construct FolderRow.");

    auto state = disclosureState(*folderRow);
    expect(state.isExpandable() && state.isExpanded(),
           "Folder disclosure lacks standard expanded accessibility state.");

    // Copied before the click, so it stays callable even if the row component is rebuilt, and it
    // still belongs to the expanded layout.
    std::function<void()> staleClick = folderRow->disclosure.onClick;
    clickAtCentre(folderRow->disclosure);
    waitIdle(ws);
    {
        const auto folders = ws.session().currentFolders();
        // A negative top means that the track has no row; it is still in the song, as the
        // comparison with the snapshot shows.
        expect(folders != nullptr && folders->collapsed.count(folderFixtureId) != 0
                   && ws.timelineView().rows().topOfTrack(1) < 0 && document(ws) == snapshot,
               "Collapsing a folder changed music or left its track visible.");
    }

    // Row and component are looked up again, because the collapse may have replaced them and the
    // old pointer must not be used.
    row = findTimelineRow(ws, folderFixtureId);
    folderRow = row >= 0 ? folderRowComponent(ws, row) : nullptr;
    expect(folderRow != nullptr, "Collapsed folder lost its native control.");
    state = disclosureState(*folderRow);
    expect(state.isExpandable() && !state.isExpanded(), "Collapsed folder remains expanded to screen readers.");

    const auto revision = ws.session().revision();
    staleClick(); // throws std::bad_function_call when the disclosure had none
    expect(ws.session().revision() == revision, "Stale folder callback changed a newer layout.");

    // A height inside the folder's own row. Such a row belongs to no track, so the answer has to
    // be -1; 0 would name the first track.
    const int y = row * ws.timelineView().rowHeight() + 33;
    expect(ws.timelineView().rows().trackAtY(y, false) == -1, "Folder-row hit testing retargeted musical track zero.");

    const RecordingState takes = takeLaneLayoutState(keys);
    const RecordingState takesCopy = takes;
    expect(!hasLaneRow(layoutWithTakes(ws, takes)), "Collapsed folder left its child take visible.");

    // The pointer fetched after the collapse is still current here, since the stale callback was
    // just shown to have changed nothing.
    clickAtCentre(folderRow->disclosure);
    waitIdle(ws);
    expect(hasLaneRow(layoutWithTakes(ws, takes)) && takes == takesCopy,
           "Expanding a folder failed to restore its retained take row.");

    {
        TrackFolderState folders = *ws.session().currentFolders();
        moveTrackFolderItem(folders, document(ws), {TrackFolderChild::Kind::track, document(ws).tracks.at(0).id},
                            {TrackFolderChild::Kind::folder, folderFixtureId}, false, true);
        ws.session().commitTrackFolders(folders, ws.session().beginEdit(), "Move decoy into folder");
        ws.refresh();
        waitIdle(ws);
        const auto now = ws.session().currentFolders();
        const TrackFolder* folder = now != nullptr ? now->findFolder(folderFixtureId) : nullptr;
        // Two children are the keys track and the first track. The unchanged snapshot shows that
        // the move did not reorder the tracks within the song.
        expect(document(ws) == snapshot && folder != nullptr && folder->children.size() == 2,
               "Moving a track into a folder changed track ownership or music.");
    }

    expect(ws.session().undo() && document(ws) == snapshot, "Folder move did not undo independently of music.");
    ws.refresh();
    waitIdle(ws);
}

} // namespace velmora::selfchecks::workflow
