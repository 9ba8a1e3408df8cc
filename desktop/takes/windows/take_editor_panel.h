#pragma once

// "Take Lanes & Comp": the take groups of the project's take document, and a private
// comp draft for one group built phrase by phrase (a pass or explicit silence) with
// crossfades at the seams. The project changes only when Apply hands the draft to the
// owner; the owner keeps the panel current (state, busy, stale, editing allowed).
// Message thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/painting/panel_controls.h"
#include "desktop/takes/take_operations.h"
#include "recording_store/state/recording_state.h"
#include "theme/desktop_theme.h"

namespace velmora::desktop {

class RecordingTakeEditorPanel final : public juce::Component, public TakeEditorView {
public:
    using TrackNames = std::map<std::string, std::string>;
    using TakeAction = std::function<void(const std::string& groupId, const std::string& passId)>;
    using TakeQuery = std::function<bool(const std::string& groupId, const std::string& passId)>;

    // The lanes of the loaded group and its draft; a click or a drag on a lane chooses a phrase.
    class TakeCanvas final : public juce::Component {
    public:
        explicit TakeCanvas(RecordingTakeEditorPanel& owner);
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& event) override;
        void mouseDrag(const juce::MouseEvent& event) override;
        void mouseUp(const juce::MouseEvent& event) override;
        bool keyPressed(const juce::KeyPress& key) override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

        // Group position to x, and x to a fraction 0-1 of the group.
        double xOf(std::uint64_t position, std::uint64_t length) const;
        double fractionAt(int x) const;

    private:
        RecordingTakeEditorPanel& panel;
        int dragLane = -1;
        double dragStart = 0.0, dragEnd = 0.0;
        bool dragging = false;
        bool dragFromName = false;
    };

    RecordingTakeEditorPanel(RecordingState state, std::function<void(const RecordingComp&)> applyComp,
                             std::function<void()> reloadChoices, std::function<void()> closeEditor,
                             TrackNames trackNames, TakeAction auditionTake, TakeQuery isAuditioningTake);
    ~RecordingTakeEditorPanel() override;

    void openGroup(const std::string& groupId);
    bool hasUnappliedEdits() const;
    bool isBusy() const noexcept { return busy; } // a comp preparation runs for it
    const RecordingGroup* currentGroup() const;

    // What the owner calls.
    void setStatus(bool busy, const std::string& text) override;
    void showMessage(const std::string& text) override;
    void markProjectChanged(const std::string& text) override;
    void setRecordingState(RecordingState state, TrackNames trackNames) override;
    void setEditingAllowed(bool allowed) override { editingAllowed = allowed; }
    void updateAuditionButton() override;

    void choosePhrase();
    void setCrossfades();
    void applyDraft();
    void refreshPhraseFields();
    void refreshSummary();

    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    juce::Label recordingLabel, hintLabel, summaryLabel, statusLabel, fromLabel, toLabel, crossfadeLabel;
    juce::ComboBox groupChooser, passChooser, unitsChooser, curveChooser;
    juce::TextButton reloadButton{"Reload project choices"}, chooseButton{"Choose phrase"},
        crossfadesButton{"Set crossfades"}, applyButton{"Apply comp"}, closeButton{"Close"};
    // Its state is the preview's, never a click's.
    ModelStateButton auditionButton{"Audition take", "Preview playing", "Preview stopped"};
    juce::TextEditor startField, endField, crossfadeField;
    juce::Viewport laneViewport;

    RecordingState state;
    TrackNames trackNames;
    RecordingComp loadedComp, draftComp;
    std::uint64_t phraseStart = 0, phraseEnd = 0;
    bool busy = false;
    bool projectChanged = false;
    bool fieldsEdited = false;
    bool editingAllowed = true;

private:
    void loadSelectedGroup();
    void changePositionUnits();
    void noteFieldEdit();
    void toggleAudition();
    double scaleFor(int unitsId) const;
    bool editable() const;
    // Runs a user action; a refusal goes to the status label, nothing else changes.
    void guarded(const std::function<void()>& action);

    DesktopTheme theme;
    std::function<void(const RecordingComp&)> applyComp;
    std::function<void()> reloadChoices, closeEditor;
    TakeAction auditionTake;
    TakeQuery isAuditioningTake;
    std::unique_ptr<TakeCanvas> canvas;
    std::string loadedStartText, loadedEndText, loadedCrossfadeText;
    int selectedGroupId = 0;
    int positionUnitsId = 1;
    int loadedPassId = 0, loadedCurveId = 0;
};

} // namespace velmora::desktop
