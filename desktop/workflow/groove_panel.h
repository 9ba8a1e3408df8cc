#pragma once

// "Groove templates": extracts a repeating timing feel from the source (the notes of a
// MIDI pattern, or the confirmed beat markers of a tempo-following audio clip), lets
// the musician edit it privately in a table, keeps it as a ".vlmgroove" file, and
// transfers it to the captured notes ("Apply MIDI groove") or to the clip's unpinned
// interior beat markers ("Apply audio groove") as one undo step. Audio never takes
// accents. The mode is fixed when the editor opens; the editor never reads the project
// again after capturing its source.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio_processing/groove/groove_template.h"
#include "desktop/workflow/workflow_panel.h"

namespace velmora::desktop {

class GroovePanel final : public workflow_detail::Panel, public juce::TableListBoxModel {
public:
    enum class Rebuild { extract, straight, lightSwing };

    // Throws std::invalid_argument when the source cannot take a groove (gone, locked,
    // no unlocked notes, a clip without confirmed interior beats).
    GroovePanel(std::shared_ptr<const Song> snapshot, std::string trackId, std::string sourceId,
                const std::set<std::uint64_t>& selectedNotes, bool audioSource, WorkflowEditorCallbacks callbacks);
    ~GroovePanel() override;

    void rebuildTemplate(Rebuild mode);
    void editStep(int row, int column, const juce::String& text);
    void toggleStep(int row, int column, bool state);
    // Changes one step of a copy of the draft and keeps the copy once it validates;
    // false (draft unchanged) for a row outside the template. Throws for a stale source.
    bool changeDraftStep(int row, const std::function<void(GrooveStep&)>& change);
    // The draft under the typed name, once the table, the cycle and the grid agree.
    GrooveTemplate checkedTemplate() const;
    // The cycle field in ticks; refuses anything but 0 < beats <= 64.
    std::int64_t cycleTicks() const;
    void showTemplate();
    // The Import... (false) and Export... (true) buttons: opens the file dialog.
    void files(bool save);
    // The dialog's answer; an empty file is a dismissed dialog.
    void fileChosen(bool save, const juce::File& chosen);
    void process(bool apply);

    void layoutEditor(int width) override;
    void refreshActionButtons() override;

    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell(int row, int column, bool selected, juce::Component* existing) override;

    const GrooveTemplate& draft() const noexcept { return draftTemplate; }
    const std::map<std::pair<int, int>, std::string>& refusedCells() const noexcept { return invalidCells; }
    const std::vector<std::int32_t>& capturedIndices() const noexcept { return capturedNoteIndices; }
    bool isAudio() const noexcept { return audioSource; }
    juce::FileChooser* openDialog() const noexcept { return fileChooser.get(); }

    static constexpr int bodyHeight = 570;

private:
    class CellLabel;
    class CellToggle;
    void addSlider(juce::Slider& slider, const juce::String& name, const juce::String& id);
    void templateSettingsChanged();
    // A guarded action whose refusal stays on the status line.
    void guarded(const std::function<void()>& action);
    void processMidi(bool apply, const GrooveTemplate& groove);
    void processAudio(bool apply, const GrooveTemplate& groove);

    std::string trackId;
    std::string sourceId;
    bool audioSource = false;
    std::vector<std::int32_t> capturedNoteIndices;
    std::vector<Note> capturedNotes;
    GrooveTemplate draftTemplate;
    std::map<std::pair<int, int>, std::string> invalidCells;
    std::map<std::pair<int, int>, juce::String> typedTexts; // what a refused cell keeps showing
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::optional<GrooveTemplate> exportTemplate; // checked when the save dialog opened

    juce::Label templateCaption, cycleCaption, gridCaption, timingCaption, accentCaption, noteLabel;
    juce::TextEditor nameField, cycleField;
    juce::ComboBox gridBox;
    juce::TextButton extractButton, straightButton, swingButton, importButton, exportButton;
    juce::TableListBox table;
    juce::Slider timingSlider, accentSlider;
    juce::TextButton previewButton, stopButton, applyButton;
    bool holdRefusal = false; // the status shows a refusal the next button refresh keeps
};

} // namespace velmora::desktop
