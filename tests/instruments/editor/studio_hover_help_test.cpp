/*
 * Opens editors on stock and built-in processors and compares what hoverHelpFor returns for a
 * component with the expected title, value and description. Each test finds its target by button
 * text, component name or parameter ID, then passes it straight to hoverHelpFor, so no mouse
 * movement is simulated. Tooltips, help texts and value texts are mostly read from the live
 * objects, while the added hints and fixed labels are spelled out. In each test the processor is
 * declared before its editor, so the editor is destroyed first.
 */
#include "instruments/editor/studio_editor.h"

#include "instruments/builtin_instrument_processor.h"
#include "instruments/editor/parameter_vocabulary.h"
#include "instruments/editor/studio_editor_control.h"
#include "instruments/stock_processor.h"
#include "tests/instruments/editor/editor_window_fixtures.h"
#include "tests/support/gui_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velmora {
namespace {

// The description expected when the hover target is the editor itself rather than one of its
// parts.
const std::string generalHelp = "Hover a parameter for its purpose and exact current value. Changes edit the sounding "
                                "processor; save your project to retain the active sound.";

using tests::setPlain;

// Looks only at direct children and returns the first match. A missing button throws with its
// text, so the test fails by name instead of dereferencing null.
juce::TextButton& buttonWithText(juce::Component& editor, const juce::String& text)
{
    for (auto* component : editor.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(component);
            button != nullptr && button->getButtonText() == text)
            return *button;
    throw std::runtime_error("no button " + text.toStdString());
}

// Matches the component name, not any visible text. Callers that need the concrete type cast the
// result, as the viewport case does.
juce::Component& childNamed(juce::Component& editor, const juce::String& name)
{
    for (auto* component : editor.getChildren())
        if (component->getName() == name)
            return *component;
    throw std::runtime_error("no component " + name.toStdString());
}

// Goes through parameterControls() and compares parameter IDs such as "wave1", which differ from
// the titles shown in the hover help.
StudioEditor::Control& controlFor(StudioEditor& editor, const juce::String& id)
{
    for (const auto& control : editor.parameterControls())
        if (control->editedParameter().getParameterID() == id)
            return *control;
    throw std::runtime_error("no control " + id.toStdString());
}

class StudioHoverHelpTest : public ::testing::Test {
protected:
    std::unique_ptr<StudioEditor> open(juce::AudioProcessor& processor) { return tests::openStudioEditor(processor); }

    // A fixture member is built before the test body and destroyed after it, so the GUI session
    // outlives the processors and editors that the tests hold as locals.
    tests::GuiSession gui;
};

TEST_F(StudioHoverHelpTest, InactiveKnobExplainsItselfAndKeepsItsValue)
{
    StockProcessor compressor("compressor");
    auto editor = open(compressor);
    setPlain(compressor, "character", 0.0f); // Classic: the wet mix has no effect
    // Runs after the parameter change so the controls take up the new engine before the help is
    // asked for.
    editor->syncFromProcessor();
    auto& mix = controlFor(*editor, "mix");
    // Asks through the inner slider, while the later check passes the control itself; both must
    // lead to the help of the same parameter.
    const auto answer = editor->hoverHelpFor(&mix.knobSlider());
    EXPECT_EQ(answer.title, "Wet mix");
    // The order matters: parameter help first, then the reason for being inactive, then the drag
    // hint.
    EXPECT_EQ(answer.description,
              parameterHelpText("compressor", "mix")
                  + " Currently inactive: Studio engine only. Its saved value is retained. Drag to adjust; "
                    "double-click resets; type an exact value.");
    // The test never sets the mix, so 1.0 is the value a new compressor starts with, and being
    // inactive must not alter what is shown.
    EXPECT_EQ(answer.value, mix.valueText(1.0).toStdString());
    EXPECT_EQ(answer.detail, "");
    EXPECT_EQ(answer.firstNumber, 0);
    EXPECT_EQ(answer.secondNumber, 0);

    // Active again: only the drag hint follows the help text.
    setPlain(compressor, "character", 1.0f);
    editor->syncFromProcessor();
    EXPECT_EQ(editor->hoverHelpFor(&mix).description,
              parameterHelpText("compressor", "mix") + " Drag to adjust; double-click resets; type an exact value.");
}

TEST_F(StudioHoverHelpTest, PadsGiveTheirNoteAndMarkTheSelectedOne)
{
    BuiltinInstrumentProcessor drums("drumsynth");
    auto editor = open(drums);
    // The button text holds both note and name, and the help splits them: "37  Rim" gives the
    // title "Rim" and the value "MIDI 37". Kick carries the selected mark although nothing was
    // clicked, so it is the selection of a newly opened editor.
    struct Case {
        const char* text;
        std::string title;
        std::string value;
    } cases[]{
        {"36  Kick", "Kick", "MIDI 36 \xc2\xb7 Selected"},
        {"37  Rim", "Rim", "MIDI 37"},
        {"51  Ride", "Ride", "MIDI 51"},
    };
    for (const auto& c : cases) {
        auto& pad = buttonWithText(*editor, c.text);
        const auto answer = editor->hoverHelpFor(&pad);
        EXPECT_EQ(answer.title, c.title);
        EXPECT_EQ(answer.value, c.value);
        EXPECT_EQ(answer.description, pad.getTooltip().toStdString());
    }
    // Every slider that is a direct child of the editor has to answer as the instrument output.
    // The expected value uses the slider's own text conversion, so the help must format the number
    // as the slider does.
    for (auto* component : editor->getChildren())
        if (auto* slider = dynamic_cast<juce::Slider*>(component)) {
            const auto output = editor->hoverHelpFor(slider);
            EXPECT_EQ(output.title, "Instrument output");
            EXPECT_EQ(output.value, slider->getTextFromValue(slider->getValue()).toStdString());
        }
}

TEST_F(StudioHoverHelpTest, EmptyPartsAndEachHeaderComponentAnswerInTurn)
{
    StockProcessor compressor("compressor");
    auto editor = open(compressor);
    editor->syncFromProcessor();
    // The editor and the scrollable parameter area expect the same answer, the processor name,
    // because empty space has no help of its own. The scroll bar inside that area still answers
    // for itself.
    struct Case {
        juce::Component* target;
        std::string title;
        std::string value;
    } cases[]{
        {editor.get(), compressor.getName().toStdString(), "Stock processor editor"},
        {&childNamed(*editor, "Factory presets"), "Factory presets", ""},
        {&childNamed(*editor, "Sound engine"), "Sound engine", "Studio engine"},
        {&childNamed(*editor, "Previous factory preset"), "Previous preset", ""},
        {&childNamed(*editor, "Next factory preset"), "Next preset", ""},
        {&buttonWithText(*editor, "A / B: A"), "A / B: A", "A active"},
        {&buttonWithText(*editor, "Initialize"), "Initialize", ""},
        {&buttonWithText(*editor, "Save preset"), "Save preset", ""},
        {&buttonWithText(*editor, "Load preset"), "Load preset", ""},
        {&childNamed(*editor, "Scrollable instrument and effect parameters"), compressor.getName().toStdString(),
         "Stock processor editor"},
        {&dynamic_cast<juce::Viewport&>(childNamed(*editor, "Scrollable instrument and effect parameters"))
              .getVerticalScrollBar(),
         "Parameter scroll", "Vertical view"},
        {const_cast<StudioReductionMeter*>(&editor->reductionMeter()), "Gain reduction", "0.0 dB"},
        {&controlFor(*editor, "ratio"), "Ratio", controlFor(*editor, "ratio").valueText(4.0).toStdString()},
    };
    // The target's name is added to each failure message, since all cases share the same two
    // checks.
    for (const auto& c : cases) {
        const auto answer = editor->hoverHelpFor(c.target);
        EXPECT_EQ(answer.title, c.title) << c.target->getName();
        EXPECT_EQ(answer.value, c.value) << c.target->getName();
    }
    EXPECT_EQ(editor->hoverHelpFor(editor.get()).description, generalHelp);
    const auto initialize = editor->hoverHelpFor(&buttonWithText(*editor, "Initialize"));
    EXPECT_EQ(initialize.description, buttonWithText(*editor, "Initialize").getTooltip().toStdString());

    StockProcessor limiter("limiter");
    auto limiterEditor = open(limiter);
    // With no linked gain but a callback supplied, the setup cell offers to add an input boost,
    // and that offer is what the hover help has to describe. The callback is empty because the
    // button is never clicked.
    limiterEditor->setLinkedInputGain(nullptr, [] {});
    auto& setup = limiterEditor->inputGainSetupCell();
    const auto offer = limiterEditor->hoverHelpFor(&setup.addButton);
    EXPECT_EQ(offer.title, "Limiter input gain");
    EXPECT_EQ(offer.value, "Add a separate input boost");
    EXPECT_EQ(offer.description, setup.addButton.getTooltip().toStdString());
}

TEST_F(StudioHoverHelpTest, AChoiceBeyondItsLastItemShowsTheLastItem)
{
    BuiltinInstrumentProcessor poly("polysynth");
    auto editor = open(poly);
    auto& wave = controlFor(*editor, "wave1");
    ASSERT_TRUE(wave.isChoice());
    auto& box = wave.choiceBox();
    juce::StringArray texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add(box.getItemText(i));
    // One item is removed below and the second to last is then expected, so a shorter list would
    // leave too little to tell the items apart.
    ASSERT_GE(texts.size(), 3);
    // Keep all but the last item, so the stored last value lies beyond the list.
    box.clear(juce::dontSendNotification);
    // Item IDs start at 1 because a JUCE combo box reserves 0 for no selection.
    for (int i = 0; i + 1 < texts.size(); ++i)
        box.addItem(texts[i], i + 1);
    // With four items, the stored value 3 means index 3, but the shortened list ends at index 2.
    // The help must fall back to that last remaining item, which is texts[4 - 2].
    setPlain(poly, "wave1", 3.0f);
    const auto answer = editor->hoverHelpFor(&box);
    EXPECT_EQ(answer.value, texts[texts.size() - 2].toStdString());
    EXPECT_EQ(answer.title, "Oscillator 1 (sine/saw/pulse/triangle)");
    // Choices end with their own hint instead of the drag hint used for knobs. Only the ending is
    // compared, so the parameter help before it may vary.
    EXPECT_TRUE(juce::String(answer.description).endsWith(" Choose a named value."));
}

} // namespace
} // namespace velmora
