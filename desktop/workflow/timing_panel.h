#pragma once

// "Audio timing / beat review" for one audio clip: the beat markers that map the
// clip's original recording onto musical time are proposed by beat analysis or built
// as a regular grid from a typed source tempo, corrected by hand (add, remove, move,
// pin) in a private copy of the song, and "Confirm timing" renders the clip's
// tempo-following audio from them and publishes it as the one undo step
// "Confirm audio timing".

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/workflow/workflow_panel.h"
#include "model/song.h"

namespace velmora::desktop {

// The clip follows tempo at `bpm` (one quarter note per beat of that tempo) and gets
// one unpinned marker on every beat of the grid between its pinned endpoints.
// "The source has too many beats for a manual map." past 131,072 markers.
void buildManualBeatMap(Song& song, int trackIndex, const std::string& clipId, double bpm);

class TimingPanel final : public workflow_detail::Panel, public juce::TableListBoxModel {
public:
    // Throws when the clip is gone, not audio, or its markers cannot be re-applied.
    TimingPanel(std::shared_ptr<const Song> snapshot, std::string trackId, std::string clipId,
                WorkflowEditorCallbacks callbacks);
    ~TimingPanel() override;

    void rebuild(bool analyze);
    void addMarker();
    void removeMarker();
    void editMarker(int row, int column, const juce::String& text);
    void pinMarker(int row, bool state);
    void previewOriginal();
    void process(bool apply);

    std::vector<WarpMarker> draftMarkers() const;
    void setDraftMarkers(std::vector<WarpMarker> markers);
    const TempoFollowState& draftTiming() const;

    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics&, int, int, int, int, bool) override {}
    juce::Component* refreshComponentForCell(int row, int column, bool selected, juce::Component* existing) override;

    void layoutEditor(int width) override;
    void refreshActionButtons() override;

    double sourceBpm() const noexcept { return builtBpm; }
    const Song& draft() const noexcept { return draftSong; }
    const std::map<std::pair<int, int>, std::string>& cellErrors() const noexcept { return invalidCells; }
    juce::TableListBox& table() noexcept { return markerTable; }

    static constexpr int contentHeightValue = 600;

private:
    class PinToggle;
    int trackIndex() const;
    // The draft clip's markers as the table shows them, without copying the list.
    const std::vector<WarpMarker>& shownMarkers() const;
    bool bpmMatchesBuilt() const;
    void showBuiltBpm();

    std::string trackId;
    std::string clipId;
    std::map<std::pair<int, int>, std::string> invalidCells;
    double builtBpm = 120.0;
    Song draftSong;
    mutable std::vector<WarpMarker> endpointMarkers; // shown while the draft clip has no map

    juce::Label bpmCaption;
    juce::TextEditor bpmField;
    juce::TextButton linearButton, analyzeButton;
    juce::Label noteLabel;
    juce::TableListBox markerTable;
    juce::Label secondsCaption, beatCaption;
    juce::TextEditor secondsField, beatField;
    juce::TextButton addButton_, removeButton;
    juce::TextButton originalButton, previewButton, stopButton, applyButton;
};

} // namespace velmora::desktop
