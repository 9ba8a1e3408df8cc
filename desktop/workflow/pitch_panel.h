#pragma once

// "Pitch editing / audio to MIDI" for one audio clip holding a single melody: the
// clip is analysed into notes, each note's target, cents, strength and boundaries are
// edited in a table or by dragging it in the contour plot, the corrected excerpt is
// compared with the dry original, and then either the clip's audio is corrected
// ("Pitch correction") or a new MIDI track is made from the notes ("Audio to MIDI"),
// each as one undo step. Audio keeps the cents; MIDI takes the nearest semitone.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio_processing/pitch/audio_pitch_analysis.h"
#include "desktop/workflow/workflow_panel.h"

namespace velmora::desktop {

class PitchPanel final : public workflow_detail::Panel, public juce::TableListBoxModel {
public:
    // The contour of the analysis with the draft notes on it; a note is dragged vertically.
    class Plot final : public juce::Component, public juce::SettableTooltipClient {
    public:
        explicit Plot(PitchPanel& owner);
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& event) override;
        void mouseDrag(const juce::MouseEvent& event) override;
        void mouseUp(const juce::MouseEvent& event) override;

        struct Range {
            double lo = 48.0;
            double range = 24.0;
        };
        Range pitchRange() const;
        float pitchToY(double pitch, const Range& range) const;
        float frameToX(double frame) const;
        juce::Rectangle<float> noteBox(const AudioPitchNote& note, const Range& range) const;

    private:
        PitchPanel* editor;
        int dragIndex = -1;
        std::int32_t dragStartTarget = 0;
        float dragStartY = 0.0f;
    };

    // Throws when the track or clip cannot be pitch-edited (gone, not audio, locked).
    PitchPanel(std::shared_ptr<const Song> snapshot, std::string trackId, std::string clipId,
               WorkflowEditorCallbacks callbacks);
    ~PitchPanel() override;

    void analyzeSource();
    void playOriginal();
    // 0 Corrected preview, 1 Apply pitch correction, 2 Create MIDI track.
    void process(int mode);
    struct FrameRange {
        std::uint64_t start = 0;
        std::uint64_t length = 0;
    };
    // The excerpt of Original and Corrected, frames from the start of the source window.
    FrameRange selectedNoteRange() const;

    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics&, int, int, int, int, bool) override {}
    juce::Component* refreshComponentForCell(int row, int column, bool selected, juce::Component* existing) override;
    void selectedRowsChanged(int lastRowSelected) override;

    void layoutEditor(int width) override;
    void refreshActionButtons() override;

    const std::vector<AudioPitchNote>& notes() const noexcept { return draftNotes; }
    bool hasAnalysis() const noexcept { return analysis != nullptr; }
    const std::map<std::pair<int, int>, std::string>& cellErrors() const noexcept { return invalidCells; }
    const AudioPitchSource& sourceRange() const noexcept { return sourceWindow; }
    juce::TableListBox& table() noexcept { return noteTable; }
    Plot& contour() noexcept { return plot; }

    static constexpr int contentHeightValue = 622;

private:
    class CellToggle;
    void editCell(int row, int column, const juce::String& text);
    void useNote(int row, bool enabled);
    // Stores an accepted draft and lets every view follow it.
    void adoptNotes(std::vector<AudioPitchNote> notes);
    void addField(juce::Label& caption, const juce::String& captionText, juce::TextEditor& field,
                  const juce::String& name, const juce::String& id, const juce::String& text);
    double sampleRate() const;
    bool reversed() const;

    std::string trackId;
    std::string clipId;
    AudioPitchSource sourceWindow;
    std::shared_ptr<AudioPitchAnalysis> analysis;
    std::vector<AudioPitchNote> draftNotes;
    std::map<std::pair<int, int>, std::string> invalidCells;

    juce::Label minimumCaption, maximumCaption, lengthCaption;
    juce::TextEditor minimumField, maximumField, lengthField;
    juce::TextButton analyzeButton;
    Plot plot;
    juce::TableListBox noteTable;
    juce::Label hintLabel;
    juce::ToggleButton formantsToggle;
    juce::TextButton originalButton, correctedButton, stopButton;
    juce::TextButton applyButton, midiButton;
};

} // namespace velmora::desktop
