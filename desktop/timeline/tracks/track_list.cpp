#include "desktop/timeline/tracks/track_list.h"

#include <algorithm>

#include "desktop/timeline/timeline_view.h"
#include "desktop/timeline/tracks/track_rows.h"
#include "model/song.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

TrackList::TrackList(WorkspaceShell& shell_, TimelineView& timeline_) : shell(shell_), timeline(timeline_)
{
    setName("Track list");
    list.setName("Tracks");
    list.setModel(this);
    list.setRowHeight(timeline.rowHeight());
    setThemeColour(list, juce::ListBox::backgroundColourId, 1); // below the last row as behind the rows
    list.setOutlineThickness(0);
    list.getViewport()->setScrollBarsShown(false, false, true, false);
    addAndMakeVisible(list);
}

TrackList::~TrackList()
{
    list.setModel(nullptr);
}

void TrackList::resized()
{
    list.setBounds(getLocalBounds().translated(0, -raisedBy));
}

void TrackList::paint(juce::Graphics& g)
{
    // Below a raised list: the empty space, as below the last row.
    g.fillAll(list.findColour(juce::ListBox::backgroundColourId));
}

int TrackList::getNumRows()
{
    // Headers of stale rows would act on tracks that moved; the list stays empty until the rebuild.
    if (!timeline.rowsCurrent())
        return 0;
    return timeline.rowCount();
}

const RecordingTimelineRow* TrackList::rowAt(int row) const
{
    const auto& rows = timeline.rows().rows;
    if (!timeline.rowsCurrent() || row < 0 || row >= static_cast<int>(rows.size()))
        return nullptr;
    return &rows[static_cast<std::size_t>(row)];
}

void TrackList::updateContent()
{
    ++updates;
    if (list.getRowHeight() != timeline.rowHeight())
        list.setRowHeight(timeline.rowHeight());
    list.updateContent();
    list.repaint();
}

void TrackList::syncShownRows()
{
    for (int row = list.getRowContainingPosition(0, 0), shown = 0; row >= 0 && shown < 512; ++row, ++shown) {
        auto* existing = list.getComponentForRowNumber(row);
        if (existing == nullptr)
            break;
        // The list owns its row components: one that cannot be synced where it is (the
        // rows went stale, or the row is now of another kind) is replaced by the list.
        if (!syncRowInPlace(row, *existing)) {
            updateContent();
            return;
        }
    }
}

void TrackList::rowsRefreshed(bool changed, bool live)
{
    if (changed || list.getRowHeight() != timeline.rowHeight())
        updateContent();
    else if (!live)
        syncShownRows();
    showSelectedTrack();
}

void TrackList::showSelectedTrack()
{
    // The list's own selection follows the selected track however it was chosen (lane,
    // chooser, menu, key), so that Up and Down in the focused list go on from that track
    // and assistive tools read it. A track without a row of its own (none selected, or
    // inside a collapsed folder) leaves no row selected rather than another track's.
    const int row = timeline.rowsCurrent() ? timeline.rows().indexOfTrack(shell.selection().selectedTrackIndex) : -1;
    if (row < 0) {
        if (list.getNumSelectedRows() > 0)
            list.deselectAllRows();
        return;
    }
    if (!list.isRowSelected(row))
        list.selectRow(row, true, false); // no scroll: the timeline decides what is in view
}

bool TrackList::syncRowInPlace(int row, juce::Component& existing)
{
    const RecordingTimelineRow* record = rowAt(row);
    if (record == nullptr)
        return false;
    if (record->isFolder()) {
        auto* folder = dynamic_cast<FolderRow*>(&existing);
        if (folder != nullptr)
            folder->sync(*record);
        return folder != nullptr;
    }
    const Song& song = shell.currentSong();
    if (record->trackIndex < 0 || record->trackIndex >= static_cast<int>(song.tracks.size())
        || song.tracks[static_cast<std::size_t>(record->trackIndex)].id != record->trackId)
        return false;
    if (record->isTrack()) {
        auto* track = dynamic_cast<TrackRow*>(&existing);
        if (track != nullptr)
            track->sync(record->trackIndex);
        return track != nullptr;
    }
    auto* take = dynamic_cast<TakeRow*>(&existing);
    if (take != nullptr)
        take->sync(*record, timeline.selectedTakeKey());
    return take != nullptr;
}

juce::Component* TrackList::refreshComponentForRow(int row, bool, juce::Component* existing)
{
    if (existing != nullptr && syncRowInPlace(row, *existing))
        return existing;
    delete existing;
    const RecordingTimelineRow* record = rowAt(row);
    if (record == nullptr)
        return nullptr;
    std::unique_ptr<juce::Component> made;
    if (record->isFolder())
        made = std::make_unique<FolderRow>(shell);
    else if (record->isTrack())
        made = std::make_unique<TrackRow>(shell);
    else
        made = std::make_unique<TakeRow>(shell);
    if (!syncRowInPlace(row, *made))
        return nullptr; // a row whose track is gone shows nothing
    return made.release();
}

void TrackList::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    const RecordingTimelineRow* record = rowAt(row);
    if (record == nullptr || record->recordingPass)
        return;
    if (record->isFolder()) {
        if (event.mods.isPopupMenu())
            shell.showTrackFolderMenu(record->folderId);
        return;
    }
    if (!record->laneId.empty()) {
        if (const auto context = timeline.rowsEditContext())
            shell.selectTake(record->laneId, *context);
        return;
    }
    shell.selectTrackAt(record->trackIndex);
    if (event.mods.isPopupMenu())
        shell.showTrackHeaderMenu();
}

void TrackList::backgroundClicked(const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        shell.showTrackHeaderMenu();
}

void TrackList::selectedRowsChanged(int lastRowSelected)
{
    const RecordingTimelineRow* record = rowAt(lastRowSelected);
    if (record != nullptr && record->isTrack() && record->trackIndex != shell.selection().selectedTrackIndex)
        shell.selectTrackAt(record->trackIndex);
}

void TrackList::deleteKeyPressed(int)
{
    shell.forwardKeyToWorkspace(juce::KeyPress(juce::KeyPress::deleteKey));
}

void TrackList::listWasScrolled()
{
    if (following)
        return;
    if (onScrolled)
        onScrolled(list.getViewport()->getViewPositionY() + raisedBy);
}

void TrackList::followTimeline(int viewY)
{
    auto* viewport = list.getViewport();
    if (viewport == nullptr)
        return;
    if (viewport->getViewPositionY() != viewY) {
        following = true;
        viewport->setViewPosition(viewport->getViewPositionX(), viewY);
        following = false;
    }
    const int beyond = std::max(viewY - viewport->getViewPositionY(), 0);
    if (beyond != raisedBy) {
        raisedBy = beyond;
        resized();
        repaint();
    }
}

} // namespace velmora::desktop
