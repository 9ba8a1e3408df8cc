#pragma once

// The column of row headers beside the timeline: a list box whose rows are, one
// for one and in order, the timeline's rows, so that each header lines up with
// its lane. It updates its content only when the timeline's rows changed;
// otherwise a refresh re-synchronises the rows it shows.

#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/workspace_shell.h"
#include "desktop/timeline/view/timeline_rows.h"

namespace velmora::desktop {

class TimelineView;

class TrackList final : public juce::Component, public juce::ListBoxModel {
public:
    TrackList(WorkspaceShell& shell, TimelineView& timeline);
    ~TrackList() override;

    // After the timeline refreshed its rows: new content when they changed, else the
    // shown rows synchronised again (a live refresh leaves unchanged rows alone).
    void rowsRefreshed(bool changed, bool live);
    // Keeps the list's vertical position equal to the timeline's. Where the timeline shows
    // room below its rows, which the list has not, the list moves up by what it could not
    // scroll, so that each header stays level with its lane.
    void followTimeline(int viewY);
    std::function<void(int viewY)> onScrolled;

    juce::ListBox& listBox() noexcept { return list; }
    // How many times the list's content was updated; refreshes compare it.
    std::uint64_t contentUpdates() const noexcept { return updates; }
    const RecordingTimelineRow* rowAt(int row) const;

    int getNumRows() override;
    void paintListBoxItem(int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow(int row, bool isRowSelected, juce::Component* existing) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    void backgroundClicked(const juce::MouseEvent& event) override;
    void selectedRowsChanged(int lastRowSelected) override;
    // The list takes Delete and Backspace while a row is selected; they stay the
    // workspace's (delete the selected clips or notes), as from a track header.
    void deleteKeyPressed(int lastRowSelected) override;
    void listWasScrolled() override;

    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    void updateContent();
    void syncShownRows();
    // Syncs the row's component where it is; false when it is not the component the row needs.
    bool syncRowInPlace(int row, juce::Component& existing);
    void showSelectedTrack();

    WorkspaceShell& shell;
    TimelineView& timeline;
    juce::ListBox list;
    std::uint64_t updates = 0;
    bool following = false;
    // How far the list is moved up past its last row (see followTimeline).
    int raisedBy = 0;
};

} // namespace velmora::desktop
