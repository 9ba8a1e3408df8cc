/*
 * Runs one editor window for several kinds of instrument and effect, with the kind string choosing
 * layout, texts and visible parameters. The constructor makes the fixed controls, rebuild makes
 * one cell for each shown parameter, and resized places them. The processor's parameters hold the
 * real state: edits are written there, and syncFromProcessor reads them back into the controls
 * after an edit and on each timer tick, so changes made by the host appear too. followTheme, run
 * by the same timer, reapplies colours when the theme changes.
 */
#include "instruments/editor/studio_editor.h"

#include "theme/theme_state.h"
#include "instruments/builtin_processor_factory.h"
#include "instruments/editor/parameter_vocabulary.h"
#include "instruments/editor/studio_editor_control.h"
#include "instruments/presets/factory_preset_catalog.h"

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

// Pad index plus 36 is the MIDI note: pad 0 plays 36, pad 10 plays 46 and pad 15 plays 51.
constexpr int firstPadNote = 36;
constexpr int timerIntervalMs = 66; // 15 Hz

// Indexed by the pad number that also appears in the ids ("pad0." is the Kick), so changing the
// order here would put names on the wrong sounds.
const char* const padNames[16]{"Kick",       "Rim",        "Snare",      "Clap",  "Low Tom",  "Mid Tom",
                               "Closed Hat", "Percussion", "High Tom",   "Rim 2", "Open Hat", "Cymbal",
                               "Clap 2",     "Shaker",     "Metal Perc", "Ride"};

const char* const linkedInputGainHelp =
    "Boost the signal before this limiter, from 0 to +24 dB. Controls the visible Limiter input gain insert. Saved "
    "with the project; limiter presets and A/B keep this separate gain unchanged. Double-click resets to 0 dB.";

juce::Colour palette(std::size_t index)
{
    // The OR forces full opacity, whatever the top byte of the theme's value holds.
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

bool isInstrumentKind(const std::string& kind)
{
    return kind == "drumsynth" || kind == "polysynth" || kind == "fmkeys";
}

juce::String featureLine(const std::string& kind)
{
    if (kind == "drumsynth")
        return "16 synthesized pads | select and hold to audition";
    if (kind == "polysynth")
        return "Two oscillators | independent filter envelope | stereo voice spread";
    if (kind == "fmkeys")
        return "Two operators | velocity-shaped tone | independent modulation envelope";
    if (kind == "limiter")
        return "Stereo sample-peak limiting | 64-sample lookahead";
    if (kind == "saturation")
        return "Studio antialiasing | aligned dry / wet | 1-sample compensated latency";
    return "Stereo processing | live parameter editing | A/B comparison";
}

// Only polysynth and fmkeys look at the section; the other kinds have one heading each. A kind
// that matches no test gets the last line, which is worded for the rhythmic gate.
juce::String sectionHeading(const std::string& kind, int section)
{
    if (kind == "polysynth") {
        const char* headings[]{"OSCILLATORS  /  FILTER    |    build the tone",
                               "AMPLITUDE + FILTER ENVELOPES    |    shape each note",
                               "PERFORMANCE + MOTION    |    glide, movement and stereo"};
        // The clamp keeps a section number outside 0 to 2 from reading past the array.
        return headings[std::clamp(section, 0, 2)];
    }
    if (kind == "fmkeys")
        return section == 0 ? "MODULATOR  /  CARRIER  /  FILTER    |    shape the harmonics"
                            : "AMPLITUDE + MODULATOR ENVELOPES    |    body and brightness";
    if (kind == "compressor")
        return "DETECTOR  /  GAIN REDUCTION  /  PARALLEL MIX";
    if (kind == "saturation")
        return "DRIVE  /  HARMONICS  /  DRY / WET  /  OUTPUT";
    if (kind == "eq")
        return "LOW SHELF  /  MID BAND  /  HIGH SHELF";
    if (kind == "delay")
        return "TIME / TEMPO  /  REPEATS  /  DRY / WET";
    if (kind == "reverb")
        return "ROOM  /  DAMPING  /  STEREO  /  DRY / WET";
    if (kind == "limiter")
        return "INPUT GAIN  /  SAMPLE-PEAK CEILING  /  RECOVERY";
    if (kind == "filter")
        return "FILTER TYPE  /  CUTOFF / RESONANCE  /  DRY / WET";
    if (kind == "chorus")
        return "MOVEMENT  /  DEPTH  /  DRY / WET";
    if (kind == "bitcrusher")
        return "BIT DEPTH  /  SAMPLE HOLD  /  DRY / WET";
    return "TEMPO  /  RHYTHM  /  SMOOTHING";
}

bool isOneOf(const juce::String& id, std::initializer_list<const char*> ids)
{
    for (const auto* candidate : ids)
        if (id == candidate)
            return true;
    return false;
}

// Returns nullptr when no float parameter has the id, which callers use to learn whether a
// processor offers a feature at all. The processor keeps ownership of the result.
juce::AudioParameterFloat* floatParameter(const juce::AudioProcessor& processor, const juce::String& id)
{
    juce::AudioParameterFloat* found = nullptr;
    for (auto* parameter : processor.getParameters())
        if (auto* candidate = dynamic_cast<juce::AudioParameterFloat*>(parameter))
            if (candidate->getParameterID() == id)
                found = candidate; // the last one, should several share an id
    return found;
}

// The parameter is a linear factor, so 0.5 reads "-6.0 dB"; zero has no logarithm and gets its own
// text.
juce::String outputText(double value)
{
    if (value <= 0.0)
        return "-inf dB";
    return juce::String(20.0 * std::log10(value), 1) + " dB";
}

// The reverse of outputText: "-6 dB" gives about 0.501, and a text with "inf" gives exactly 0.
double outputFromText(const juce::String& text)
{
    if (text.containsIgnoreCase("inf"))
        return 0.0;
    return std::pow(10.0, text.trimStart().getDoubleValue() / 20.0);
}

} // namespace

// Searches the component and everything inside it. The recursion matters for a slider, whose text
// box is a child label: the slider itself need not have the focus while a number is being typed.
bool isComponentBeingEdited(const juce::Component& component)
{
    if (const auto* label = dynamic_cast<const juce::Label*>(&component); label != nullptr && label->isBeingEdited())
        return true;
    if (component.hasKeyboardFocus(false))
        return true;
    for (const auto* child : component.getChildren())
        if (isComponentBeingEdited(*child))
            return true;
    return false;
}

// Starts hidden and without a click action. setLinkedInputGain decides whether the card appears
// and what its button does.
StudioEditor::InputGainSetup::InputGainSetup()
{
    setVisible(false);
    headingLabel.setText("INPUT GAIN", juce::dontSendNotification);
    headingLabel.setFont(juce::Font(11.0f, juce::Font::bold));
    headingLabel.setJustificationType(juce::Justification::centred);
    textLabel.setText("Boost into the limiter\n0 to +24 dB", juce::dontSendNotification);
    textLabel.setFont(juce::Font(12.0f));
    textLabel.setJustificationType(juce::Justification::centred);
    addButton.setButtonText("Add input gain");
    addButton.setName("Add limiter input gain");
    addButton.setTooltip("Add a visible Limiter input gain insert before this limiter. Its unity-ratio stock "
                         "compressor preserves playback on older Windows and Mac versions. Uses one insert slot.");
    addAndMakeVisible(headingLabel);
    addAndMakeVisible(textLabel);
    addAndMakeVisible(addButton);
}

StudioEditor::InputGainSetup::~InputGainSetup() = default;

void StudioEditor::InputGainSetup::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // The card is inset by 3 pixels on each side, and the maximum keeps its size from going
    // negative before the component has been given bounds.
    paintCard(g,
              juce::Rectangle<float>(bounds.getX() + 3.0f, bounds.getY() + 3.0f,
                                     std::max(bounds.getWidth() - 6.0f, 0.0f),
                                     std::max(bounds.getHeight() - 6.0f, 0.0f)));
}

// The fixed rows end at 138, within the 160-pixel height that the editor's grid gives a cell.
void StudioEditor::InputGainSetup::resized()
{
    const int w = getWidth();
    headingLabel.setBounds(8, 12, w - 16, 24);
    textLabel.setBounds(8, 43, w - 16, 45);
    addButton.setBounds(12, 108, w - 24, 30);
}

// The editor keeps a reference to the processor and raw pointers to its parameters, so the
// processor must outlive it. Both callbacks may be empty: without padAudition the pads only
// select, and without reductionSource no meter is shown.
StudioEditor::StudioEditor(juce::AudioPluginInstance& edited, std::string processorKind,
                           std::function<void(int, bool)> padAudition, std::function<float()> reductionSource)
    : juce::AudioProcessorEditor(edited),
      processor(edited),
      kind(std::move(processorKind)),
      audition(std::move(padAudition)),
      gainReductionSource(std::move(reductionSource))
{
    // Sets up a theme only when no workspace owns one, so opening an editor cannot reset the
    // workspace's choice. It has to come before the first use of theme colours below.
    if (!isThemeOwnedByWorkspace())
        initialiseThemeState(ThemeMode::dark, juce::Desktop::getInstance().isDarkModeActive(), false);

    const bool instrument = isInstrumentKind(kind);
    // The smallest height and the opening height are chosen separately: a compressor opens at 570
    // but can shrink to 440, while polysynth and fmkeys open at 630 and stop at 540.
    const int minimumHeight = kind == "drumsynth" ? 620 : instrument ? 540 : 440;
    const int initialHeight = kind == "drumsynth" ? 720 : instrument ? 630 : kind == "compressor" ? 570 : 460;
    setResizable(true, false);
    setResizeLimits(600, minimumHeight, 1200, 1000);

    setName(processor.getName() + " instrument and effects editor");
    // The component stores only a pointer to this member, so the destructor has to clear it again.
    setLookAndFeel(&lookAndFeel);
    applyThemeColours(lookAndFeel);

    helpLabel.setText("Drag to adjust  /  Double-click to reset  /  Type exact values", juce::dontSendNotification);
    helpLabel.setFont(juce::Font(11.0f));
    helpLabel.setMinimumHorizontalScale(1.0f);
    helpLabel.setTooltip(helpLabel.getText());
    helpLabel.setName("Parameter editing help");
    // The meter and the help line occupy the same strip in resized, so at most one is added.
    // Instruments without a meter leave the strip to the output slider.
    if (gainReductionSource)
        addAndMakeVisible(meter);
    else if (!instrument)
        addAndMakeVisible(helpLabel);

    // Stays nullptr for a processor without a "master" parameter. The slider is then neither shown
    // nor given callbacks, so the lambdas below can use the pointer without a check.
    outputParameter = floatParameter(processor, "master");
    if (outputParameter != nullptr) {
        outputLabel.setText("Output", juce::dontSendNotification);
        outputLabel.setColour(juce::Label::textColourId, palette(6));
        outputSlider.setSliderStyle(juce::Slider::LinearHorizontal);
        outputSlider.setRange(0.0, 1.0, 0.0);
        outputSlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 86, 28);
        outputSlider.textFromValueFunction = outputText;
        outputSlider.valueFromTextFunction = outputFromText;
        outputSlider.setTooltip("Instrument output level in dB");
        // Opens one change gesture for the whole drag, so that the host sees a single move.
        // outputDragging also stops syncFromProcessor from moving the slider under the user's
        // hand.
        outputSlider.onDragStart = [this] {
            outputDragging = true;
            outputParameter->beginChangeGesture();
        };
        outputSlider.onDragEnd = [this] {
            outputParameter->endChangeGesture();
            outputDragging = false;
        };
        // Runs for typed values as well as for drags. A typed value has no drag around it and so
        // gets its own begin and end; inside a drag a second pair would break up the open gesture.
        outputSlider.onValueChange = [this] {
            const float normalised = outputParameter->convertTo0to1(static_cast<float>(outputSlider.getValue()));
            if (!outputDragging)
                outputParameter->beginChangeGesture();
            outputParameter->setValueNotifyingHost(normalised);
            if (!outputDragging)
                outputParameter->endChangeGesture();
            // Brings the status line up to date at once. It cannot loop back here, because the
            // sync sets the slider without a notification.
            syncFromProcessor();
        };
        addAndMakeVisible(outputLabel);
        addAndMakeVisible(outputSlider);
    }

    outputLabel.setFont(juce::Font(12.0f));
    featureLabel.setFont(juce::Font(12.0f));
    statusLabel.setFont(juce::Font(12.0f));
    statusLabel.setMinimumHorizontalScale(1.0f);
    statusLabel.setJustificationType(juce::Justification::centredLeft);
    titleLabel.setText(processor.getName(), juce::dontSendNotification);
    titleLabel.setFont(juce::Font(24.0f, juce::Font::bold));
    featureLabel.setText(featureLine(kind), juce::dontSendNotification);
    addAndMakeVisible(titleLabel);
    addAndMakeVisible(featureLabel);
    addAndMakeVisible(statusLabel);
    addAndMakeVisible(sectionLabel);

    factoryPresets.setName("Factory presets");
    factoryPresets.setTooltip("Load a factory preset for this instrument or effect. Loading changes the current sound "
                              "immediately.");
    factoryPresets.setTextWhenNothingSelected("Factory presets / current saved state");
    // Item ids start at 1, as a JUCE combo box uses 0 for no selection. The third preset of this
    // kind therefore has item id 3 and its identity at factoryPresetIds[2].
    for (const auto& preset : factoryPresetCatalog())
        if (preset.kind == kind) {
            factoryPresetIds.push_back(preset.identity);
            factoryPresets.addItem(preset.name, static_cast<int>(factoryPresetIds.size()));
        }
    factoryPresets.onChange = [this] { loadFactoryPreset(factoryPresets.getSelectedId()); };
    previousButton.setButtonText("<");
    previousButton.setName("Previous factory preset");
    previousButton.setTooltip("Load the previous factory preset for this instrument or effect.");
    // With nothing selected the id is 0, and the maximum turns 0 - 1 into 1, the first preset. At
    // the first preset it stays there and does not wrap round.
    previousButton.onClick = [this] {
        factoryPresets.setSelectedId(std::max(factoryPresets.getSelectedId() - 1, 1), juce::sendNotificationAsync);
    };
    nextButton.setButtonText(">");
    nextButton.setName("Next factory preset");
    nextButton.setTooltip("Load the next factory preset for this instrument or effect.");
    // From no selection this also goes to the first preset. The minimum stops at the last one, and
    // with an empty list it gives 0, which leaves nothing selected.
    nextButton.onClick = [this] {
        factoryPresets.setSelectedId(
            std::min(factoryPresets.getSelectedId() + 1, static_cast<int>(factoryPresetIds.size())),
            juce::sendNotificationAsync);
    };
    abButton.setButtonText("A / B: A");
    abButton.setTooltip("First switch copies A to B. Edit either state, then switch to compare. Both states stay "
                        "available while this editor is open.");
    abButton.onClick = [this] { switchAB(); };
    initializeButton.setButtonText("Initialize");
    initializeButton.setTooltip("Reset every parameter to this processor's initial values. Save a preset first if "
                                "you want to keep the current sound.");
    initializeButton.onClick = [this] { initializeValues(); };
    savePresetButton.setButtonText("Save preset");
    savePresetButton.setTooltip("Save the active parameter state to a .vlmpreset file. A/B comparison states remain "
                                "available only while this editor is open.");
    savePresetButton.onClick = [this] { chooseSaveFile(); };
    loadPresetButton.setButtonText("Load preset");
    loadPresetButton.setTooltip("Load a .vlmpreset file for this processor. It replaces the active parameter state.");
    loadPresetButton.onClick = [this] { chooseLoadFile(); };
    for (juce::Component* component :
         std::initializer_list<juce::Component*>{&factoryPresets, &previousButton, &nextButton, &abButton,
                                                 &initializeButton, &savePresetButton, &loadPresetButton})
        addAndMakeVisible(component);
    // Shows the message without blocking, so the message thread and the host's window keep running
    // while it is open.
    presetWarning = [](const juce::String& title, const juce::String& message) {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message);
    };

    engineChoice.setName("Sound engine");
    engineChoice.setTooltip(
        "Older sessions restore Classic to preserve their sound. Studio enables the updated engine.");
    engineChoice.addItem("Classic engine", 1);
    engineChoice.addItem("Studio engine", 2);
    // Item 2 writes 1 to "character" and item 1 writes 0. The early return separates a user's
    // choice from syncFromProcessor merely showing the current value.
    engineChoice.onChange = [this] {
        if (suppressEngineChange)
            return;
        applyFactoryParameters(processor, {{"character", engineChoice.getSelectedId() == 2 ? 1.0f : 0.0f}});
        syncFromProcessor();
    };
    // The box is filled and wired for each processor but shown only where there is an engine to
    // choose.
    if (floatParameter(processor, "character") != nullptr)
        addAndMakeVisible(engineChoice);

    parameterView.setName("Scrollable instrument and effect parameters");
    parameterView.setComponentID("live-parameters");
    // The false keeps ownership here: parameterContent is a member, so the viewport must not
    // delete it.
    parameterView.setViewedComponent(&parameterContent, false);
    parameterView.setScrollBarsShown(true, false);
    addAndMakeVisible(parameterView);
    // Added without being made visible, so gridCells leaves the card out until setLinkedInputGain
    // shows it.
    parameterContent.addChildComponent(inputGainSetup);

    const char* sectionTexts[]{"Sound", "Envelopes", "Motion / voices"};
    const char* sectionTips[]{"Show oscillators, filter and tone controls.",
                              "Show amplitude and Studio modulation/filter envelope controls.",
                              "Show modulation, mono/glide and stereo voice controls."};
    // All three buttons are set up, since later loops over them make no distinction, but only this
    // many are added to the window: three for polysynth, two for fmkeys, none for the rest.
    const int shownSections = kind == "polysynth" ? 3 : kind == "fmkeys" ? 2 : 0;
    for (int i = 0; i < 3; ++i) {
        auto& button = sectionButtons[static_cast<std::size_t>(i)];
        button.setButtonText(sectionTexts[i]);
        button.setTooltip(sectionTips[i]);
        button.setColour(juce::TextButton::buttonOnColourId, palette(8));
        button.onClick = [this, i] {
            section = i;
            rebuild();
        };
        if (i < shownSections)
            addAndMakeVisible(button);
    }
    if (kind == "drumsynth") {
        for (int pad = 0; pad < 16; ++pad) {
            auto& button = padButtons[static_cast<std::size_t>(pad)];
            button.setButtonText(juce::String(firstPadNote + pad) + "  " + padNames[pad]);
            button.setTooltip("Select and hold to audition this pad. The controls below edit only this pad; release "
                              "stops the audition.");
            // Fires for hovering as well as for presses, so the handler reads the button's state
            // itself.
            button.onStateChange = [this, pad] { padStateChanged(pad); };
            addAndMakeVisible(button);
        }
    }

    // This size change already calls resized, before a single cell exists; the layout copes with
    // an empty grid.
    setSize(840, initialHeight);
    // The reference must be taken before rebuild, which ends by comparing the current values with
    // it. Otherwise an untouched sound would be reported as modified.
    referenceValues = captureValues();
    rebuild();
    followTheme();
    startTimer(timerIntervalMs);
}

// Ends the note of each pad, not just the selected one, so a pad still held when the window closes
// does not go on sounding. The look and feel is detached first, while the member it points to
// still exists.
StudioEditor::~StudioEditor()
{
    setLookAndFeel(nullptr);
    stopTimer();
    if (audition)
        for (int pad = 0; pad < 16; ++pad)
            audition(firstPadNote + pad, false);
    eqDisplay.reset();
    // The cells go before the content component that holds them.
    linkedInputGain.reset();
    controls.clear();
}

// Does nothing unless the kind is "eq". It may be called again to replace the display.
void StudioEditor::attachEqDisplay(EqAnalyzerTap* tap, std::function<double(double)> responseDb,
                                   std::function<double()> sampleRate)
{
    if (kind != "eq")
        return;
    // Assignment alone would build the new display before destroying the old one. The explicit
    // reset makes sure that two displays never exist with the same tap.
    eqDisplay.reset();
    eqDisplay = std::make_unique<EqResponseDisplay>(processor, tap, std::move(responseDb), std::move(sampleRate));
    eqDisplay->onChange = [this] { syncFromProcessor(); };
    addAndMakeVisible(*eqDisplay);
    // The limits are raised first and then the size, to at least 860 by 700, so that the display
    // and a row of cells both find room.
    setResizeLimits(600, 600, 1400, 1100);
    setSize(std::max(getWidth(), 860), std::max(getHeight(), 700));
    // setSize lays out only when the size really changes. A window that was already large enough
    // needs this call, or the new display would have no bounds.
    resized();
}

// A press selects the pad, swaps the cells below and then starts the note. Any other state sends
// the note's end, even after mere hovering, so the audition callback must accept an end without a
// start. Rebuilding during the press is possible because only the cells are destroyed, not the pad
// buttons. Pad 6, for example, sends note 42.
void StudioEditor::padStateChanged(int pad)
{
    const bool down = padButtons[static_cast<std::size_t>(pad)].getState() == juce::Button::buttonDown;
    if (down) {
        selectedPad = pad;
        rebuild();
    }
    if (audition)
        audition(firstPadNote + pad, down);
}

bool StudioEditor::showsParameter(const juce::String& id) const
{
    // Both have their own controls in the upper part of the window, and a cell would show them
    // twice.
    if (id == "character" || id == "master")
        return false;
    if (kind == "drumsynth")
        return id.startsWith("pad" + juce::String(selectedPad) + ".");
    if (kind == "polysynth") {
        const bool sound = isOneOf(
            id, {"wave1", "wave2", "oscMix", "detune", "sub", "noise", "cutoff", "resonance", "pulseWidth", "octave2"});
        const bool envelopes = isOneOf(id,
                                       {"attack", "decay", "sustain", "release", "filterEnv", "filterDecay",
                                        "filterSustain", "keytrack", "velocityTone"});
        // The third section takes whatever the two lists leave out, so a new polysynth parameter
        // appears there until it is added to one of them.
        return section == 0 ? sound : section == 1 ? envelopes : !sound && !envelopes;
    }
    if (kind == "fmkeys") {
        const bool envelopes = isOneOf(id, {"attack", "decay", "sustain", "release", "modDecay", "modSustain"});
        // Section 0 shows each fmkeys parameter that is not an envelope, so nothing can fall
        // between the two sections.
        return section == 1 ? envelopes : !envelopes;
    }
    return true;
}

// A missing parameter reads as 0, the same as one that is switched off. inactiveReason relies on
// this and asks for ids that a processor may not have.
double StudioEditor::parameterValue(const juce::String& id) const
{
    const auto* parameter = floatParameter(processor, id);
    return parameter != nullptr ? static_cast<double>(parameter->get()) : 0.0;
}

// Gives the reason a cell has no effect at present, or an empty string when it is active. The
// tests depend on other parameters, so syncFromProcessor asks again for each cell on every pass.
// The first reason found is the one shown.
juce::String StudioEditor::inactiveReason(const juce::String& id) const
{
    if (parameterValue("character") < 0.5) {
        const bool studioOnly = isOneOf(id,
                                        {"filterDecay", "filterSustain", "keytrack", "velocityTone", "width",
                                         "pulseWidth", "octave2", "modDecay", "modSustain", "knee", "sidechainHP"});
        // A processor without "character" also lands here, since the missing value reads as 0.
        // Reverb shares the id "width" with the Studio voices but not the restriction, hence the
        // exception.
        if ((studioOnly && !(id == "width" && kind == "reverb")) || (id == "mix" && kind == "compressor"))
            return "Studio engine only";
    }
    // With the next test this splits the delay in two: above 0.5 "sync" disables "time", otherwise
    // it disables "division", so exactly one of them is active.
    if (kind == "delay" && id == "time" && parameterValue("sync") > 0.5)
        return "Tempo sync active";
    if (kind == "delay" && id == "division" && parameterValue("sync") <= 0.5)
        return "Enable tempo sync";
    if (kind == "polysynth" && id == "glide" && parameterValue("mono") <= 0.5)
        return "Select Mono mode";
    if (kind == "polysynth" && id == "width" && parameterValue("mono") > 0.5)
        return "Polyphonic voices only";
    // One oscillator set to pulse is enough to keep the control active. The choice is stored as a
    // float, so it is rounded before the comparison with 2.
    if (kind == "polysynth" && id == "pulseWidth" && std::lround(parameterValue("wave1")) != 2
        && std::lround(parameterValue("wave2")) != 2)
        return "Select Pulse waveform";
    return {};
}

// Takes the normalised value of every parameter, float or not, in the processor's order. Two
// captures can be compared only if they come from the same processor.
std::vector<float> StudioEditor::captureValues() const
{
    std::vector<float> values;
    for (const auto* parameter : processor.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

// Called when the set of visible parameters changes. The order matters: cells are made and sorted
// first, then placed, then given the general theme, then their own label colours, which the theme
// pass would overwrite, and last their values and reasons.
void StudioEditor::rebuild()
{
    // Destroying a cell also removes it from parameterContent, so no old child stays behind.
    // References to cells from before this call are invalid afterwards.
    controls.clear();
    for (auto* parameter : processor.getParameters()) {
        auto* floating = dynamic_cast<juce::AudioParameterFloat*>(parameter);
        if (floating == nullptr || !showsParameter(floating->getParameterID()))
            continue;
        // The callback syncs the whole editor and not just this cell, because one edit can change
        // another cell's state: switching "sync" in a delay turns "time" off at once.
        controls.push_back(std::make_unique<Control>(*floating, kind, [this] { syncFromProcessor(); }));
        parameterContent.addAndMakeVisible(*controls.back());
    }
    const auto& order = preferredControlOrder(kind);
    if (!order.empty()) {
        // An id missing from the list gets the list's size as its rank and goes last. For eq,
        // "low" is 0, "frequency" is 1 and an unlisted id is 4. The stable sort keeps unlisted
        // parameters in the processor's own order.
        const auto rank = [&order](const std::unique_ptr<Control>& control) {
            const auto id = control->editedParameter().getParameterID().toStdString();
            return static_cast<std::size_t>(std::find(order.begin(), order.end(), id) - order.begin());
        };
        std::stable_sort(controls.begin(), controls.end(),
                         [&rank](const auto& a, const auto& b) { return rank(a) < rank(b); });
    }
    colourPads();
    for (int i = 0; i < 3; ++i)
        sectionButtons[static_cast<std::size_t>(i)].setToggleState(i == section, juce::dontSendNotification);
    resized();
    applyThemeToComponentTree(parameterContent);
    recolourCells();
    syncFromProcessor();
}

void StudioEditor::recolourCells()
{
    // The tree's theme gives every label the text colour; the cells' own labels differ.
    const auto recolour = [](Control& control) {
        // A cell with an inactive reason gets a different name colour, so the reason in force when
        // this runs decides the result.
        control.nameLabel.setColour(juce::Label::textColourId, palette(control.reasonText.isEmpty() ? 5 : 19));
        control.hintLabel.setColour(juce::Label::textColourId, palette(6));
        control.groupLabel.setColour(juce::Label::textColourId, palette(6));
    };
    for (auto& control : controls)
        recolour(*control);
    // The linked cell belongs to another processor and is not in controls. For the same reason
    // rebuild does not destroy it.
    if (linkedInputGain != nullptr)
        recolour(*linkedInputGain);
    inputGainSetup.headingLabel.setColour(juce::Label::textColourId, palette(5));
    inputGainSetup.textLabel.setColour(juce::Label::textColourId, palette(6));
}

// The buttons store finished colours and do not look them up in the palette when painting, so this
// has to run after a theme change as well as after a new selection.
void StudioEditor::colourPads()
{
    for (int pad = 0; pad < 16; ++pad) {
        auto& button = padButtons[static_cast<std::size_t>(pad)];
        const bool selected = pad == selectedPad;
        button.getProperties().set("velmora.selected", selected);
        button.setColour(juce::TextButton::buttonColourId, palette(selected ? 8 : 3));
        button.setColour(juce::TextButton::textColourOffId, palette(selected ? 9 : 5));
    }
}

// Leads to one of three states: a gain cell for a linked insert with "makeup", the card that
// offers to add one when there is no insert but an onAdd, or neither. The pointer is kept and read
// on each sync, so the caller must pass a new one or nullptr before the linked processor is
// destroyed.
void StudioEditor::setLinkedInputGain(juce::AudioPluginInstance* linked, std::function<void()> onAdd)
{
    if (kind != "limiter")
        return;
    // The old cell refers to a parameter of the previous processor, so it goes before the pointer
    // changes.
    linkedInputGain.reset();
    linkedProcessor = linked;
    inputGainSetup.setVisible(false);
    inputGainSetup.addButton.onClick = nullptr;

    if (linked != nullptr) {
        if (auto* makeup = floatParameter(*linked, "makeup")) {
            // The edited parameter is the makeup gain of a compressor, so the cell is built with
            // that kind and then renamed, as its own words would describe a compressor and not a
            // limiter's input.
            linkedInputGain = std::make_unique<Control>(*makeup, "compressor", [this] { syncFromProcessor(); });
            auto& control = *linkedInputGain;
            control.setComponentID("linked-limiter-input-gain");
            control.setName("Input gain (dB)");
            control.nameLabel.setText("Input gain", juce::dontSendNotification);
            control.groupLabel.setText("LINKED INSERT", juce::dontSendNotification);
            control.knob.setName("Input gain (dB)");
            control.knob.setTooltip(linkedInputGainHelp);
            control.knob.setDescription(linkedInputGainHelp);
            control.nameLabel.setTooltip(linkedInputGainHelp);
            control.setDescription(linkedInputGainHelp);
            parameterContent.addAndMakeVisible(control);
        }
    } else if (onAdd) {
        // The button's click returns to the message loop first, so the caller's
        // edit never runs inside the button's own event handling.
        inputGainSetup.addButton.onClick = [safeThis = juce::Component::SafePointer<StudioEditor>(this), onAdd] {
            // The message may run after the window has closed, which the safe pointer detects. It
            // holds its own copy of onAdd, so onAdd may call setLinkedInputGain, which clears the
            // button's handler, without destroying the function that is running.
            juce::MessageManager::callAsync([safeThis, onAdd] {
                if (safeThis != nullptr)
                    onAdd();
            });
        };
        inputGainSetup.setVisible(true);
    }
    // The set of grid cells has changed, so the cells must be placed again before values are
    // filled in.
    resized();
    syncFromProcessor();
}

void StudioEditor::updateLinkedInputGainReason()
{
    if (linkedInputGain == nullptr || linkedProcessor == nullptr)
        return;
    const auto* ratio = floatParameter(*linkedProcessor, "ratio");
    const auto* mix = floatParameter(*linkedProcessor, "mix");
    const auto* makeup = floatParameter(*linkedProcessor, "makeup");
    // With ratio 1 the compressor does not alter the level, and with mix 1 the whole signal passes
    // through it, so makeup is the exact gain from 0 to 24 dB. If either has been changed, or the
    // cell edits some other parameter, the knob no longer tells the whole story and the cell says
    // how to restore it.
    const bool unity = ratio != nullptr && mix != nullptr && makeup != nullptr && ratio->get() == 1.0f
        && mix->get() == 1.0f && makeup->range.start == 0.0f && makeup->range.end == 24.0f
        && &linkedInputGain->editedParameter() == makeup;
    linkedInputGain->setInactiveReason(unity ? juce::String() : juce::String("Restore Ratio 1:1 / Mix 100%"));
}

void StudioEditor::updateStatus()
{
    // An exact comparison of all values: returning a parameter to precisely its reference value
    // reads as unchanged again. The linked gain is not part of it, because it belongs to another
    // processor, so moving it leaves the limiter preset "unchanged".
    const bool unchanged = captureValues() == referenceValues;
    juce::String text;
    if (linkedInputGain != nullptr) {
        const auto& gain = linkedInputGain->editedParameter();
        text = juce::String("Limiter preset: ") + (unchanged ? "unchanged" : "modified")
            + " | Input gain: " + linkedInputGain->valueText(gain.get())
            + "\nInput gain is saved with the project; limiter presets affect the limiter only.";
    } else {
        text =
            unchanged ? "Current preset / saved state" : "Modified - save a preset or your project to retain changes";
    }
    statusLabel.setText(text, juce::dontSendNotification);
    statusLabel.setTooltip(text);
}

// Copies the processor's state into the controls and never the other way, so it can run at any
// moment on the message thread. The timer, each cell, the output slider and the engine box all end
// up here.
void StudioEditor::syncFromProcessor()
{
    for (auto& control : controls) {
        control->refresh();
        control->setInactiveReason(inactiveReason(control->editedParameter().getParameterID()));
    }
    if (linkedInputGain != nullptr) {
        linkedInputGain->refresh();
        updateLinkedInputGainReason();
    }
    // Leaves the slider alone while it is dragged or a value is typed into it; otherwise the next
    // tick would overwrite unfinished text within 66 ms.
    if (outputParameter != nullptr && !outputDragging && !isComponentBeingEdited(outputSlider)) {
        outputSlider.setValue(outputParameter->get(), juce::dontSendNotification);
        // setValue does nothing when the number is the same, so the text is refreshed separately.
        outputSlider.updateText();
    }
    {
        // While the flag is set the engine box's handler returns without writing, so showing the
        // value cannot turn into an edit. The block ends the flag's scope and restores its earlier
        // value. Without a "character" parameter the hidden box simply rests on item 1.
        const juce::ScopedValueSetter<bool> quiet(suppressEngineChange, true);
        engineChoice.setSelectedId(parameterValue("character") > 0.5 ? 2 : 1, juce::dontSendNotification);
    }
    if (gainReductionSource)
        meter.update(gainReductionSource());
    updateStatus();
}

void StudioEditor::timerCallback()
{
    followTheme();
    syncFromProcessor();
}

// Costs one check per tick while the theme stays the same. After a change the whole tree gets the
// general colours first; the title, secondary labels, cells, pads and section buttons follow,
// since that pass would undo their special colours if it came later.
void StudioEditor::followTheme()
{
    if (!themeChangedSince(themeWatch))
        return;
    applyThemeColours(lookAndFeel);
    applyThemeToComponentTree(*this);
    titleLabel.setColour(juce::Label::textColourId, palette(5));
    for (auto* label : {&featureLabel, &statusLabel, &sectionLabel, &outputLabel, &helpLabel})
        label->setColour(juce::Label::textColourId, palette(6));
    recolourCells();
    colourPads();
    for (auto& button : sectionButtons)
        button.setColour(juce::TextButton::buttonOnColourId, palette(8));
    meter.repaint();
    getProperties().set("velmora.appearanceRevision", static_cast<juce::int64>(themeWatch.seenRevision));
    repaint();
}

// The order is the order on screen: the linked gain or the card that offers it comes first, then
// the parameters. The pointers are borrowed and go stale at the next rebuild or
// setLinkedInputGain.
std::vector<juce::Component*> StudioEditor::gridCells() const
{
    std::vector<juce::Component*> cells;
    if (linkedInputGain != nullptr)
        cells.push_back(linkedInputGain.get());
    else if (inputGainSetup.isVisible())
        cells.push_back(const_cast<InputGainSetup*>(&inputGainSetup));
    for (const auto& control : controls)
        cells.push_back(control.get());
    return cells;
}

// The bands repeat the positions used in resized: the title down to 72, the preset and output rows
// down to 165, and the status line in the last 44 pixels. Larger areas are filled first, since the
// title band is painted over the top one. A change to one method needs the same change in the
// other.
void StudioEditor::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.fillAll(palette(0));
    g.setColour(palette(1));
    g.fillRect(0, 0, w, 165);
    g.fillRect(0, h - 44, w, 44);
    g.setColour(palette(2));
    g.fillRect(0, 0, w, 72);
    g.setColour(palette(8));
    g.fillRoundedRectangle(18.0f, 20.0f, 4.0f, 36.0f, 2.0f);
    g.setColour(palette(isHighContrastTheme() ? 4 : 20));
    for (const int y : {72, 165, h - 44})
        g.drawHorizontalLine(y, 0.0f, static_cast<float>(w));
}

// Places everything from the current size and can be called at any time, also to make room for new
// cells. Controls that are not shown are given bounds as well, which does no harm and spares a
// check.
void StudioEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    titleLabel.setBounds(30, 16, w - 230, 30);
    featureLabel.setBounds(30, 47, w - 48, 22);
    engineChoice.setBounds(w - 188, 18, 170, 30);
    previousButton.setBounds(18, 85, 30, 30);
    // At the smallest width of 600 the box is 222 wide and ends at 274, just before the next
    // button at 278.
    factoryPresets.setBounds(52, 85, w - 378, 30);
    nextButton.setBounds(w - 322, 85, 30, 30);
    abButton.setBounds(w - 282, 85, 108, 30);
    initializeButton.setBounds(w - 166, 85, 148, 30);
    savePresetButton.setBounds(w - 250, 126, 112, 30);
    loadPresetButton.setBounds(w - 130, 126, 112, 30);
    outputLabel.setBounds(18, 126, 58, 30);
    // At a width of 600 this gives 255, so the slider ends at 333 and stays clear of the save
    // button at 350. From 625 on it keeps its full 280.
    outputSlider.setBounds(78, 126, std::min(280, w - 345), 30);
    meter.setBounds(18, 126, w - 286, 30);
    helpLabel.setBounds(18, 124, w - 286, 34);

    // Holds the top of the next free row and moves down as blocks are placed.
    int g = 178;
    if (kind == "drumsynth") {
        const int padWidth = (w - 36) / 4;
        // Four columns with a row pitch of 37. At a width of 840 the pitch across is 201, so pad 5
        // sits at x = 219, y = 215. The last row ends at 320, above the label at 332.
        for (int i = 0; i < 16; ++i)
            padButtons[static_cast<std::size_t>(i)].setBounds(padWidth * (i % 4) + 18, (i / 4) * 37 + 178, padWidth - 6,
                                                              31);
        sectionLabel.setText(juce::String("Selected pad: ") + padNames[selectedPad], juce::dontSendNotification);
        sectionLabel.setBounds(18, 332, w - 36, 24);
        g = 360;
    } else {
        if (kind == "polysynth" || kind == "fmkeys") {
            for (int i = 0; i < 3; ++i)
                sectionButtons[static_cast<std::size_t>(i)].setBounds(18 + 160 * i, 178, 152, 30);
            g = 218;
        }
        sectionLabel.setText(sectionHeading(kind, section), juce::dontSendNotification);
        sectionLabel.setFont(juce::Font(11.0f, juce::Font::bold));
        sectionLabel.setBounds(18, g, w - 36, 24);
        g += 28;
    }

    if (eqDisplay != nullptr) {
        // The 226 pixels are kept for what follows: 8 of gap, 168 for one row of cells and 50 for
        // the footer. In a window 700 high the display starts at 206 and gets 268.
        const int t = std::clamp(h - g - 226, 170, 420);
        eqDisplay->setBounds(18, g, w - 36, t);
        g += t + 8;
    }
    // Never less than 80 high, so the cells can still be scrolled when little room is left.
    parameterView.setBounds(15, g, w - 30, std::max(80, h - g - 50));
    const auto cells = gridCells();
    // Sixteen pixels stay free for the vertical scroll bar.
    const int contentWidth = parameterView.getWidth() - 16;
    const int cellCount = static_cast<int>(cells.size());
    // At least one column, which prevents a division by zero below when there are no cells. At a
    // window width of 840 the content is 794 wide: eight cells get 5 columns of 158 in 2 rows,
    // while two cells are capped at 270 each.
    const int columns = std::max(1, std::min(cellCount, contentWidth / 150));
    const int cellWidth = std::min(contentWidth / columns, 270);
    const int rows = (cellCount + columns - 1) / columns;
    parameterContent.setSize(std::max(contentWidth, 0), rows * 164);
    // Centres the columns when the cap leaves space over: two cells of 270 in 794 pixels start at
    // 127.
    const int margin = std::max(0, (contentWidth - columns * cellWidth) / 2);
    // Cells are 160 high on a pitch of 164, which leaves a gap of 4 between rows.
    for (int k = 0; k < cellCount; ++k)
        cells[static_cast<std::size_t>(k)]->setBounds(margin + cellWidth * (k % columns), (k / columns) * 164,
                                                      cellWidth, 160);
    statusLabel.setBounds(18, h - 40, w - 36, 34);
}

} // namespace velmora
