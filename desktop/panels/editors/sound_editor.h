#pragma once

// The "Sound" side panel: the sampler of the selected MIDI track (one melodic slot or
// the pads of a drum rack) edited on a private draft. The controls are compared with
// what the panel last wrote into them; any difference is the user's unapplied input,
// which a refresh never overwrites. "Apply sampler settings" commits the whole draft
// as one undo step; when the track's sampler changes elsewhere meanwhile, the draft
// goes stale and can only be discarded. It also loads a sample file onto the track
// (decoded on the workspace's job) and auditions the loaded sound. Message thread only.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/workspace_shell.h"
#include "document/document_session.h"
#include "model/audio/sampler.h"

namespace velmora::desktop {

class SoundEditor final : public juce::Component, private juce::Timer {
public:
    static constexpr int knobCount = 8;

    explicit SoundEditor(WorkspaceShell& shell);
    ~SoundEditor() override;

    void sync();
    bool hasDraft() const noexcept { return draftPending; }
    bool isDraftStale() const noexcept { return draftStale; }
    void discardDraft();
    void showSlot();
    void applyDraft();

    // Sample loading and audition.
    void chooseSample(bool replaceConfirmed);
    // Decodes the file on the workspace's job and commits it to the track.
    void importSampleFile(const juce::File& file, const std::string& trackId, int padNote, const EditContext& context,
                          bool keepRootTune, bool fromSound);
    void startAudition();
    void stopAudition();
    bool isAuditioning() const noexcept { return auditionNoteId != 0; }
    // One step of the audition's timer: a held audition ends once its track, session or
    // visible panel is gone or its time is up. The self-checks take the steps themselves.
    void auditionTimerStep() { timerCallback(); }
    // Selects the pad on this note in the slot chooser, as a user's choice would.
    void selectPadNote(int note);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    // The controls, in the order the checks address them.
    juce::TextButton instrumentButton{"Open instrument editor"}, loadButton{"Load sample / Drum pad"},
        applyButton{"Apply sampler settings"}, auditionButton{"Audition sample"}, revertButton{"Revert settings"};
    juce::ComboBox slotChooser;
    std::array<juce::Slider, knobCount> knobs;
    std::array<juce::Label, knobCount> knobCaptions;
    juce::ToggleButton monoToggle{"Mono"}, legatoToggle{"Legato"}, reverseToggle{"Reverse"}, loopToggle{"Loop"},
        oneShotToggle{"One-shot"}, keepToggle{"Keep root / tune on replacement"};
    juce::TextEditor filenameField;
    std::array<juce::TextEditor, 4> timeFields;
    std::array<juce::Label, 4> timeCaptions;
    juce::Label statusLabel;
    juce::Viewport viewport;

    int selectedSlot = -1;
    std::optional<SamplerSettings> baseline;

private:
    void timerCallback() override;
    void controlEdited();
    void toggleClicked();
    void slotChosen();
    void setVisibleSection(bool visible);
    juce::Label* valueBox(int knob);

    WorkspaceShell& shell;
    juce::Component content;
    std::string boundTrackId;
    std::uint64_t boundSession = 0;
    std::array<double, knobCount> lastKnobValues{};
    std::array<juce::String, 4> lastTimeTexts;
    std::array<std::optional<juce::String>, knobCount> pendingKnobTexts;
    bool draftPending = false;
    bool draftStale = false;
    bool writingControls = false;

    std::uint64_t auditionNoteId = 0;
    std::uint64_t auditionSession = 0;
    std::string auditionTrackId;
    double auditionDeadline = 0.0;

    // Read by the decoding worker instead of a pointer to the panel.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
};

} // namespace velmora::desktop
