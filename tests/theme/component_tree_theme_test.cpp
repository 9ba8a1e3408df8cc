// Re-colouring existing components when the theme changes: the editable text parts of
// a tree, the remembered palette colours, and the dialog look-and-feel.

#include <gtest/gtest.h>

#include "tests/support/gui_session.h"
#include "theme/theme_state.h"

namespace velmora {
namespace {

// The palette entry with its alpha byte filled, so that it can be compared with what findColour
// returns.
juce::Colour opaque(std::size_t index)
{
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

// One tree holds each kind of component the walk treats differently. After a single call on the
// root, the test checks both the parts that must be coloured and those that must be left alone.
TEST(ThemeHelpers, ComponentTreeColoursOnlyEditableText)
{
    // Declared first, so it is destroyed after all the components below.
    tests::GuiSession gui;
    setThemeMode(ThemeMode::light);
    juce::Component root;
    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    juce::ComboBox box;
    juce::TextEditor editor;
    juce::Label plain;
    juce::TextEditor insidePlain; // a label's children are still visited
    root.addAndMakeVisible(slider);
    root.addAndMakeVisible(box);
    root.addAndMakeVisible(editor);
    root.addAndMakeVisible(plain);
    plain.addAndMakeVisible(insidePlain);
    editor.setText("typed");
    editor.applyColourToAllText(juce::Colours::red);
    // Sliders and combo boxes make their text label themselves and keep it as a child, so it is
    // found as the first direct child that is a label.
    const auto valueBox = [](juce::Component& parent) -> juce::Label* {
        for (auto* child : parent.getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                return label;
        return nullptr;
    };
    juce::Label* sliderBox = valueBox(slider);
    juce::Label* boxText = valueBox(box);
    // An ASSERT ends the test here, before a null label could reach the table and be dereferenced.
    ASSERT_NE(sliderBox, nullptr);
    ASSERT_NE(boxText, nullptr);

    applyThemeToComponentTree(root);

    // The two inner labels differ on purpose: the slider's gets a background and an outline of its
    // own, while the combo box's gets juce::Colour(), which is transparent, so the box behind it
    // shows through.
    struct Case {
        const char* name;
        juce::Component* component;
        int colourId;
        juce::Colour expected;
    } cases[]{
        {"slider value text", sliderBox, juce::Label::textColourId, opaque(5)},
        {"slider value background", sliderBox, juce::Label::backgroundColourId, opaque(3)},
        {"slider value outline", sliderBox, juce::Label::outlineColourId, opaque(4)},
        {"slider value editor highlight", sliderBox, juce::TextEditor::highlightColourId, opaque(10)},
        {"combo text", boxText, juce::Label::textColourId, opaque(5)},
        {"combo background", boxText, juce::Label::backgroundColourId, juce::Colour()},
        {"combo outline", boxText, juce::Label::outlineColourId, juce::Colour()},
        {"combo editor background", boxText, juce::TextEditor::backgroundColourId, opaque(3)},
        {"editor text", &editor, juce::TextEditor::textColourId, opaque(5)},
        {"editor background", &editor, juce::TextEditor::backgroundColourId, opaque(3)},
        {"editor outline", &editor, juce::TextEditor::outlineColourId, opaque(4)},
        {"editor highlight", &editor, juce::TextEditor::highlightColourId, opaque(10)},
        {"editor highlighted text", &editor, juce::TextEditor::highlightedTextColourId, opaque(5)},
        {"editor in a plain label", &insidePlain, juce::TextEditor::backgroundColourId, opaque(3)},
    };
    // Both checks are needed: findColour falls back to the look-and-feel, so a matching colour
    // alone would not prove that it was set on the component.
    for (const auto& c : cases) {
        EXPECT_TRUE(c.component->isColourSpecified(c.colourId)) << c.name;
        EXPECT_EQ(c.component->findColour(c.colourId), c.expected) << c.name;
    }
    // A label outside sliders and combo boxes keeps the look-and-feel's colours, and so
    // do the slider and combo box themselves.
    EXPECT_FALSE(plain.isColourSpecified(juce::Label::textColourId));
    EXPECT_FALSE(slider.isColourSpecified(juce::Slider::thumbColourId));
    EXPECT_FALSE(box.isColourSpecified(juce::ComboBox::backgroundColourId));
    // The theme mode outlives this test's objects, so the dark one is put back for whatever runs
    // next.
    setThemeMode(ThemeMode::dark);
}

// A component remembers a palette index in a property named after the colour id. An index with no
// palette entry must leave the colour set by hand, in either theme.
TEST(ThemeHelpers, RememberedColoursOutsideThePaletteChangeNothing)
{
    tests::GuiSession gui;
    setThemeMode(ThemeMode::dark);
    juce::Label label;
    juce::TextEditor field;
    label.setColour(juce::Label::textColourId, juce::Colours::orange);
    // 26 is past the end of the palette and -1 before its start, so the two labels' properties try
    // both limits.
    label.getProperties().set("velmora.colour." + juce::String(juce::Label::textColourId), 26);
    label.setColour(juce::Label::backgroundColourId, juce::Colours::purple);
    label.getProperties().set("velmora.colour." + juce::String(juce::Label::backgroundColourId), -1);
    // The field remembers only its placeholder. Nothing here sets the text shown when empty
    // directly, so finding it below proves that applyThemeProperties did.
    field.getProperties().set("velmora.placeholder", "Seconds");
    // Starting from dark, each turn of the loop is a real change of theme, there and back.
    for (const auto mode : {ThemeMode::light, ThemeMode::dark}) {
        setThemeMode(mode);
        applyThemeProperties(label);
        applyThemeProperties(field);
        EXPECT_EQ(label.findColour(juce::Label::textColourId), juce::Colours::orange);
        EXPECT_EQ(label.findColour(juce::Label::backgroundColourId), juce::Colours::purple);
        EXPECT_EQ(field.getTextToShowWhenEmpty(), "Seconds");
    }
}

TEST(ThemeHelpers, DialogLookAndFeelHidesLabelOutlines)
{
    tests::GuiSession gui;
    setThemeMode(ThemeMode::light);
    // A stock look-and-feel, so the palette colours found below can only come from the call on the
    // next line.
    juce::LookAndFeel_V4 look;
    applyThemeToDialogLookAndFeel(look);
    // Transparent, so a dialog's labels draw no visible outline.
    EXPECT_EQ(look.findColour(juce::Label::outlineColourId), juce::Colour());
    EXPECT_EQ(look.findColour(juce::ListBox::backgroundColourId), opaque(0));
    EXPECT_EQ(look.findColour(juce::AlertWindow::backgroundColourId), opaque(1));
    EXPECT_EQ(look.findColour(juce::AlertWindow::textColourId), opaque(5));
    setThemeMode(ThemeMode::dark);
}

} // namespace
} // namespace velmora
