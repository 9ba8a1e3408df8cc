/*
 * Shows one processor's current patch and turns clicks into changes to it. Mode, factory and
 * preset choices silence any audition, hand the processor a whole patch or state, and then call
 * rebuildLiveControls, which reads the patch back and creates the controls for the current mode,
 * pad and page. The processor holds the sound; the editor keeps view state such as the selected
 * pad, the held audition note and the mode last shown. A timer polls the processor, so changes
 * made elsewhere reach the screen too. Selections set from code send no notification, because the
 * box handlers would otherwise run again.
 */
#include "instruments/sound_lab/sound_lab_editor.h"

#include "instruments/editor/studio_editor.h"
#include "instruments/presets/builtin_preset_file.h"
#include "instruments/sound_lab/sound_lab_live_control.h"
#include "instruments/sound_lab/sound_lab_processor.h"
#include "theme/chooser_field.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace velmora {
namespace {

// Must agree with the engine, which plays drum notes 36 to 51 and subtracts 36 to find the pad.
constexpr int firstPadNote = 36;
// In bytes, inclusive: a file of exactly 1048576 bytes still loads.
constexpr std::uintmax_t presetFileLimit = 1048576;

// Theme colours are combined with a full alpha byte, since juce::Colour reads its number as ARGB
// and would otherwise draw them transparent.
juce::Colour palette(std::size_t index)
{
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

// A patch without a "mode" entry counts as Drums. Stored values are rounded and then clamped, so
// 1.6 gives 2 and 7 gives 3, and the result can index modePatches directly.
int modeOf(const SoundLabPatch& patch)
{
    const auto found = patch.parameters.find("mode");
    return found == patch.parameters.end() ? 0 : std::clamp(static_cast<int>(std::lround(found->second)), 0, 3);
}

const char* const generalHelp = "Play Drums, 808, Bass or Synth. Load a factory preset or shape every parameter with "
                                "the live controls. Tonal readouts describe target/body pitch; noisy drums have no "
                                "single key.";

} // namespace

// Leaves 80 pixels of the screen free in each direction, within fixed bounds. A 1920 x 1040 area
// gives 1100 x 760 with a minimum height of 680; a 1024 x 700 area gives 944 x 620, and the
// minimum height drops to 620 so that it never exceeds the opening height.
SoundLabEditorSize soundLabEditorSize(std::optional<juce::Rectangle<int>> userArea)
{
    const int w = userArea ? std::max(userArea->getWidth() - 80, 920) : 1100;
    const int h = userArea ? std::max(userArea->getHeight() - 80, 600) : 720;
    return {std::min(w, 1100), std::min(h, 760), 920, std::min(h, 680), 1440, 1200};
}

SoundLabEditor::SoundLabEditor(AISynthProcessor& edited) : juce::AudioProcessorEditor(edited), processor(edited)
{
    // Only a standalone editor sets up the theme; inside a workspace that owns it, doing so here
    // would replace the user's choice.
    if (!isThemeOwnedByWorkspace())
        initialiseThemeState(ThemeMode::dark, juce::Desktop::getInstance().isDarkModeActive(), false);
    setLookAndFeel(&lookAndFeel);
    applyThemeColours(lookAndFeel);

    std::optional<juce::Rectangle<int>> userArea;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = display->userArea;
    const auto size = soundLabEditorSize(userArea);
    setResizable(true, true);
    setResizeLimits(size.minimumWidth, size.minimumHeight, size.maximumWidth, size.maximumHeight);
    // This already triggers resized() while shownMode is -1 and no controls exist.
    // rebuildLiveControls lays everything out again at the end of the constructor.
    setSize(size.width, size.height);

    for (juce::Component* component : std::initializer_list<juce::Component*>{
             &titleLabel, &subtitleLabel, &pitchLabel, &modeCaption, &factoryCaption, &headerLabel, &statusLabel,
             &modeBox, &factoryBox, &pageBox, &auditionButton, &saveButton, &loadButton, &viewport})
        addAndMakeVisible(component);

    titleLabel.setText("VELMORA SOUND LAB", juce::dontSendNotification);
    titleLabel.setFont(juce::Font(25.0f, juce::Font::bold));
    subtitleLabel.setText("Drums / 808 / Bass / Synth | Shape and play your own sounds", juce::dontSendNotification);
    subtitleLabel.setFont(juce::Font(12.0f));
    modeCaption.setText("MODE", juce::dontSendNotification);
    factoryCaption.setText("FACTORY SOUND", juce::dontSendNotification);
    for (auto* caption : {&modeCaption, &factoryCaption})
        caption->setFont(juce::Font(11.0f, juce::Font::bold));
    pitchLabel.setText(soundLabPitchReadout(patch(), selectedPad, -1), juce::dontSendNotification);
    pitchLabel.setFont(juce::Font(12.0f));
    statusLabel.setText("Live controls shape the current patch. Hold Audition or a drum pad to listen. Save a preset "
                        "to keep your sound.",
                        juce::dontSendNotification);
    statusLabel.setFont(juce::Font(12.0f));
    statusLabel.setMinimumHorizontalScale(1.0f);
    statusLabel.setJustificationType(juce::Justification::centredLeft);
    headerLabel.setFont(juce::Font(12.0f, juce::Font::bold));

    pageBox.setName("Live parameter group");
    pageBox.addItemList({"Quick controls", "Oscillators / source", "Pitch / glide", "Filter / drive", "Envelopes",
                         "Motion / mix", "All parameters"},
                        1);
    // Item ids start at 1 because a ComboBox uses 0 for "nothing selected". A page must be
    // selected before the first rebuildLiveControls, which reads it to choose the parameters.
    pageBox.setSelectedId(1, juce::dontSendNotification);
    pageBox.setTooltip("Navigate every synthesis parameter. Page changes never alter the sound.");
    pageBox.onChange = [this] {
        rebuildLiveControls();
        // The new page may be shorter than the old one, so the old scroll offset has no meaning
        // for it.
        viewport.setViewPosition(0, 0);
    };

    // Files the sound that is already playing under its own mode, so that this mode starts with a
    // remembered patch instead of a factory one.
    const auto current = patch();
    modePatches[static_cast<std::size_t>(modeOf(current))] = current;
    modeBox.setName("Instrument mode");
    modeBox.addItemList({"Drums / 16 pads", "808", "Bass", "Synth"}, 1);
    modeBox.onChange = [this] { modeChanged(); };
    factoryBox.setName("Factory sound");
    // Item id is factory index plus 1; factoryChanged subtracts it again.
    for (int i = 0; i < static_cast<int>(soundLabFactoryPatchCount); ++i)
        factoryBox.addItem(makeSoundLabFactoryPatch(i).name, i + 1);
    // With no item selected the box shows this text, which lets it name a patch that is not one of
    // the factory sounds.
    factoryBox.setTextWhenNothingSelected(current.name);
    factoryBox.onChange = [this] { factoryChanged(); };

    auditionButton.setButtonText("Hold: Audition");
    auditionButton.setTooltip("Hold to audition the current patch. Release stops the audition voice.");
    auditionButton.onStateChange = [this] { auditionStateChanged(); };
    saveButton.setButtonText("Save preset...");
    saveButton.onClick = [this] { chooseSavePreset(); };
    loadButton.setButtonText("Load preset...");
    loadButton.onClick = [this] { chooseLoadPreset(); };

    for (int i = 0; i < 16; ++i) {
        auto& pad = padButtons[static_cast<std::size_t>(i)];
        // Added hidden; rebuildLiveControls shows the pads only in Drums mode.
        addChildComponent(pad);
        const juce::String note(firstPadNote + i);
        pad.setButtonText(soundLabPadNames()[static_cast<std::size_t>(i)]);
        pad.setName(juce::String(soundLabPadNames()[static_cast<std::size_t>(i)])
                    + juce::String::fromUTF8(" \xc2\xb7 MIDI ") + note);
        pad.setTooltip("MIDI " + note
                       + juce::String::fromUTF8(" \xc2\xb7 Select this pad and hold to audition. Its live controls "
                                                "appear below."));
        pad.onStateChange = [this, i] { padStateChanged(i); };
    }

    viewport.setName("Live synthesis parameters");
    viewport.setComponentID("live-parameters");
    // The false keeps ownership here: controlsComponent is a member, and the viewport must not
    // delete it.
    viewport.setViewedComponent(&controlsComponent, false);
    viewport.setScrollBarsShown(true, false);

    // Runs after the boxes, pads and viewport are set up because it reads or changes all of them.
    // The timer starts last, so its first tick finds a finished editor.
    rebuildLiveControls();
    refreshDrumLock();
    followTheme();
    startTimerHz(10);
}

// The timer stops first so that no tick meets a half-dismantled editor. The processor outlives the
// editor, so notes still held by a button must be released here or they would sound on. The
// look-and-feel is detached before the member it points to is destroyed.
SoundLabEditor::~SoundLabEditor()
{
    stopTimer();
    stopAudition();
    viewport.setViewedComponent(nullptr, false);
    setLookAndFeel(nullptr);
    chooser.reset();
    controls.clear();
}

// Asks the processor afresh on each call. Callers that need several values from one moment keep
// the returned copy instead of calling twice.
SoundLabPatch SoundLabEditor::patch() const
{
    return processor.currentPatch();
}

// The preferred width of 1100 gives four columns, the minimum width of 920 gives three.
int SoundLabEditor::columnCount() const noexcept
{
    return getWidth() < 1050 ? 3 : 4;
}

// Brings the view in line with the processor's patch without changing the sound. It destroys the
// existing Control objects, so no pointer or reference to one may be kept across this call. Call
// it after a change of mode, pad, page or whole patch.
void SoundLabEditor::rebuildLiveControls()
{
    controls.clear();
    const auto current = patch();
    shownMode = modeOf(current);
    // Sent without notification: modeChanged ends by calling this method, so a notification would
    // start the mode change over again.
    modeBox.setSelectedId(shownMode + 1, juce::dontSendNotification);
    const bool drums = shownMode == soundLabModeDrums;
    for (auto& pad : padButtons)
        pad.setVisible(drums);
    // The box's selection is known only while its text matches the item's, so
    // the page is read before items 4 and 6 take this mode's names, and selected
    // again afterwards so that the box and the header show the new name.
    const int page = pageBox.getSelectedId();
    pageBox.changeItemText(4, drums ? "Tone / noise / drive" : "Filter / drive");
    pageBox.changeItemText(6, drums ? "Mix / choke" : "Motion / mix");
    pageBox.setSelectedId(page, juce::dontSendNotification);
    const juce::String header = juce::String::fromUTF8("LIVE CONTROLS \xc2\xb7 ") + pageBox.getText();
    headerLabel.setText(drums ? juce::String(soundLabPadNames()[static_cast<std::size_t>(selectedPad)]) + " / " + header
                              : header,
                        juce::dontSendNotification);
    // Controls keep the order of the processor's parameter list, and resized() fills the grid in
    // that order. Parameters that are not AudioParameterFloat are passed over.
    for (auto* parameter : processor.getParameters())
        if (auto* floating = dynamic_cast<juce::AudioParameterFloat*>(parameter))
            if (isSoundLabParameterOnPage(floating->getParameterID().toStdString(), drums, selectedPad, page)) {
                controls.push_back(std::make_unique<Control>(*floating));
                controlsComponent.addAndMakeVisible(*controls.back());
            }
    colourPads();
    // Called directly because the editor's own size has not changed, so JUCE would not call it.
    // The new controls have no bounds yet, and a change to or from Drums moves the header and the
    // viewport.
    resized();
    // These controls did not exist when followTheme last coloured the tree, and it does nothing
    // until the theme changes again.
    applyThemeToComponentTree(controlsComponent);
}

void SoundLabEditor::colourPads()
{
    for (int i = 0; i < 16; ++i) {
        auto& pad = padButtons[static_cast<std::size_t>(i)];
        const bool selected = i == selectedPad;
        pad.getProperties().set("velmora.selected", selected);
        pad.setColour(juce::TextButton::buttonColourId, palette(selected ? 8 : 3));
        pad.setColour(juce::TextButton::textColourOffId, palette(selected ? 9 : 5));
    }
}

// Stores the outgoing patch under the mode it really has, then applies the patch remembered for
// the chosen mode. A mode not visited yet gets factory patch 2 * m, so Bass (m = 2) starts with
// factory index 4.
void SoundLabEditor::modeChanged()
{
    if (processor.padOutputsConnected()) {
        modeBox.setSelectedId(1, juce::dontSendNotification);
        statusLabel.setText("This shared kit stays in Drum mode while its pad tracks are connected.",
                            juce::dontSendNotification);
        return;
    }
    // Releases the held notes while the patch that started them is still in place.
    stopAudition();
    const auto current = patch();
    modePatches[static_cast<std::size_t>(modeOf(current))] = current;
    const int m = std::clamp(modeBox.getSelectedId() - 1, 0, 3);
    const auto& remembered = modePatches[static_cast<std::size_t>(m)];
    try {
        processor.applyPatch(remembered ? *remembered : makeSoundLabFactoryPatch(2 * m));
    } catch (const std::exception& error) {
        statusLabel.setText(juce::String::fromUTF8(error.what()), juce::dontSendNotification);
        // The box already shows the mode that was asked for; rebuilding sets it back to the mode
        // the processor reports.
        rebuildLiveControls();
        return;
    }
    // Clearing the selection makes the box show the patch name set on the next line.
    factoryBox.setSelectedId(0, juce::dontSendNotification);
    factoryBox.setTextWhenNothingSelected(patch().name);
    statusLabel.setText("Mode ready. Shape the sound with the live controls or choose a preset.",
                        juce::dontSendNotification);
    rebuildLiveControls();
}

// Applies the chosen factory patch, which may belong to another mode; the rebuild at the end then
// moves the mode box and the controls along with it.
void SoundLabEditor::factoryChanged()
{
    const int n = factoryBox.getSelectedId();
    if (n < 1)
        return;
    // Ids 1 and 2 are the drum kits, the only factory sounds allowed while pad tracks are
    // connected. refreshDrumLock greys out the others, but only on its next tick, so the choice is
    // checked here as well.
    if (processor.padOutputsConnected() && n > 2) {
        factoryBox.setSelectedId(0, juce::dontSendNotification);
        statusLabel.setText("Choose a drum kit preset while separate pad tracks are connected.",
                            juce::dontSendNotification);
        return;
    }
    stopAudition();
    try {
        processor.applyPatch(makeSoundLabFactoryPatch(n - 1));
    } catch (const std::exception& error) {
        factoryBox.setSelectedId(0, juce::dontSendNotification);
        statusLabel.setText(juce::String::fromUTF8(error.what()), juce::dontSendNotification);
        return;
    }
    statusLabel.setText("Factory patch loaded. All parameters remain editable.", juce::dontSendNotification);
    rebuildLiveControls();
}

// JUCE reports hover changes here too, so only the step into and out of buttonDown counts. The
// note is remembered in auditionNote, and the release goes to that same note even if the patch's
// root or the selected pad changed during the hold.
void SoundLabEditor::auditionStateChanged()
{
    if (auditionButton.getState() == juce::Button::buttonDown) {
        if (auditionNote >= 0)
            return; // already held
        // Drums play the selected pad, so pad 3 gives note 39. The other modes play the patch's
        // root, which must be present: at() throws when it is missing.
        const auto current = patch();
        auditionNote = modeOf(current) == soundLabModeDrums ? selectedPad + firstPadNote
                                                            : static_cast<int>(current.parameters.at("root"));
        processor.setAudition(auditionNote, true);
    } else if (auditionNote >= 0) {
        processor.setAudition(auditionNote, false);
        auditionNote = -1;
    }
}

// Selects the pad on its first press and sounds it for as long as it is down. The rebuild replaces
// only the live controls, not the pad buttons, so it may run inside a pad's own callback. It comes
// before the note so that the controls already belong to the pad being heard.
void SoundLabEditor::padStateChanged(int pad)
{
    const bool pressed = padButtons[static_cast<std::size_t>(pad)].getState() == juce::Button::buttonDown;
    if (pressed && pad != selectedPad) {
        selectedPad = pad;
        rebuildLiveControls();
    }
    processor.setAudition(firstPadNote + pad, pressed);
}

// Pad presses are not recorded in auditionNote, so all sixteen pad notes are released as well as
// the remembered one. It may be called when nothing sounds.
void SoundLabEditor::stopAudition()
{
    if (auditionNote >= 0) {
        processor.setAudition(auditionNote, false);
        auditionNote = -1;
    }
    for (int note = firstPadNote; note < firstPadNote + 16; ++note)
        processor.setAudition(note, false);
}

// Polled on each tick, since pad tracks can be connected or removed while the editor is open. Ids
// 3 to 8 are the factory sounds outside Drums.
void SoundLabEditor::refreshDrumLock()
{
    const bool locked = processor.padOutputsConnected();
    modeBox.setEnabled(!locked);
    for (int id = 3; id <= 8; ++id)
        factoryBox.setItemEnabled(id, !locked);
    modeBox.setTooltip(locked ? "Drum mode is locked while this shared kit feeds separate pad tracks."
                              : "Choose Drums, 808, Bass or Synth.");
}

void SoundLabEditor::timerCallback()
{
    followTheme();
    refreshDrumLock();
    for (auto& control : controls)
        control->refresh();
    const auto current = patch();
    factoryBox.setTextWhenNothingSelected(current.name);
    // Catches a mode set from outside this editor. Rebuilding only on a change matters: doing it
    // on each tick would destroy a control while the user drags it.
    if (modeOf(current) != shownMode)
        rebuildLiveControls();
    pitchLabel.setText(soundLabPitchReadout(current, selectedPad, processor.lastPlayedNote()),
                       juce::dontSendNotification);
}

// Returns at once unless the theme changed since themeWatch last saw it, which keeps the ten calls
// a second cheap. The specific colours for names, pads and labels are set after the pass over the
// whole tree, so they have the last word.
void SoundLabEditor::followTheme()
{
    if (!themeChangedSince(themeWatch))
        return;
    applyThemeColours(lookAndFeel);
    applyThemeToComponentTree(*this);
    for (auto& control : controls)
        const_cast<juce::Label&>(control->nameLabel()).setColour(juce::Label::textColourId, palette(5));
    colourPads();
    for (auto* label : {&subtitleLabel, &statusLabel, &modeCaption, &factoryCaption, &headerLabel})
        label->setColour(juce::Label::textColourId, palette(6));
    pitchLabel.setColour(juce::Label::textColourId, palette(12));
    getProperties().set("velmora.appearanceRevision", static_cast<juce::int64>(themeWatch.seenRevision));
    repaint();
}

// Answers for a live control when the pointer is on it or on any component nested inside it.
// Anything else, including a null target, gets the general help with the current pitch readout.
StudioHoverHelp SoundLabEditor::hoverHelpFor(const juce::Component* target) const
{
    StudioHoverHelp answer;
    for (const auto& owned : controls) {
        auto& control = *owned;
        if (&control != target && !control.isParentOf(target))
            continue;
        answer.title = control.editedParameter().getName(100).toStdString();
        answer.description = "Edit the sounding patch. Type an exact value or double-click to reset.";
        answer.value =
            (control.showsChoices() ? control.choiceBox().getText()
                                    : control.valueSlider().getTextFromValue(control.valueSlider().getValue()))
                .toStdString();
        return answer;
    }
    answer.title = "Velmora Sound Lab";
    answer.description = generalHelp;
    answer.value = pitchLabel.getText().toStdString();
    return answer;
}

void SoundLabEditor::chooseSavePreset()
{
    // launchAsync returns at once, so the chooser is a member and stays alive until the dialog
    // ends. The editor may be closed before then, hence the SafePointer; a cancelled dialog
    // returns an empty File and saves nothing.
    chooser = std::make_unique<juce::FileChooser>(
        "Save Sound Lab preset",
        juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile("Sound Lab.vlmpreset"),
        "*.vlmpreset", true);
    chooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                             | juce::FileBrowserComponent::warnAboutOverwriting,
                         [safeThis = juce::Component::SafePointer<SoundLabEditor>(this)](const juce::FileChooser& c) {
                             if (safeThis != nullptr && c.getResult() != juce::File())
                                 safeThis->savePresetFile(c.getResult());
                         });
    takeTypingInOpenChooser(); // a preset name or path typed at once lands in the field
}

void SoundLabEditor::chooseLoadPreset()
{
    chooser = std::make_unique<juce::FileChooser>("Load Sound Lab preset",
                                                  juce::File::getSpecialLocation(juce::File::userDocumentsDirectory),
                                                  "*.vlmpreset", true);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [safeThis = juce::Component::SafePointer<SoundLabEditor>(this)](const juce::FileChooser& c) {
                             if (safeThis != nullptr && c.getResult() != juce::File())
                                 safeThis->loadPresetFile(c.getResult());
                         });
    takeTypingInOpenChooser(); // a preset name or path typed at once lands in the field
}

// The std::runtime_error handler has to stand before the one for std::exception, its base class,
// or it would never be reached. It replaces the technical text with advice; other errors show
// their own message.
bool SoundLabEditor::savePresetFile(const juce::File& file)
{
    try {
        // The whole state, written to a sibling and moved over the file, so a
        // failed save leaves the chosen file as it was.
        saveBuiltinPresetFile(processor, file.getFullPathName().toStdString());
    } catch (const std::runtime_error&) {
        statusLabel.setText("Preset could not be saved. Choose a writable location.", juce::dontSendNotification);
        return false;
    } catch (const std::exception& error) {
        statusLabel.setText(juce::String::fromUTF8(error.what()), juce::dontSendNotification);
        return false;
    }
    statusLabel.setText("Preset saved with its complete synthesis settings.", juce::dontSendNotification);
    return true;
}

bool SoundLabEditor::loadPresetFile(const juce::File& file)
{
    try {
        juce::MemoryBlock bytes;
        const auto size = file.getSize();
        // The size is checked before anything is read, so a huge file is not pulled into memory,
        // and the limit keeps the later cast to int in range. Comparing the bytes read with the
        // first size rejects a file that changed in between.
        if (!file.existsAsFile() || size < 0 || static_cast<std::uintmax_t>(size) > presetFileLimit
            || !file.loadFileAsData(bytes) || static_cast<juce::int64>(bytes.getSize()) != size)
            throw std::runtime_error("Preset cannot be read.");
        // Comes after the file has been read, so an unreadable file leaves a held audition
        // sounding.
        stopAudition();
        processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        factoryBox.setSelectedId(0, juce::dontSendNotification);
        factoryBox.setTextWhenNothingSelected(patch().name);
        rebuildLiveControls();
        statusLabel.setText("Sound Lab preset restored.", juce::dontSendNotification);
        return true;
    } catch (const std::exception& error) {
        statusLabel.setText(juce::String::fromUTF8(error.what()), juce::dontSendNotification);
        return false;
    }
}

// The fills overlap on purpose: the 72-pixel title bar is drawn over the 158-pixel header band.
// These heights match resized(), where the pitch line ends at 154 and the status line starts at h
// - 64, so change them together.
void SoundLabEditor::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.fillAll(palette(0));
    g.setColour(palette(1));
    g.fillRect(0, 0, w, 158);
    g.fillRect(0, h - 64, w, 64);
    g.setColour(palette(2));
    g.fillRect(0, 0, w, 72);
    g.setColour(palette(8));
    g.fillRoundedRectangle(18.0f, 20.0f, 4.0f, 36.0f, 2.0f);
    g.setColour(palette(isHighContrastTheme() ? 4 : 20));
    for (const int y : {72, 158, h - 64})
        g.drawHorizontalLine(y, 0.0f, static_cast<float>(w));
}

void SoundLabEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int c = w - 36;
    titleLabel.setBounds(30, 14, w - 320, 33);
    subtitleLabel.setBounds(30, 48, w - 60, 21);
    saveButton.setBounds(w - 270, 18, 120, 30);
    loadButton.setBounds(w - 140, 18, 122, 30);
    modeCaption.setBounds(18, 78, 200, 19);
    modeBox.setBounds(18, 99, 205, 30);
    factoryCaption.setBounds(239, 78, 300, 19);
    factoryBox.setBounds(239, 99, 300, 30);
    auditionButton.setBounds(w - 168, 99, 150, 30);
    pitchLabel.setBounds(18, 130, c, 24);
    // Two rows of eight. At a width of 1100, c is 1064 and a cell is 133 wide, so pad 9 sits at x
    // = 151, y = 209 and is 128 wide.
    for (int i = 0; i < 16; ++i)
        padButtons[static_cast<std::size_t>(i)].setBounds((c / 8) * (i % 8) + 18, 174 + 35 * (i / 8), c / 8 - 5, 30);
    // The second pad row ends at 239, so Drums starts the header at 250; without pads it moves up
    // into their place.
    const int top = shownMode == soundLabModeDrums ? 250 : 174;
    headerLabel.setBounds(18, top, w - 328, 30);
    pageBox.setBounds(w - 298, top, 280, 30);
    // The viewport ends at h - 72, eight pixels above the status line, unless the 80-pixel minimum
    // applies.
    viewport.setBounds(15, top + 36, w - 30, std::max(h - top - 108, 80));
    statusLabel.setBounds(18, h - 64, c, 56);

    // Leaves room for the vertical scroll bar.
    const int width = viewport.getWidth() - 18;
    const int columns = columnCount();
    const int columnWidth = width / columns;
    const int count = static_cast<int>(controls.size());
    for (int i = 0; i < count; ++i)
        controls[static_cast<std::size_t>(i)]->setBounds(columnWidth * (i % columns), 92 * (i / columns),
                                                         columnWidth - 8, 86);
    // Rounds the row count up: 13 controls in four columns give (13 + 3) / 4 = 4 rows, 368 pixels
    // high. With no controls the height is 0.
    controlsComponent.setSize(std::max(width, 0), 92 * ((count + columns - 1) / columns));
}

} // namespace velmora
