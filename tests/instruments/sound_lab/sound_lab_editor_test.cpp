/*
 * Drives a live Sound Lab editor window and checks what the user sees against the state of the
 * processor behind it. The fixture opens the editor on a real desktop window, so button presses
 * and slider drags enter through the window's peer, while combo boxes are set directly with
 * synchronous notification. Results are read back from the processor's current patch, its engine's
 * audition requests, the status and header texts and the list of live controls. Timer work is run
 * by calling the editor's timer callback by hand, so no test waits on a clock. The combo box ids
 * count from 1, one above the mode or factory index they stand for.
 */
#include "instruments/sound_lab/sound_lab_editor.h"

#include "instruments/sound_lab/sound_lab_engine.h"
#include "instruments/sound_lab/sound_lab_live_control.h"
#include "instruments/sound_lab/sound_lab_processor.h"
#include "instruments/builtin_instrument_processor.h"
#include "tests/support/gui_session.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

namespace velmora {
namespace {

// Looks at direct children only, so a component nested inside another child is not found. The type
// and the name must both match, and the first match wins.
template <typename Type>
Type& childNamed(juce::Component& editor, const juce::String& name)
{
    for (auto* component : editor.getChildren())
        if (auto* typed = dynamic_cast<Type*>(component); typed != nullptr && component->getName() == name)
            return *typed;
    // The function returns a reference and has no null to give back. Throwing makes a renamed or
    // missing component fail the test with its name in the message.
    throw std::runtime_error("no component " + name.toStdString());
}

// Matches the visible caption, not the component name, for buttons such as the audition button
// that the tests know by their text.
juce::TextButton& buttonWithText(juce::Component& editor, const juce::String& text)
{
    for (auto* component : editor.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(component);
            button != nullptr && button->getButtonText() == text)
            return *button;
    throw std::runtime_error("no button " + text.toStdString());
}

// Reads through a patch taken from the processor, so it shows what would be saved and not what a
// slider displays. An id missing from the patch throws out of at().
float value(const AISynthProcessor& processor, const std::string& id)
{
    return processor.currentPatch().parameters.at(id);
}

// Changes a parameter the way a host would, in its own units: cutoff 777 means 777 Hz, converted
// to the 0 to 1 range that setValueNotifyingHost expects. An id that matches no float parameter
// changes nothing, so a misspelt id only shows up in the checks that follow.
void setPlain(juce::AudioProcessor& processor, const juce::String& id, float plain)
{
    for (auto* parameter : processor.getParameters())
        if (auto* floating = dynamic_cast<juce::AudioParameterFloat*>(parameter))
            if (floating->getParameterID() == id)
                floating->setValueNotifyingHost(floating->convertTo0to1(plain));
}

// Holds one processor and one open editor per test. Since gtest builds a new fixture for each
// test, the mode, selected pad and remembered sounds do not carry over from one test to the next.
class SoundLabEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // createEditor hands over a raw pointer that the caller owns. If the editor were of
        // another type the cast would give null, and the assertion below would stop the test
        // before its body runs.
        editor.reset(dynamic_cast<SoundLabEditor*>(processor.createEditor()));
        ASSERT_NE(editor, nullptr);
        // Puts the editor in a window of its own, which gives it the peer that press() and the
        // drag test send mouse events to. Without this getPeer() would return null.
        editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible(true);
    }
    // The editor goes while its processor still exists. A test may already have closed the editor
    // itself, and resetting an empty pointer does nothing.
    void TearDown() override { editor.reset(); }

    // Press or release through the window's own mouse entry point.
    void press(juce::Component& target, bool down)
    {
        // The peer belongs to the editor's window, so the middle of the target has to be expressed
        // in the editor's coordinates.
        const auto at = editor->getLocalPoint(&target, target.getLocalBounds().getCentre()).toFloat();
        auto mods = down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        // The pointer first arrives with no button down, then the second event carries the wanted
        // button state. For a release the first event already lets the button go, and the second
        // repeats that state. The shared clock only moves forward, so events from successive calls
        // stay in order.
        editor->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, {}, 0.0f, 0.0f,
                                            time += 500);
        editor->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                            down ? 1.0f : 0.0f, 0.0f, time += 5);
    }
    std::int32_t auditionRequest(int note)
    {
        // The array is indexed by MIDI note number, and the entry is read atomically because the
        // audio side uses it too. In these tests 1 means the note is being held and 0 means it has
        // been let go.
        return processor.engine().auditionRequest[static_cast<std::size_t>(note)].load();
    }
    void chooseMode(int item)
    {
        // Synchronous notification runs the editor's handler before this call returns, so a test
        // can check the result on its next line. Item ids are the patch's mode value plus one: 1
        // is drums, 2 is 808, 3 is bass and 4 is synth.
        childNamed<juce::ComboBox>(*editor, "Instrument mode").setSelectedId(item, juce::sendNotificationSync);
    }

    // Members are destroyed in reverse order, so the GUI session must be declared first to outlive
    // the processor and the editor.
    tests::GuiSession gui;
    AISynthProcessor processor;
    std::unique_ptr<SoundLabEditor> editor;
    // Event time in milliseconds, advanced by hand with each mouse event so that the gaps between
    // clicks do not depend on how fast the test runs.
    juce::int64 time = juce::Time::currentTimeMillis();
};

// Covers the opening size, the size limits worked out from the screen area, and the grid of live
// controls on either side of the width where a fourth column appears.
TEST_F(SoundLabEditorTest, OpensAtItsSizeAndRunsThreeColumnsBelow1050Pixels)
{
    EXPECT_EQ(editor->getWidth(), 1100);
    EXPECT_EQ(editor->getHeight(), 760);
    // A roomy screen gives the full 1100 by 760, and an unknown one gives 720 in height. On an 800
    // by 600 screen the height and its minimum both drop to 600, but the width stops at the
    // minimum of 920 even though that is wider than the screen.
    struct SizeCase {
        std::optional<juce::Rectangle<int>> area;
        int width, height, minimumHeight;
    } sizes[]{
        {juce::Rectangle<int>(0, 0, 1920, 1080), 1100, 760, 680},
        {std::nullopt, 1100, 720, 680},
        {juce::Rectangle<int>(0, 0, 800, 600), 920, 600, 600},
    };
    for (const auto& c : sizes) {
        const auto size = soundLabEditorSize(c.area);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        EXPECT_EQ(size.minimumWidth, 920);
        EXPECT_EQ(size.minimumHeight, c.minimumHeight);
        EXPECT_EQ(size.maximumWidth, 1440);
        EXPECT_EQ(size.maximumHeight, 1200);
    }

    struct ColumnCase {
        int width, columns;
    } widths[]{{1049, 3}, {1050, 4}, {1200, 4}, {920, 3}};
    // Page 7 lists the whole parameter set of the mode, which gives enough controls to fill a
    // second row in either layout.
    childNamed<juce::ComboBox>(*editor, "Live parameter group").setSelectedId(7, juce::sendNotificationSync);
    for (const auto& c : widths) {
        editor->setSize(c.width, 760);
        // The checks below read up to index 4, the first control of the second row when there are
        // four columns.
        ASSERT_GE(editor->liveControls().size(), 5u);
        // The grid divides what is left after 48 pixels come off the editor's width, in whole
        // pixels. At 1050 that leaves 1002, so columns start 250 apart and a control is 242 wide.
        // At 1049 it leaves 1001, giving three columns 333 apart and controls 325 wide.
        const int viewWidth = c.width - 30 - 18;
        EXPECT_EQ(editor->liveControls()[1]->getX(), viewWidth / c.columns) << c.width;
        // With n columns the control at index n is the first one of the second row, so its top
        // gives the row height.
        EXPECT_EQ(editor->liveControls()[static_cast<std::size_t>(c.columns)]->getY(), 92) << c.width;
        EXPECT_EQ(editor->liveControls()[0]->getWidth(), viewWidth / c.columns - 8);
    }
}

// Checks that a mode returns with the sound last heard in it, edits included, and that choosing a
// factory sound replaces it.
TEST_F(SoundLabEditorTest, ModesRememberTheirSoundAndFirstVisitsLoadTheFirstFactorySound)
{
    chooseMode(4); // Synth, first visit
    EXPECT_EQ(processor.currentPatch().name, makeSoundLabFactoryPatch(6).name);
    EXPECT_EQ(editor->statusText(), "Mode ready. Shape the sound with the live controls or choose a preset.");
    // An edit made after the factory sound loads. If the mode reloaded its factory sound on
    // return, the comparison with this patch below would fail.
    setPlain(processor, "cutoff", 777.0f);
    const auto synth = processor.currentPatch();

    chooseMode(3); // Bass
    EXPECT_EQ(value(processor, "mode"), 2.0f);
    // The first bass sound has its own cutoff of 850, so the synth's 777 must not have been
    // carried across.
    EXPECT_NE(value(processor, "cutoff"), synth.parameters.at("cutoff"));
    chooseMode(4); // Synth again: the sound that was playing
    EXPECT_EQ(processor.currentPatch().parameters, synth.parameters);
    EXPECT_EQ(processor.currentPatch().name, synth.name);
    // The bytes c2 b7 are a middle dot in UTF-8. They go through fromUTF8 because a plain char
    // pointer given to juce::String is expected to hold ASCII.
    EXPECT_TRUE(editor->headerText().startsWith(juce::String::fromUTF8("LIVE CONTROLS \xc2\xb7 ")));

    auto& factory = childNamed<juce::ComboBox>(*editor, "Factory sound");
    // Item 5 is factory index 4, because item ids start at 1. A combo box keeps id 0 for having
    // nothing selected.
    factory.setSelectedId(5, juce::sendNotificationSync);
    EXPECT_EQ(processor.currentPatch().name, makeSoundLabFactoryPatch(4).name);
    EXPECT_EQ(editor->statusText(), "Factory patch loaded. All parameters remain editable.");
}

// While pad tracks are fed from this kit, leaving drum mode would take their sound away, so both
// boxes must refuse it and say why.
TEST_F(SoundLabEditorTest, ConnectedPadTracksKeepTheKitInDrums)
{
    chooseMode(1);
    processor.setPadOutputsConnected(true);
    // Runs one refresh directly in place of waiting for the timer, before the state of the boxes
    // is checked.
    editor->timerCallback();
    auto& mode = childNamed<juce::ComboBox>(*editor, "Instrument mode");
    auto& factory = childNamed<juce::ComboBox>(*editor, "Factory sound");
    EXPECT_FALSE(mode.isEnabled());
    EXPECT_EQ(mode.getTooltip(), "Drum mode is locked while this shared kit feeds separate pad tracks.");
    // Items 1 and 2 are the two drum kits. Item 3 is the first 808 sound and item 8 the last synth
    // sound, so these checks cover both ends of the blocked range.
    EXPECT_TRUE(factory.isItemEnabled(2));
    EXPECT_FALSE(factory.isItemEnabled(3));
    EXPECT_FALSE(factory.isItemEnabled(8));

    // Setting the id from code works even on a disabled box. This reaches the handler's own
    // refusal, which must put the selection back to drums and leave the patch alone.
    chooseMode(2); // 808
    EXPECT_EQ(mode.getSelectedId(), 1);
    EXPECT_EQ(value(processor, "mode"), 0.0f);
    EXPECT_EQ(editor->statusText(), "This shared kit stays in Drum mode while its pad tracks are connected.");
    // A refused factory choice ends with nothing selected, so the box does not name a sound that
    // is not playing.
    factory.setSelectedId(4, juce::sendNotificationSync);
    EXPECT_EQ(factory.getSelectedId(), 0);
    EXPECT_EQ(editor->statusText(), "Choose a drum kit preset while separate pad tracks are connected.");
    EXPECT_EQ(value(processor, "mode"), 0.0f);
}

// A press on a pad does two things at once: it selects the pad for editing and holds its note.
TEST_F(SoundLabEditorTest, HeldPadSelectsAndSoundsUntilTheEditorCloses)
{
    chooseMode(1);
    // The component name carries the MIDI note while the caption is only the pad's name. Pads
    // start at note 36, so note 39 is pad index 3.
    auto& pad = childNamed<juce::TextButton>(*editor, juce::String::fromUTF8("Clap \xc2\xb7 MIDI 39"));
    ASSERT_TRUE(pad.isVisible());
    EXPECT_EQ(pad.getButtonText(), "Clap");
    press(pad, true);
    EXPECT_EQ(auditionRequest(39), 1);
    EXPECT_EQ(editor->selectedPadIndex(), 3);
    EXPECT_TRUE(editor->headerText().startsWith(juce::String::fromUTF8("Clap / LIVE CONTROLS \xc2\xb7 ")));
    // The live controls must have been rebuilt for the pressed pad. The output level is the one
    // shared parameter that may stand beside the pad's own.
    for (const auto& control : editor->liveControls()) {
        const auto id = control->editedParameter().getParameterID();
        EXPECT_TRUE(id == "output" || id.startsWith("pad3.")) << id;
    }
    EXPECT_TRUE(static_cast<bool>(pad.getProperties()["velmora.selected"]));
    // Closing while held releases it.
    editor.reset();
    // The pad reference died with the editor, so from here on only the processor may be read.
    EXPECT_EQ(auditionRequest(39), 0);
}

// The editor paints with the built-in editors' look: the selected pad carries the
// accent underline that look draws for a button marked "velmora.selected".
TEST_F(SoundLabEditorTest, TheSelectedPadIsUnderlinedInTheStudioLook)
{
    chooseMode(1);
    auto& selected = childNamed<juce::TextButton>(*editor, juce::String::fromUTF8("Kick \xc2\xb7 MIDI 36"));
    auto& other = childNamed<juce::TextButton>(*editor, juce::String::fromUTF8("Clap \xc2\xb7 MIDI 39"));
    ASSERT_TRUE(static_cast<bool>(selected.getProperties()["velmora.selected"]));
    // The palette value is combined with full opacity, because the pixel it is compared with is
    // read from an opaque part of the picture.
    const auto underline = juce::Colour(0xff000000u | themePaletteColour(9));
    // Draws the pad into an image at scale 1, so image and component pixels coincide, then samples
    // the middle of the width six pixels above the image's height, where the underline is
    // expected.
    const auto pixelUnder = [](juce::Component& pad) {
        const auto image = pad.createComponentSnapshot(pad.getLocalBounds(), true, 1.0f);
        return image.getPixelAt(image.getWidth() / 2, image.getHeight() - 6);
    };
    EXPECT_EQ(pixelUnder(selected), underline);
    // The unselected pad is the counter-check: it shows that the colour comes from the selection
    // and is not simply how a pad is filled at that spot.
    EXPECT_NE(pixelUnder(other), underline);
}

// In a tonal mode the button plays the patch's audition root, and the request lasts exactly as
// long as the mouse button is down.
TEST_F(SoundLabEditorTest, AuditionButtonHoldsTheRootOrTheSelectedPad)
{
    chooseMode(3); // Bass
    auto& audition = buttonWithText(*editor, "Hold: Audition");
    const int root = static_cast<int>(value(processor, "root"));
    press(audition, true);
    EXPECT_EQ(auditionRequest(root), 1);
    press(audition, false);
    EXPECT_EQ(auditionRequest(root), 0);
}

// Tries the page rule directly with its four inputs: parameter id, drum mode or not, selected pad
// and page.
TEST_F(SoundLabEditorTest, PagesShowTheirParameters)
{
    // Page 7 is the complete page, yet it leaves out "mode", which has a box of its own. In drum
    // mode a row must belong to the selected pad or be the output, and outside it pad rows are
    // hidden. The pair pad1 and pad12 makes sure that ids are not matched by a shared beginning.
    struct Case {
        const char* id;
        bool drums;
        int pad, page;
        bool shown;
    } cases[]{
        {"mode", false, 0, 7, false},      {"mode", true, 0, 7, false},       {"output", true, 5, 7, true},
        {"pad5.choke", true, 5, 6, true},  {"pad5.choke", true, 4, 7, false}, {"pad5.pan", true, 5, 1, false},
        {"pad12.type", true, 12, 2, true}, {"pad1.type", true, 12, 2, false}, {"cutoff", false, 0, 4, true},
        {"cutoff", true, 0, 7, false},     {"pad0.tone", false, 0, 7, false}, {"glide", false, 0, 3, true},
        {"width", false, 0, 6, true},      {"width", false, 0, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSoundLabParameterOnPage(c.id, c.drums, c.pad, c.page), c.shown) << c.id << " " << c.page;
    int drums = 0, bass = 0;
    for (const auto& spec : soundLabParameterSpecs()) {
        drums += isSoundLabParameterOnPage(spec.id, true, 5, 7) ? 1 : 0;
        bass += isSoundLabParameterOnPage(spec.id, false, 5, 7) ? 1 : 0;
    }
    // Fourteen is the selected pad's 13 rows plus the output. Twenty-six is the 27 global rows
    // without "mode".
    EXPECT_EQ(drums, 14);
    EXPECT_EQ(bass, 26);
}

// Sliders show their decimals and scale as their parameter asks: the skewed ones
// put the given value at the middle; "pitchDecay" and "filterDecay" end in
// "Decay", not "decay", and stay linear.
TEST_F(SoundLabEditorTest, SlidersScaleAndRoundByTheirParameter)
{
    struct Case {
        const char* id;
        double midPoint; // 0: linear
        int decimals;
    } cases[]{
        {"cutoff", 1000.0, 0}, {"filterEnv", 2000.0, 0}, {"attack", 0.05, 3},    {"release", 0.4, 3},
        {"decay", 0.5, 3},     {"pad3.decay", 0.5, 3},   {"pitchDecay", 0.0, 3}, {"filterDecay", 0.0, 3},
        {"fine", 0.0, 1},      {"drive", 0.0, 1},        {"root", 0.0, 0},       {"pad3.root", 0.0, 0},
    };
    for (const auto& c : cases) {
        juce::AudioParameterFloat* parameter = nullptr;
        for (auto* candidate : processor.getParameters())
            if (auto* floating = dynamic_cast<juce::AudioParameterFloat*>(candidate))
                if (floating->getParameterID() == c.id)
                    parameter = floating;
        ASSERT_NE(parameter, nullptr) << c.id;
        // A control can be built from a parameter alone, so the slider is checked without opening
        // the page it would appear on.
        SoundLabEditor::Control control(*parameter);
        auto& slider = control.valueSlider();
        // A linear slider has a skew factor of exactly 1. For a skewed one, half of the travel
        // must give the middle value. The tolerance is relative, because the skew is computed with
        // logarithms and powers: for cutoff it is 0.001 Hz.
        if (c.midPoint == 0.0)
            EXPECT_EQ(slider.getSkewFactor(), 1.0) << c.id;
        else
            EXPECT_NEAR(slider.proportionOfLengthToValue(0.5), c.midPoint, c.midPoint * 1e-6) << c.id;
        EXPECT_EQ(slider.getNumDecimalPlacesToDisplay(), c.decimals) << c.id;
    }
}

TEST_F(SoundLabEditorTest, HoverHelpNamesTheControlOrTheInstrument)
{
    chooseMode(1);
    childNamed<juce::ComboBox>(*editor, "Live parameter group").setSelectedId(7, juce::sendNotificationSync);
    // Stays null if the page does not offer the parameter, which the assertion after the loop
    // turns into a failure before the pointer is used.
    SoundLabEditor::Control* choke = nullptr;
    for (const auto& control : editor->liveControls())
        if (control->editedParameter().getParameterID() == "pad0.choke")
            choke = control.get();
    ASSERT_NE(choke, nullptr);
    ASSERT_TRUE(choke->showsChoices());
    // Choke runs from 0 to 8 in whole steps, which makes nine choices. An item's index equals its
    // value, so index 8 is group 8.
    EXPECT_EQ(choke->choiceBox().getNumItems(), 9);
    EXPECT_EQ(choke->choiceBox().getItemText(8), "Group 8");
    // The label drops the pad's name, since the header already shows which pad is selected. The
    // help title below gives it in full.
    EXPECT_EQ(choke->nameLabel().getText(), "choke");
    const auto answer = editor->hoverHelpFor(&choke->choiceBox());
    EXPECT_EQ(answer.title, "Kick choke");
    EXPECT_EQ(answer.description, "Edit the sounding patch. Type an exact value or double-click to reset.");
    EXPECT_EQ(answer.value, choke->choiceBox().getText().toStdString());
    // Asking about the editor itself, which is no parameter control, falls back to the help for
    // the whole instrument with the pitch readout as its value.
    const auto general = editor->hoverHelpFor(editor.get());
    EXPECT_EQ(general.title, "Velmora Sound Lab");
    EXPECT_EQ(general.value, editor->pitchReadoutText().toStdString());
}

// Pages 4 and 6 are named by the mode; a page open across a mode change keeps its
// controls and shows the new mode's name for it, in the box and in the header.
TEST_F(SoundLabEditorTest, APageOpenAcrossAModeChangeKeepsItsControlsAndTakesTheModesName)
{
    const auto dot = juce::String::fromUTF8(" \xc2\xb7 ");
    // The modes are combo box ids, as chooseMode takes them. The pairs cross between drums and a
    // tonal mode in both directions for each of the two pages whose name depends on the mode.
    struct Case {
        int fromMode, page, toMode;
        const char* pageName;
        std::size_t controlCount;
    } cases[]{
        {1, 4, 3, "Filter / drive", 5}, // cutoff, resonance, filterEnv, filterDecay, drive
        {3, 4, 1, "Tone / noise / drive", 3}, // the selected pad's tone, noise, drive
        {1, 6, 4, "Motion / mix", 4}, // output, width, lfoRate, lfoDepth
        {4, 6, 1, "Mix / choke", 4}, // output and the pad's gain, pan, choke
    };
    auto& pages = childNamed<juce::ComboBox>(*editor, "Live parameter group");
    for (const auto& c : cases) {
        chooseMode(c.fromMode);
        pages.setSelectedId(c.page, juce::sendNotificationSync);
        chooseMode(c.toMode);
        EXPECT_EQ(pages.getSelectedId(), c.page) << c.pageName;
        EXPECT_EQ(pages.getText(), juce::String(c.pageName));
        // Only the end of the header is compared, because in drum mode the selected pad's name
        // stands in front of it.
        EXPECT_TRUE(editor->headerText().endsWith("LIVE CONTROLS" + dot + c.pageName)) << editor->headerText();
        EXPECT_EQ(editor->liveControls().size(), c.controlCount) << c.pageName;
    }
}

// Saves an edited sound, loads it back from another mode, then tries four failures and checks that
// none of them disturbs the sound in use.
TEST_F(SoundLabEditorTest, PresetFilesRestoreTheWholeSoundAndReportFailures)
{
    tests::ScratchFolder folder;
    const juce::File file(juce::String((folder.path / "mine.vlmpreset").string()));
    chooseMode(4);
    setPlain(processor, "cutoff", 1234.0f);
    const auto saved = processor.currentPatch();
    ASSERT_TRUE(editor->savePresetFile(file));
    EXPECT_EQ(editor->statusText(), "Preset saved with its complete synthesis settings.");

    // Moving to drums first means the load has to bring back the mode as well as the values.
    chooseMode(1);
    ASSERT_TRUE(editor->loadPresetFile(file));
    EXPECT_EQ(editor->statusText(), "Sound Lab preset restored.");
    EXPECT_EQ(processor.currentPatch().parameters, saved.parameters);
    EXPECT_EQ(processor.currentPatch().name, saved.name);
    auto& factory = childNamed<juce::ComboBox>(*editor, "Factory sound");
    // A restored preset is not one of the factory items, so nothing is selected and its name
    // appears as the box's placeholder text.
    EXPECT_EQ(factory.getSelectedId(), 0);
    EXPECT_EQ(factory.getTextWhenNothingSelected(), juce::String(saved.name));

    // A drum synth preset, an oversized file, a folder that cannot take a file.
    BuiltinInstrumentProcessor drums("drumsynth");
    // Real state from another instrument, so the file is readable but holds the wrong kind of
    // sound. That earns a different message from a file that cannot be read.
    juce::MemoryBlock foreign;
    drums.getStateInformation(foreign);
    const auto foreignFile = folder.path / "drumsynth.vlmpreset";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the editor opens it. The same holds for the oversized file below.
    std::ofstream(foreignFile, std::ios::binary)
        .write(static_cast<const char*>(foreign.getData()), static_cast<std::streamsize>(foreign.getSize()));
    const auto big = folder.path / "big.vlmpreset";
    // One byte more than 1 MiB (1048576 bytes).
    std::ofstream(big, std::ios::binary) << std::string(1048577, 'x');
    struct Case {
        std::filesystem::path path;
        bool save;
        const char* status;
    } cases[]{
        {foreignFile, false, "This preset is not a Sound Lab patch."},
        {big, false, "Preset cannot be read."},
        {folder.path / "none.vlmpreset", false, "Preset cannot be read."},
        {folder.path / "no-folder" / "x.vlmpreset", true, "Preset could not be saved. Choose a writable location."},
    };
    for (const auto& c : cases) {
        const juce::File target(juce::String(c.path.string()));
        EXPECT_FALSE(c.save ? editor->savePresetFile(target) : editor->loadPresetFile(target));
        EXPECT_EQ(editor->statusText(), c.status);
        // The parameters must still be those of the preset restored earlier, so a failed load may
        // not apply part of a file.
        EXPECT_EQ(processor.currentPatch().parameters, saved.parameters);
    }
}

// Gesture and value events a host would see from the processor.
struct GestureLog : juce::AudioProcessorListener {
    // Listens from construction to destruction, so a log must not outlive the processor it
    // watches.
    explicit GestureLog(juce::AudioProcessor& watched) : processor(watched) { processor.addListener(this); }
    ~GestureLog() override { processor.removeListener(this); }
    // Keeps the kind of event but not the index or value, so the log shows order and grouping
    // only. Changes made with setPlain are recorded here too.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { events.push_back("value"); }
    // Required by the listener interface. Other processor changes are not part of a gesture and
    // are left out of the log.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { events.push_back("begin"); }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { events.push_back("end"); }
    juce::AudioProcessor& processor;
    std::vector<std::string> events;
};

TEST_F(SoundLabEditorTest, SliderEditsAreGesturesAndTheRefreshLeavesAHeldSliderAlone)
{
    chooseMode(3); // Bass, Quick controls
    SoundLabEditor::Control* cutoff = nullptr;
    for (const auto& control : editor->liveControls())
        if (control->editedParameter().getParameterID() == "cutoff")
            cutoff = control.get();
    ASSERT_NE(cutoff, nullptr);
    ASSERT_FALSE(cutoff->showsChoices());
    auto& slider = cutoff->valueSlider();
    EXPECT_EQ(slider.getNumDecimalPlacesToDisplay(), 0);

    GestureLog log(processor);
    // A change with no drag around it must still open and close a gesture of its own, or the host
    // would get a value outside of one.
    slider.setValue(2400.0, juce::sendNotificationSync); // as typing into the value box does
    EXPECT_EQ(log.events, (std::vector<std::string>{"begin", "value", "end"}));
    EXPECT_NEAR(value(processor, "cutoff"), 2400.0f, 0.5f);

    // A drag is one gesture, and the 10 Hz refresh does not move the held slider.
    log.events.clear();
    // Takes 90 pixels off the right before finding the centre, so the press lands left of the
    // slider's middle: a slider 250 wide is pressed at x 80.
    const auto centre =
        editor->getLocalPoint(&slider, slider.getLocalBounds().withWidth(slider.getWidth() - 90).getCentre()).toFloat();
    auto* peer = editor->getPeer();
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    const juce::ModifierKeys held(juce::ModifierKeys::leftButtonModifier);
    peer->handleMouseEvent(mouse, centre, {}, 0.0f, 0.0f, time += 500);
    peer->handleMouseEvent(mouse, centre, held, 1.0f, 0.0f, time += 5);
    peer->handleMouseEvent(mouse, centre.translated(30.0f, 0.0f), held, 1.0f, 0.0f, time += 5);
    // Read after the first movement, so it is the dragged value that must survive the refresh.
    const double shown = slider.getValue();
    // Moves the parameter from outside while the mouse is still down. A refresh that followed the
    // parameter would now pull the slider to 300.
    setPlain(processor, "cutoff", 300.0f);
    editor->timerCallback();
    EXPECT_EQ(slider.getValue(), shown);
    peer->handleMouseEvent(mouse, centre.translated(60.0f, 0.0f), held, 1.0f, 0.0f, time += 5);
    peer->handleMouseEvent(mouse, centre.translated(60.0f, 0.0f), {}, 0.0f, 0.0f, time += 5);
    // Only begins and ends are counted, because the number of values depends on the movements and
    // includes the outside change.
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "begin"), 1);
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "end"), 1);
    EXPECT_EQ(log.events.front(), "begin");
    EXPECT_EQ(log.events.back(), "end");

    // A double-click returns the default.
    peer->handleMouseEvent(mouse, centre, {}, 0.0f, 0.0f, time += 500);
    // Two quick press and release pairs on one spot, 20 ms between events, register as a
    // double-click.
    for (int i = 0; i < 2; ++i) {
        peer->handleMouseEvent(mouse, centre, held, 1.0f, 0.0f, time += 20);
        peer->handleMouseEvent(mouse, centre, {}, 0.0f, 0.0f, time += 20);
    }
    // Left at 0 if the id is not found, which is below the cutoff's minimum of 25 and would fail
    // the check. The table's default is 2400 while the bass sound loaded at the start has 850, so
    // the two resets cannot be confused.
    float defaultCutoff = 0.0f;
    for (const auto& spec : soundLabParameterSpecs())
        if (spec.id == "cutoff")
            defaultCutoff = spec.defaultValue;
    EXPECT_NEAR(value(processor, "cutoff"), defaultCutoff, 0.5f);
}

} // namespace
} // namespace velmora
