#pragma once

// The one editor shared by every built-in instrument ("drumsynth", "polysynth",
// "fmkeys") and every stock effect: a header (name, feature line, sound engine,
// factory presets, A/B compare, Initialize, preset files, output level or
// gain-reduction meter), the section or pad buttons of the
// instruments, and a scrolling grid with one control per visible parameter. A
// 15 Hz timer keeps the controls, the meter and the status line in step with
// the sounding processor and follows the theme. The limiter's editor also
// carries the linked input gain: a control over the "makeup" gain of the stock
// compressor inserted before it, or, until that insert exists, a cell that
// offers to add it.
//
// Message thread only. The gain-reduction source is the one value read from
// the audio thread's side, by one atomic exchange inside the processor.

#include "theme/studio_look_and_feel.h"
#include "theme/theme_state.h"
#include "instruments/editor/eq_response_display.h"
#include "instruments/editor/studio_hover_help.h"
#include "instruments/editor/studio_reduction_meter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

// True when the component or a descendant is a label whose text editor is open,
// or has keyboard focus: the user is typing there, so nothing may overwrite it.
bool isComponentBeingEdited(const juce::Component& component);

class StudioEditor : public juce::AudioProcessorEditor, public StudioHoverHelpProvider, private juce::Timer {
public:
    class Control; // studio_editor_control.h

    // The cell that offers the limiter's input gain before its insert exists.
    class InputGainSetup : public juce::Component {
    public:
        InputGainSetup();
        ~InputGainSetup() override;
        void paint(juce::Graphics& g) override;
        void resized() override;

        juce::Label headingLabel;
        juce::Label textLabel;
        juce::TextButton addButton;
    };

    // kind is the processor's kind text; audition (pads) and gainReductionSource
    // (compressor, limiter) may be empty.
    StudioEditor(juce::AudioPluginInstance& processor, std::string kind, std::function<void(int, bool)> audition,
                 std::function<float()> gainReductionSource);
    ~StudioEditor() override;

    // Shows the linked compressor's makeup gain, or (linked null and onAdd set)
    // the cell whose button calls onAdd once the click has returned to the
    // message loop. Editors of other kinds than "limiter" ignore the call.
    void setLinkedInputGain(juce::AudioPluginInstance* linked, std::function<void()> onAdd);

    // The EQ's response and spectrum display above the grid; editors of other
    // kinds than "eq" ignore the call. Replaces a display attached before and
    // makes the window at least 860 x 700.
    void attachEqDisplay(EqAnalyzerTap* tap, std::function<double(double)> responseDb,
                         std::function<double()> sampleRate);
    EqResponseDisplay* eqResponseDisplay() const noexcept { return eqDisplay.get(); }

    // Brings the controls, output row, engine choice, meter and status in step
    // with the processor.
    void syncFromProcessor();

    // Every parameter's normalised value in processor order.
    std::vector<float> captureValues() const;
    // Makes a snapshot sound: each differing parameter in its own host gesture.
    // A snapshot of another length than the parameter list is ignored.
    void applyValues(const std::vector<float>& values);

    // The completions of the Save preset and Load preset choosers, callable
    // without a dialog. On success the reference moves to the new state; on
    // failure presetWarning gets the title and the message and nothing changes.
    bool savePresetFile(const juce::File& file);
    bool loadPresetFile(const juce::File& file);
    // Shows a preset failure; by default an asynchronous warning box.
    std::function<void(const juce::String& title, const juce::String& message)> presetWarning;
    // Factory preset identities in the order of the preset list.
    const std::vector<std::string>& factoryPresetIdentities() const noexcept { return factoryPresetIds; }
    // Plain value of the float parameter with the id; 0 when there is none.
    double parameterValue(const juce::String& id) const;
    bool showsParameter(const juce::String& id) const;
    // Why a parameter has no effect right now; empty while it is active.
    juce::String inactiveReason(const juce::String& id) const;

    const std::string& processorKind() const noexcept { return kind; }
    const std::vector<std::unique_ptr<Control>>& parameterControls() const noexcept { return controls; }
    Control* linkedInputGainControl() const noexcept { return linkedInputGain.get(); }
    InputGainSetup& inputGainSetupCell() noexcept { return inputGainSetup; }
    const StudioReductionMeter& reductionMeter() const noexcept { return meter; }
    juce::String statusText() const { return statusLabel.getText(); }
    // Title, help and current value of the first answering component at or
    // above the target; changes nothing.
    StudioHoverHelp hoverHelpFor(const juce::Component* target) const override;

    // The grid cells in layout order (linked input gain or its setup first).
    std::vector<juce::Component*> gridCells() const;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    void rebuild();
    void followTheme();
    void colourPads();
    void recolourCells();
    void padStateChanged(int pad);
    void updateLinkedInputGainReason();
    void updateStatus();
    StudioHoverHelp answerHoverHelp(const juce::Component* target);
    void loadFactoryPreset(int itemId);
    void switchAB();
    void initializeValues();
    void chooseSaveFile();
    void chooseLoadFile();

    StudioLookAndFeel lookAndFeel;
    juce::AudioPluginInstance& processor;
    std::string kind;
    std::function<void(int, bool)> audition;
    std::function<float()> gainReductionSource;
    StudioReductionMeter meter;
    juce::Label helpLabel;
    juce::Label titleLabel, featureLabel, statusLabel, sectionLabel;
    juce::Label outputLabel;
    juce::Slider outputSlider;
    juce::AudioParameterFloat* outputParameter = nullptr;
    bool outputDragging = false;
    juce::ComboBox factoryPresets, engineChoice;
    juce::TextButton previousButton, nextButton, abButton, initializeButton, savePresetButton, loadPresetButton;
    std::array<juce::TextButton, 3> sectionButtons;
    std::array<juce::TextButton, 16> padButtons;
    juce::Viewport parameterView;
    juce::Component parameterContent;
    std::unique_ptr<juce::FileChooser> presetChooser;
    std::vector<float> stateA, stateB, referenceValues;
    bool showingB = false;
    bool suppressEngineChange = false;
    int selectedPad = 0;
    int section = 0;
    std::vector<std::string> factoryPresetIds;
    std::vector<std::unique_ptr<Control>> controls;
    std::unique_ptr<Control> linkedInputGain;
    std::unique_ptr<EqResponseDisplay> eqDisplay;
    juce::AudioPluginInstance* linkedProcessor = nullptr;
    InputGainSetup inputGainSetup;
    ThemeWatch themeWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StudioEditor)
};

} // namespace velmora
