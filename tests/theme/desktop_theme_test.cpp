/*
 * Checks which fills, text colours, fonts and palette colours the desktop look-and-feel chooses,
 * and what its buttons look like once painted. The fixture puts the dark theme in force and then
 * builds the look-and-feel, so each test starts from the same state. Some tests ask buttonFill for
 * a style without drawing; others paint a button into an image and read its pixels. A button's
 * role travels in its component properties, such as "velmora.primary", so the tests set those and
 * compare what comes out with the palette or with exact colours.
 */
#include "theme/desktop_theme.h"
#include "theme/theme_state.h"

#include "tests/support/gui_session.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

juce::Colour palette(std::size_t index)
{
    return themeColour(index);
}

// The dark theme, set before the fixture's look-and-feel takes its colours.
struct DarkTheme {
    // The calls sit in a constructor so that they run while the fixture's members are being made.
    // In SetUp they would come too late, after `theme` had been built.
    DarkTheme()
    {
        setThemeMode(ThemeMode::dark);
        setSystemAppearance(true, false);
    }
};

class DesktopThemeTest : public ::testing::Test {
protected:
    // Paints a button's background and text as the framework would.
    juce::Image paint(juce::TextButton& button, bool highlighted = false, bool down = false)
    {
        // Set before the colour is looked up, since findColour falls back to the button's
        // look-and-feel. The button keeps pointing at `theme` afterwards, which holds because a
        // test's local buttons are destroyed before the fixture's members.
        button.setLookAndFeel(&theme);
        // The image starts cleared, so whatever the theme does not paint stays transparent. The
        // button must have its size by now.
        juce::Image image(juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g(image);
        const auto background = button.findColour(button.getToggleState() ? juce::TextButton::buttonOnColourId
                                                                          : juce::TextButton::buttonColourId);
        theme.drawButtonBackground(g, button, background, highlighted, down);
        theme.drawButtonText(g, button, highlighted, down);
        return image;
    }

    // The order matters: members are made from top to bottom and destroyed from bottom to top, so
    // the session is there before the look-and-feel and outlasts it.
    tests::GuiSession gui;
    DarkTheme dark;
    DesktopTheme theme;
};

// Compares pixel by pixel over the size of `a`, so callers pass two images of the same size.
bool sameImage(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// Each row sets a button's state and properties and gives the fill and flags that must follow.
// Read together, the rows fix which condition wins where several hold at once.
TEST_F(DesktopThemeTest, ButtonFillByRole)
{
    struct Case {
        const char* name;
        std::optional<std::size_t> backgroundIndex; // empty: the button's own colour 0xff2a7f62
        bool toggled, selected, primary, enabled;
        std::optional<int> onRole;
        bool flat, highlighted, down;
        juce::Colour fill;
        bool accented, isFlat;
    };
    // A fill that is not taken from the palette, standing for a button with a colour of its own.
    // Hovering and pressing only lighten or darken it.
    const auto own = juce::Colour(0xff2a7f62);
    // Pressed wins over hovered: with both set, a plain button moves from entry 3 to 18, not 17.
    // Disabled wins over both and over primary, leaving entry 3. Primary wins over flat, and a
    // role index outside the palette falls back to the accent, entry 8.
    const Case cases[]{
        {"plain", 3, false, false, false, true, {}, false, false, false, palette(3), false, false},
        {"plain hovered", 3, false, false, false, true, {}, false, true, false, palette(17), false, false},
        {"plain pressed", 3, false, false, false, true, {}, false, true, true, palette(18), false, false},
        {"plain disabled pressed", 3, false, false, false, false, {}, false, true, true, palette(3), false, false},
        {"toggled on", 8, true, false, false, true, {}, false, false, false, palette(8), true, false},
        {"selected by property", 3, false, true, false, true, {}, false, false, false, palette(8), true, false},
        {"primary hovered",
         3,
         false,
         false,
         true,
         true,
         {},
         false,
         true,
         false,
         adjustThemeColour(palette(8), 0.10f),
         true,
         false},
        {"primary pressed",
         3,
         false,
         false,
         true,
         true,
         {},
         false,
         true,
         true,
         adjustThemeColour(palette(8), -0.12f),
         true,
         false},
        {"primary with its own role", 3, false, false, true, true, 13, false, false, false, palette(13), true, false},
        {"role out of range", 3, false, false, true, true, 26, false, false, false, palette(8), true, false},
        {"primary but disabled", 3, false, false, true, false, {}, false, false, false, palette(3), false, false},
        {"flat", 3, false, false, false, true, {}, true, false, false, palette(3), false, true},
        {"flat but primary", 3, false, false, true, true, {}, true, false, false, palette(8), true, false},
        // A colour of its own never becomes accented, whatever the role.
        {"own colour selected and primary", {}, true, true, true, true, {}, false, false, false, own, false, false},
        {"own colour hovered",
         {},
         false,
         false,
         false,
         true,
         {},
         false,
         true,
         false,
         adjustThemeColour(own, 0.08f),
         false,
         false},
        {"own colour pressed",
         {},
         false,
         false,
         false,
         true,
         {},
         false,
         true,
         true,
         adjustThemeColour(own, -0.06f),
         false,
         false},
        {"own colour disabled", {}, false, false, false, false, {}, false, true, true, own, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        juce::TextButton button("Go");
        button.setToggleState(c.toggled, juce::dontSendNotification);
        button.getProperties().set("velmora.selected", c.selected);
        button.getProperties().set("velmora.primary", c.primary);
        button.getProperties().set("velmora.flat", c.flat);
        // The property is left unset when the row has no role, because every number from 0 up
        // could be read as a palette index.
        if (c.onRole)
            button.getProperties().set("velmora.onRole", *c.onRole);
        button.setEnabled(c.enabled);
        // The background is passed in as the framework would pass it, so the toggled row gives
        // entry 8 itself.
        const auto background = c.backgroundIndex ? palette(*c.backgroundIndex) : own;
        const auto style = DesktopTheme::buttonFill(button, background, c.highlighted, c.down);
        // Compared as text so that a failure prints the colours as hexadecimal digits.
        EXPECT_EQ(style.fill.toString(), c.fill.toString());
        EXPECT_EQ(style.accented, c.accented);
        EXPECT_EQ(style.flat, c.isFlat);
        // Only enabled buttons must reach the contrast of 4.5. A disabled one takes the fixed grey
        // of entry 19, whatever its fill.
        if (!c.enabled)
            EXPECT_EQ(style.text, palette(19));
        else
            EXPECT_GE(contrastRatio(style.text.getARGB(), style.fill.getARGB()), 4.5);
    }
}

// The same button is asked twice, before and after it gets a role, so the role alone accounts for
// the change of text colour.
TEST_F(DesktopThemeTest, AccentTextIsTheOnAccentColourUnlessARoleIsGiven)
{
    juce::TextButton button("Go");
    button.getProperties().set("velmora.primary", true);
    // The background passed is entry 3, but primary replaces the fill with the accent, so the text
    // is the colour meant to go on the accent.
    EXPECT_EQ(DesktopTheme::buttonFill(button, palette(3), false, false).text, palette(9));
    button.getProperties().set("velmora.onRole", 13); // light green: dark text reads on it
    const auto text = DesktopTheme::buttonFill(button, palette(3), false, false).text;
    // The expected colour starts from the normal text, entry 5, and is fitted to the role's fill,
    // entry 13. The alpha byte is filled in before comparing.
    EXPECT_EQ(text, juce::Colour(0xff000000u | contrastingTextColour(palette(5).getARGB(), palette(13).getARGB())));
    EXPECT_GE(contrastRatio(text.getARGB(), palette(13).getARGB()), 4.5);
}

// The sum is done on each channel apart, and a result outside 0 to 255 must stop at the limit
// rather than wrap round to a wrong colour.
TEST_F(DesktopThemeTest, AdjustingKeepsChannelsInRange)
{
    struct Case {
        juce::Colour colour;
        float amount;
        juce::Colour expected;
    };
    // The rows follow 255 - (255 - c) / (1 + amount). For 0xb8, which is 184, and -0.12 that is
    // 255 - 71 / 0.88, about 174.3, so 0xae. For 0x15, which is 21, it is 255 - 234 / 0.88, about
    // -10.9, so 0.
    const Case cases[]{
        {juce::Colour(0xff151618), -0.12f, juce::Colour(0xff000000)}, // would go below 0
        {juce::Colour(0xffffffff), -0.12f, juce::Colour(0xffffffff)}, // white stays white
        {juce::Colour(0xff000000), 1.0f, juce::Colour(0xff808080)}, // halfway to white (127.5 rounds up)
        {juce::Colour(0x80000000), 0.0f, juce::Colour(0x80000000)}, // alpha kept
        {juce::Colour(0xffb83249), -0.12f, juce::Colour(0xffae1630)}, // 255 - (255 - c) / 0.88
    };
    for (const auto& c : cases)
        EXPECT_EQ(adjustThemeColour(c.colour, c.amount).toString(), c.expected.toString())
            << c.colour.toString() << " by " << c.amount;

    // A pressed accented button whose role colour has a channel near 0.
    juce::TextButton button("Go");
    button.getProperties().set("velmora.primary", true);
    // Entry 0 is a very dark colour in this theme, and a pressed accent is darkened by 0.12, so
    // all three channels end at 0.
    button.getProperties().set("velmora.onRole", 0);
    EXPECT_EQ(DesktopTheme::buttonFill(button, palette(3), true, true).fill.toString(), "ff000000");
}

TEST_F(DesktopThemeTest, FontsFollowControlHeight)
{
    struct Case {
        int height;
        float size;
    };
    // The heights stand on both sides of each step: 20 and 21, then 26 and 27. The last one shows
    // that the size stops growing at 13.
    const Case cases[]{{14, 11.0f}, {20, 11.0f}, {21, 12.0f}, {26, 12.0f}, {27, 13.0f}, {44, 13.0f}};
    juce::TextButton button;
    juce::ComboBox box;
    StudioLookAndFeel studio;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(themeFontSizeForHeight(c.height), c.size);
        const auto buttonFont = theme.getTextButtonFont(button, c.height);
        EXPECT_EQ(buttonFont.getHeight(), c.size);
        EXPECT_TRUE(buttonFont.isBold());
        // The combo box font is worked out from the box itself, so the box needs the height; the
        // button font is given it as an argument.
        box.setSize(120, c.height);
        EXPECT_EQ(theme.getComboBoxFont(box).getHeight(), c.size);
        EXPECT_FALSE(theme.getComboBoxFont(box).isBold());
        // The editors' look keeps one plain size.
        EXPECT_EQ(studio.getTextButtonFont(button, c.height).getHeight(), 12.0f);
        EXPECT_FALSE(studio.getTextButtonFont(button, c.height).isBold());
    }
    EXPECT_EQ(theme.getDefaultScrollbarWidth(), 10);
    EXPECT_EQ(studio.getPopupMenuFont().getHeight(), 12.0f);

    juce::Slider tempo;
    // Nothing but its name sets this slider apart, and that is enough for the large bold text.
    tempo.setName("tempo");
    tempo.setLookAndFeel(&theme);
    // The caller owns the label that createSliderTextBox returns, hence the unique_ptr.
    std::unique_ptr<juce::Label> tempoText(theme.createSliderTextBox(tempo));
    EXPECT_EQ(tempoText->getFont().getHeight(), 18.0f);
    EXPECT_TRUE(tempoText->getFont().isBold());
    tempo.setLookAndFeel(nullptr);
}

TEST_F(DesktopThemeTest, TakesThePaletteOfTheThemeInForce)
{
    // The fixture's `theme` already exists by now, built under dark. Only `light`, made after this
    // switch, may take the light palette.
    setThemeMode(ThemeMode::light);
    DesktopTheme light;
    EXPECT_EQ(light.findColour(juce::ResizableWindow::backgroundColourId), juce::Colour(0xffece9e2));
    EXPECT_EQ(light.findColour(juce::ListBox::backgroundColourId), juce::Colour(0xffece9e2));
    EXPECT_EQ(light.findColour(juce::AlertWindow::backgroundColourId), juce::Colour(0xfff8f6f0));
    EXPECT_EQ(light.findColour(juce::Slider::thumbColourId), juce::Colour(0xff24262a));
    EXPECT_EQ(light.findColour(juce::TooltipWindow::outlineColourId), juce::Colour(0xff79736b));
    EXPECT_EQ(light.findColour(juce::Label::outlineColourId), juce::Colours::transparentBlack);
    // The older object still answers with the dark background: a look-and-feel takes its colours
    // when it is made and does not follow a later change of mode.
    EXPECT_EQ(theme.findColour(juce::ResizableWindow::backgroundColourId), juce::Colour(0xff151618));
}

TEST_F(DesktopThemeTest, NarrowStopButtonShowsASquare)
{
    // Counts the pixels in the exact text colour within an 8 x 8 block at the middle: for width
    // 44, x from 18 to 25 and y from 10 to 17. A solid square fills all 64, while letters leave
    // gaps and blended edges that do not match.
    const auto inkInCentre = [this](int width) {
        juce::TextButton button("Stop");
        button.setSize(width, 28);
        const auto image = paint(button);
        int ink = 0;
        for (int y = 10; y < 18; ++y)
            for (int x = width / 2 - 4; x < width / 2 + 4; ++x)
                ink += image.getPixelAt(x, y) == palette(5) ? 1 : 0;
        return ink;
    };
    // 44 and 45 are the two sides of the width at which the button changes from the square to its
    // word.
    EXPECT_EQ(inkInCentre(44), 64); // the 9 x 9 square covers the 8 x 8 probe
    EXPECT_LT(inkInCentre(45), 40); // the word, not a block
}

TEST_F(DesktopThemeTest, PlayIconOnAPauseButtonDrawsPause)
{
    // Only the icon property differs between the pictures, so any difference in pixels comes from
    // it.
    const auto picture = [this](const char* icon) {
        juce::TextButton button("Pause");
        button.setSize(90, 28);
        button.getProperties().set("velmora.icon", icon);
        return paint(button);
    };
    EXPECT_TRUE(sameImage(picture("play"), picture("pause")));
    // Guards the check above, which would also pass if no icon were drawn at all.
    EXPECT_FALSE(sameImage(picture("pause"), picture("")));
}

TEST_F(DesktopThemeTest, FlatButtonShowsNoFaceUntilHoveredOrFocused)
{
    // The button has no text, so anything found in the image would be its face.
    juce::TextButton button;
    button.setSize(40, 24);
    button.getProperties().set("velmora.flat", true);
    const auto resting = paint(button);
    // buttonFill still reports entry 3 for a flat button at rest, but nothing of it may be
    // painted: the image must equal an untouched one.
    EXPECT_TRUE(sameImage(resting, juce::Image(juce::Image::ARGB, 40, 24, true)));
    const auto hovered = paint(button, true);
    EXPECT_EQ(hovered.getPixelAt(20, 12), palette(17));
}

TEST_F(DesktopThemeTest, DisabledArmedRecordButtonKeepsItsLook)
{
    // A disabled button normally gets grey text. A record button that is armed must stay readable
    // even then, so the test paints the same button with and without the property that marks it.
    juce::TextButton button("R");
    button.setSize(40, 28);
    button.setClickingTogglesState(true);
    button.setToggleState(true, juce::dontSendNotification);
    button.getProperties().set("velmora.recordArmIndicator", true);
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xffd23a3a));
    button.setEnabled(false);
    ASSERT_TRUE(showsDisabledRecordArm(button));
    // Finds how far the most distinct pixel stands out from the red fill. It starts at 1, the
    // ratio of a colour to itself, and skips pixels that are not fully opaque, such as those
    // blended at the edges.
    const auto strongestContrast = [](const juce::Image& image) {
        double strongest = 1.0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt(x, y).isOpaque())
                    strongest = std::max(strongest, contrastRatio(image.getPixelAt(x, y).getARGB(), 0xd23a3au));
        return strongest;
    };
    const auto armed = paint(button);
    // A point near the corner, clear of the letter in the middle, shows the fill alone.
    EXPECT_EQ(armed.getPixelAt(4, 4), juce::Colour(0xffd23a3a));
    EXPECT_GE(strongestContrast(armed), 4.5); // the letter reads on the fill

    // Without the mark it is an ordinary disabled button: greyed-out text.
    button.getProperties().set("velmora.recordArmIndicator", false);
    EXPECT_LT(strongestContrast(paint(button)), 4.5);
}

} // namespace
} // namespace velmora
