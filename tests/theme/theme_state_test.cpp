/*
 * Checks the theme word through its setters, palette reads and contrast arithmetic, and then the
 * code that carries palette colours into components. The revision starts at 0 and rises by one
 * when a setter call counts as a change, which is how a touched word is told from an untouched
 * one. Two tests need revision 0; the others that depend on the word set it themselves or count
 * from the revision they find. Palette colours are plain 0xRRGGBB, while framework colours carry
 * an ff alpha byte in front.
 */
#include "theme/theme_state.h"

#include "tests/support/gui_session.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <array>

// The state is one word per process. ctest runs every test in a process of its
// own; the tests about the untouched word skip when an earlier test in the same
// process has already set it.
namespace velmora {
namespace {

// GTEST_SKIP returns from the function it stands in, so this must be used directly in a test's
// body, before anything that sets the theme. Inside a helper it would leave only the helper and
// the test would run on.
#define SKIP_UNLESS_UNTOUCHED()                                                                                        \
    if (themeRevision() != 0)                                                                                          \
    GTEST_SKIP() << "needs the untouched theme state of a fresh process"

// Puts the state where a test wants it, touched or not.
void useTheme(ThemeMode mode, bool systemDark, bool contrast)
{
    // Each setter moves the revision only when it counts as a change, so this pair adds 0, 1 or 2
    // to it. Tests that use this helper compare colours and not revision numbers.
    setThemeMode(mode);
    setSystemAppearance(systemDark, contrast);
}

TEST(ThemeState, UntouchedWordIsDarkAtRevisionZeroAndTheFirstSetterCounts)
{
    // Must come before the first setter below, which ends the untouched state for the rest of the
    // process.
    SKIP_UNLESS_UNTOUCHED();
    EXPECT_EQ(themeRevision(), 0);
    EXPECT_EQ(themeMode(), ThemeMode::dark);
    EXPECT_FALSE(isHighContrastTheme());
    EXPECT_EQ(themePaletteColour(0), 0x151618u);
    // The system-prefers-dark bit is on in the untouched word: system mode stays dark.
    EXPECT_TRUE(setThemeMode(ThemeMode::system));
    // Still the dark raised colour although the mode is now system. The light one would be
    // 0xf8f6f0.
    EXPECT_EQ(themePaletteColour(1), 0x202124u);
    EXPECT_EQ(themeRevision(), 1);
    // Setting the same mode again reports no change and leaves the revision at 1.
    EXPECT_FALSE(setThemeMode(ThemeMode::system));
    EXPECT_EQ(themeRevision(), 1);
    // Initialising gives way to a setter that came earlier: it reports false, and the mode stays
    // system instead of becoming light.
    EXPECT_FALSE(initialiseThemeState(ThemeMode::light, false, true));
    EXPECT_EQ(themeMode(), ThemeMode::system);
}

TEST(ThemeState, SettingDarkOnTheUntouchedWordStillMovesTheRevision)
{
    SKIP_UNLESS_UNTOUCHED();
    // Dark is what the untouched word reads as already, yet the first call counts. The revision
    // goes 0 to 1 here, stays at 1 for the repeat, goes to 2 with the system appearance and stays
    // there when that is repeated.
    EXPECT_TRUE(setThemeMode(ThemeMode::dark));
    EXPECT_EQ(themeRevision(), 1);
    EXPECT_FALSE(setThemeMode(ThemeMode::dark));
    EXPECT_TRUE(setSystemAppearance(true, true));
    EXPECT_FALSE(setSystemAppearance(true, true));
    EXPECT_EQ(themeRevision(), 2);
}

TEST(ThemeState, PaletteOfTheFourVariants)
{
    // The colours stand in the order of the palette indices 0, 1, 4, 20, 24 and 23 that the loop
    // reads. A new column needs its own check there.
    struct Case {
        ThemeMode mode;
        bool systemDark, contrast;
        std::uint32_t background, raised, strongOutline, faintOutline, caption, displayText;
    };
    // The first two rows set the system preference against the chosen mode, to show that an
    // explicit dark or light ignores it. The display text is 0xfff4df in every row, whatever the
    // mode or contrast.
    const Case cases[]{
        {ThemeMode::dark, false, false, 0x151618, 0x202124, 0x87898e, 0x393b40, 0xcbbfaf, 0xfff4df},
        {ThemeMode::light, true, false, 0xece9e2, 0xf8f6f0, 0x79736b, 0xd0ccc3, 0xdfd0bd, 0xfff4df},
        {ThemeMode::dark, true, true, 0x151618, 0x202124, 0xb8b1ba, 0xb8b1ba, 0xf0e5d4, 0xfff4df},
        {ThemeMode::light, true, true, 0xece9e2, 0xf8f6f0, 0x5c5550, 0x5c5550, 0xf0e5d4, 0xfff4df},
        // System follows the system: light when it does not prefer dark.
        {ThemeMode::system, false, false, 0xece9e2, 0xf8f6f0, 0x79736b, 0xd0ccc3, 0xdfd0bd, 0xfff4df},
        {ThemeMode::system, true, true, 0x151618, 0x202124, 0xb8b1ba, 0xb8b1ba, 0xf0e5d4, 0xfff4df},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(themeModeName(c.mode) + (c.systemDark ? " system-dark" : " system-light")
                     + (c.contrast ? " high contrast" : ""));
        useTheme(c.mode, c.systemDark, c.contrast);
        EXPECT_EQ(themePaletteColour(0), c.background);
        EXPECT_EQ(themePaletteColour(1), c.raised);
        EXPECT_EQ(themePaletteColour(4), c.strongOutline);
        EXPECT_EQ(themePaletteColour(20), c.faintOutline);
        EXPECT_EQ(themePaletteColour(24), c.caption);
        EXPECT_EQ(themePaletteColour(23), c.displayText);
        // High contrast gives up the faint outline: in dark, 0x87898e and 0x393b40 both become
        // 0xb8b1ba.
        if (c.contrast)
            EXPECT_EQ(themePaletteColour(20), themePaletteColour(4));
    }
}

TEST(ThemeState, EveryChangeMovesTheRevisionByOne)
{
    const bool untouched = themeRevision() == 0;
    // Succeeds only on an untouched word, where it counts as the first change. Otherwise it
    // reports false and the test goes on from whatever state it finds.
    EXPECT_EQ(initialiseThemeState(ThemeMode::dark, true, false), untouched);
    if (untouched)
        EXPECT_EQ(themeRevision(), 1);
    std::int64_t expected = themeRevision();
    // The repeated light and dark check that a repeat adds nothing. In a fresh process the
    // revision runs 1, then 2, 2, 3, 4, 4.
    const std::array<ThemeMode, 5> modes{ThemeMode::light, ThemeMode::light, ThemeMode::system, ThemeMode::dark,
                                         ThemeMode::dark};
    for (const auto mode : modes) {
        // Read before the call, because afterwards the mode equals the new one and no change could
        // be seen.
        const bool changes = themeMode() != mode;
        EXPECT_EQ(setThemeMode(mode), changes);
        expected += changes ? 1 : 0;
        EXPECT_EQ(themeRevision(), expected);
    }
}

TEST(ThemeState, ModeNamesReadBackOnlyExactly)
{
    struct Case {
        const char* text;
        ThemeMode mode;
    };
    // Matching is exact: a capital letter, a leading space or extra letters after a valid name all
    // give dark and no error.
    const Case cases[]{
        {"light", ThemeMode::light}, {"system", ThemeMode::system}, {"dark", ThemeMode::dark},
        {"Light", ThemeMode::dark},  {"SYSTEM", ThemeMode::dark},   {" light", ThemeMode::dark},
        {"", ThemeMode::dark},       {"lightish", ThemeMode::dark},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseThemeMode(c.text), c.mode) << '"' << c.text << '"';
    for (const auto mode : {ThemeMode::dark, ThemeMode::light, ThemeMode::system})
        EXPECT_EQ(parseThemeMode(themeModeName(mode)), mode);
    // A number outside the named modes still gets a name that can be read back.
    EXPECT_EQ(themeModeName(static_cast<ThemeMode>(3)), "dark");
}

TEST(ThemeState, ContrastRatioMeetsItsKnownEnds)
{
    // The ratio is (lighter + 0.05) / (darker + 0.05) on relative luminance, so white on black
    // gives 1.05 / 0.05 = 21, and a colour on itself gives 1.
    EXPECT_NEAR(contrastRatio(0x000000, 0xffffff), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(0x123456, 0x123456), 1.0, 1e-12);
    // The order of the arguments must not matter, since callers pass text and background without
    // knowing which is lighter.
    EXPECT_DOUBLE_EQ(contrastRatio(0x336699, 0xeeeeee), contrastRatio(0xeeeeee, 0x336699));
    // The alpha byte of a framework colour does not count.
    EXPECT_DOUBLE_EQ(contrastRatio(0xff000000, 0xffffffff), contrastRatio(0x000000, 0xffffff));
    // Mid-grey lies where black and white are about equally strong.
    EXPECT_NEAR(relativeLuminance(0x777777), 0.184, 1e-3);
}

TEST(ThemeState, TextColourStaysLegibleOnAnyBackground)
{
    for (const auto mode : {ThemeMode::dark, ThemeMode::light}) {
        useTheme(mode, true, false);
        SCOPED_TRACE(themeModeName(mode));
        // The usual pair needs no help.
        EXPECT_EQ(contrastingTextColour(themePaletteColour(5), themePaletteColour(3)), themePaletteColour(5));
        // Text the colour of its background falls back to the better of 5 and 9.
        const auto face = themePaletteColour(3);
        // A colour on itself has a ratio of 1, which forces the fallback.
        const auto fallback = contrastingTextColour(face, face);
        EXPECT_TRUE(fallback == themePaletteColour(5) || fallback == themePaletteColour(9));
        EXPECT_GE(contrastRatio(fallback, face), 4.5);

        // On mid-grey neither 5 nor 9 reaches 4.5: black or white, whichever is stronger.
        for (const std::uint32_t grey : {0x767676u, 0x777777u, 0x7a7a7au}) {
            SCOPED_TRACE(grey);
            // These two assertions guard the setup: if a palette change let 5 or 9 reach 4.5 on
            // these greys, the black-or-white case would no longer be the one tested.
            ASSERT_LT(contrastRatio(themePaletteColour(5), grey), 4.5);
            ASSERT_LT(contrastRatio(themePaletteColour(9), grey), 4.5);
            const auto chosen = contrastingTextColour(grey, grey);
            ASSERT_TRUE(chosen == 0x000000u || chosen == 0xffffffu);
            const auto other = chosen == 0 ? 0xffffffu : 0x000000u;
            EXPECT_GE(contrastRatio(chosen, grey), contrastRatio(other, grey));
        }
    }
}

TEST(ThemeState, SystemHighContrastIsOffOnThisPlatform)
{
    EXPECT_FALSE(isSystemHighContrast());
}

juce::Colour opaque(std::size_t index)
{
    // Palette entries have no alpha byte, and a juce::Colour made from one directly would be fully
    // transparent and equal to none of the colours compared here.
    return juce::Colour(0xff000000u | themePaletteColour(index));
}

TEST(ThemeState, RememberedColoursFollowTheThemeThroughTheTree)
{
    tests::GuiSession gui;
    useTheme(ThemeMode::dark, true, false);
    juce::Component root;
    juce::Label label;
    juce::TextEditor field;
    juce::Label untouched;
    root.addAndMakeVisible(label);
    root.addAndMakeVisible(field);
    label.addAndMakeVisible(untouched); // a grandchild is reached as well
    // Sets the colour at once and also stores the palette index as a property of the component,
    // under a key that ends in the colour id. The later pass needs that index to find the new
    // colour.
    setThemeColour(label, juce::Label::textColourId, 8);
    setThemeColour(untouched, juce::Label::backgroundColourId, 2);
    setThemeColour(root, juce::ResizableWindow::backgroundColourId, 0);
    // Written by hand, as plain data: the editor shows it only once the properties are applied.
    field.getProperties().set("velmora.placeholder", "Search");
    EXPECT_EQ(static_cast<int>(label.getProperties()["velmora.colour." + juce::String(juce::Label::textColourId)]), 8);
    EXPECT_EQ(label.findColour(juce::Label::textColourId), opaque(8));

    setThemeMode(ThemeMode::light);
    EXPECT_NE(label.findColour(juce::Label::textColourId), opaque(8)); // nothing moves by itself
    applyThemeProperties(root);
    // Written out as light palette values, so a wrong index cannot hide behind the same lookup on
    // both sides. Index 8 is 0xad2940, 2 is 0xe5e1d8 and 0 is 0xece9e2.
    EXPECT_EQ(label.findColour(juce::Label::textColourId), juce::Colour(0xffad2940));
    EXPECT_EQ(untouched.findColour(juce::Label::backgroundColourId), juce::Colour(0xffe5e1d8));
    EXPECT_EQ(root.findColour(juce::ResizableWindow::backgroundColourId), juce::Colour(0xffece9e2));
    EXPECT_EQ(field.getTextToShowWhenEmpty(), "Search");
    // Colour ids nobody remembered keep what they had.
    EXPECT_FALSE(label.isColourSpecified(juce::Label::outlineColourId));
}

TEST(ThemeState, DialogLookAndFeelTakesThePalette)
{
    tests::GuiSession gui;
    useTheme(ThemeMode::light, false, false);
    juce::LookAndFeel_V4 look;
    applyThemeToDialogLookAndFeel(look);
    // The box takes the raised colour, palette index 1, while a plain window below takes the
    // background, index 0.
    EXPECT_EQ(look.findColour(juce::AlertWindow::backgroundColourId), juce::Colour(0xfff8f6f0));
    EXPECT_EQ(look.findColour(juce::AlertWindow::textColourId), juce::Colour(0xff24262a));
    EXPECT_EQ(look.findColour(juce::ResizableWindow::backgroundColourId), juce::Colour(0xffece9e2));
    EXPECT_EQ(look.findColour(juce::TextButton::buttonColourId), juce::Colour(0xfffffdf8));
}

} // namespace
} // namespace velmora
