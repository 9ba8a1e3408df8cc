#pragma once

// The Sound Lab instrument's editor: the mode (Drums, 808, Bass, Synth) with a
// memory of the sound last played in each, the eight factory sounds, an
// audition button and 16 drum pads, live controls in seven pages, and preset
// files. A 10 Hz timer keeps the controls, the drum-mode lock and the pitch
// readout in step with the processor and follows the theme. Message thread only.

#include "instruments/editor/studio_hover_help.h"
#include "instruments/sound_lab/sound_lab_patch.h"
#include "theme/studio_look_and_feel.h"
#include "theme/theme_state.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class AISynthProcessor;

// The editor's first size and its limits for a screen's user area (none when unknown).
struct SoundLabEditorSize {
    int width, height, minimumWidth, minimumHeight, maximumWidth, maximumHeight;
};
SoundLabEditorSize soundLabEditorSize(std::optional<juce::Rectangle<int>> userArea);

class SoundLabEditor : public juce::AudioProcessorEditor, public juce::Timer, public StudioHoverHelpProvider {
public:
    class Control; // sound_lab_live_control.h

    explicit SoundLabEditor(AISynthProcessor& processor);
    ~SoundLabEditor() override;

    void rebuildLiveControls();
    void stopAudition();
    void timerCallback() override;
    StudioHoverHelp hoverHelpFor(const juce::Component* target) const override;

    // The Save preset... and Load preset... buttons' dialogs; their completions
    // are savePresetFile and loadPresetFile, which report in the status line.
    void chooseSavePreset();
    void chooseLoadPreset();
    bool savePresetFile(const juce::File& file);
    bool loadPresetFile(const juce::File& file);

    juce::String statusText() const { return statusLabel.getText(); }
    juce::String pitchReadoutText() const { return pitchLabel.getText(); }
    juce::String headerText() const { return headerLabel.getText(); }
    const std::vector<std::unique_ptr<Control>>& liveControls() const noexcept { return controls; }
    int columnCount() const noexcept;
    int selectedPadIndex() const noexcept { return selectedPad; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void modeChanged();
    void factoryChanged();
    void auditionStateChanged();
    void padStateChanged(int pad);
    void refreshDrumLock();
    void followTheme();
    void colourPads();
    SoundLabPatch patch() const;

    AISynthProcessor& processor;
    StudioLookAndFeel lookAndFeel;
    ThemeWatch themeWatch;
    juce::Label titleLabel, subtitleLabel, pitchLabel, modeCaption, factoryCaption, headerLabel, statusLabel;
    juce::ComboBox modeBox, factoryBox, pageBox;
    std::array<juce::TextButton, 16> padButtons;
    juce::TextButton auditionButton, saveButton, loadButton;
    std::array<std::optional<SoundLabPatch>, 4> modePatches;
    juce::Viewport viewport;
    juce::Component controlsComponent;
    std::vector<std::unique_ptr<Control>> controls;
    std::unique_ptr<juce::FileChooser> chooser;
    int selectedPad = 0;
    int auditionNote = -1;
    int shownMode = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SoundLabEditor)
};

} // namespace velmora
