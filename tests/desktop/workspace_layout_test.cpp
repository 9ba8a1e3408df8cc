/*
 * Checks how the workspace divides its window: the plain size functions by tables of numbers, and
 * real workspaces by the bounds, visibility and pixels they end up with. The first two tests need
 * no window. The others build a DesktopWorkspace, open a blank song and show it, then resize it,
 * click through its peer or run view commands. The expected numbers switch at a height of 720
 * pixels and a width of 1100. The palette is read through a function that takes no workspace, so
 * the test that changes the appearance ends by setting one of its two values again.
 */
#include <gtest/gtest.h>

#include "desktop/timeline/rulers/loop_ruler.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "desktop/workspace/layout/workspace_layout.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "theme/theme_state.h"

namespace velmora::desktop {
namespace {

// The height is the fraction of the shared area, held between a floor and what the lower editor
// has to keep. Of 400 pixels, 0.55 asks for 220: a piano roll keeps 190, which leaves 210, while
// another editor keeps 220, which leaves 180. A fraction of 0.15 asks for 60 and is raised to 130.
// Of 1000 pixels, 0.85 asks for 850 and is cut to 1000 - 190 = 810.
TEST(WorkspaceLayout, TimelineShareAboveADockedEditor)
{
    struct Case {
        const char* name;
        int shared;
        float fraction;
        bool piano;
        int height;
    };
    // In 90 pixels neither the 190 nor the 220 can be kept, so those two rows make sure that the
    // result stays a positive height.
    const Case cases[] = {
        {"piano roll keeps 190", 400, 0.55f, true, 210},
        {"mixer keeps 220", 400, 0.55f, false, 180},
        {"piano roll, small fraction raised to half (130)", 400, 0.15f, true, 130},
        {"other editor, small fraction raised to half", 400, 0.15f, false, 130},
        {"piano roll in a tiny area", 90, 0.55f, true, 30},
        {"other editor in a tiny area", 90, 0.85f, false, 45},
        {"tall area, large fraction", 1000, 0.85f, true, 810},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timelineHeightFor(c.shared, c.fraction, c.piano), c.height) << c.name;
}

// The preferred width is held between 200 and 380 pixels, and a small window limits it further. A
// wish for 500 in a 900-pixel window gives 300, a third of it; a third of 450 would be 150, so the
// floor of 200 wins. A window of 150 cannot hold the floor, and the browser takes all of it.
TEST(WorkspaceLayout, DockedBrowserWidth)
{
    struct Case {
        int preferred;
        int window;
        int width;
    };
    const Case cases[] = {{500, 900, 300},   {500, 450, 200},  {50, 1600, 200},
                          {1000, 1600, 380}, {232, 1600, 232}, {232, 150, 150}};
    for (const auto& c : cases)
        EXPECT_EQ(dockedBrowserWidth(c.preferred, c.window), c.width) << c.preferred << " in " << c.window;
}

// One workspace goes through all the sizes in turn, so a row also shows that nothing is left over
// from the size before it. The pairs 720 and 719 in height and 1100 and 1099 in width sit on
// either side of the switching points.
TEST(WorkspaceLayout, WindowSizes)
{
    struct Case {
        int width, height;
        int transportY, transportHeight; // the row; the 30-pixel buttons are centred in it
        int mainTop, statusTop;
        bool quickTake, liveKeyboard, countIn, lcdCaption;
        int rightBlock; // width of the transport's right block
    };
    const Case cases[] = {
        {1600, 928, 49, 52, 106, 904, true, true, true, true, 300},
        {1024, 700, 43, 34, 82, 676, false, false, false, false, 172},
        {1180, 720, 49, 52, 106, 696, true, true, true, true, 300},
        {1100, 719, 43, 34, 82, 695, true, false, true, false, 280},
        {1099, 900, 49, 52, 106, 876, false, true, false, true, 200},
    };
    tests::DesktopWorkspace w;
    w.openBlankSong();
    w.show();
    auto& ws = w.ws();
    auto& c = ws.toolbar();
    for (const auto& k : cases) {
        SCOPED_TRACE(juce::String(k.width) + "x" + juce::String(k.height));
        ws.setSize(k.width, k.height);
        // In the 52-pixel row the button starts at 49 + 11 = 60, in the 34-pixel row at 43 + 2 =
        // 45.
        EXPECT_EQ(c.undoButton.getY(), k.transportY + (k.transportHeight - 30) / 2);
        EXPECT_EQ(c.undoButton.getX(), 12);
        EXPECT_EQ(ws.statusLine().getY(), k.statusTop);
        EXPECT_EQ(ws.statusLine().getHeight(), 24);
        EXPECT_EQ(ws.panels[0]->getY(), k.mainTop);
        EXPECT_EQ(ws.panels[0]->getBottom(), k.statusTop);
        EXPECT_EQ(c.exportButton.getRight(), k.width - 8 - 2);
        EXPECT_EQ(c.quickTakeButton.isVisible(), k.quickTake);
        EXPECT_EQ(c.liveKeyboardButton.isVisible(), k.liveKeyboard);
        EXPECT_EQ(c.countInChooser.isVisible(), k.countIn);
        EXPECT_EQ(!ws.lcdCaptionArea.isEmpty(), k.lcdCaption);
        EXPECT_LE(ws.controlGroupFrames[2].getRight(), k.width - 10 + 4) << "the right block ends at the row's end";
        // One line of slots in a short window (the chooser 2 pixels into its slot); a column in a tall one.
        EXPECT_EQ(c.positionDisplayChooser.getX(), k.width - 10 - k.rightBlock + (k.height < 720 ? 2 : 0));
        // The count-in chooser's position is checked at 1024 x 700 as well, where it is hidden:
        // the layout has to place it whether it shows or not.
        if (k.height < 720) {
            EXPECT_EQ(c.clickToggle.getX(), c.positionDisplayChooser.getRight() + 2 + 2);
            EXPECT_EQ(c.countInChooser.getX(), c.clickToggle.getRight() + 2 + 2);
        }
        // The LCD panel sits between "Loop" and the right block; the key readout shows from 300 pixels.
        EXPECT_EQ(ws.layoutSlots.keyVisible, ws.lcdPanelArea.getWidth() >= 300);
        EXPECT_GE(ws.lcdPanelArea.getX(), c.loopToggle.getRight());
        // The panel-button row and the editor fill the main area below the timeline.
        EXPECT_EQ(ws.panels[1]->getBottom(), k.statusTop);
        EXPECT_EQ(ws.timelineDivider.getBottom() + (k.height < 720 ? 30 : 32), ws.panels[1]->getY());
    }
}

TEST(WorkspaceLayout, ExpandedEditorHidesTheTimeline)
{
    tests::DesktopWorkspace w;
    w.openBlankSong();
    w.show();
    auto& ws = w.ws();
    tests::clickThroughPeer(ws.toolbar().expandButton);
    EXPECT_TRUE(ws.editorExpanded);
    EXPECT_EQ(ws.toolbar().expandButton.getButtonText(), "Restore");
    EXPECT_TRUE(ws.layoutArea.isEmpty());
    for (juce::Component* hidden : std::initializer_list<juce::Component*>{
             &ws.toolbar().clipChooser, &ws.toolbar().arrangementZoomSlider, &ws.toolbar().barsChooser,
             &ws.timelineDivider, &ws.toolbar().zoomInButton})
        EXPECT_FALSE(hidden->isVisible());
    // 106 is the top of the main area in a window at least 720 pixels high, and 32 the
    // panel-button row. With no timeline above it, the editor starts directly below that row.
    EXPECT_EQ(ws.panels[1]->getY(), 106 + 32);
    tests::clickThroughPeer(ws.toolbar().expandButton);
    EXPECT_FALSE(ws.editorExpanded);
    EXPECT_TRUE(ws.toolbar().clipChooser.isVisible());
}

// The top band's logo, the LCD panel's frame (fill 21, outline 25), its texts' colours and
// a tempo value box without a box of its own, before and after a change of appearance.
TEST(WorkspaceLayout, PaintsTheLogoTheLcdFrameAndAnUnboxedTempoValue)
{
    tests::DesktopWorkspace w;
    w.openBlankSong();
    w.show();
    auto& ws = w.ws();
    ws.setSize(1600, 928);
    // Palette colours come without alpha, so full opacity is added before the comparison. Each
    // channel may be off by 2. The channels are promoted to int, so a negative difference reaches
    // std::abs intact.
    const auto near = [](juce::Colour pixel, std::uint32_t rgb) {
        const auto expected = juce::Colour(0xff000000u | rgb);
        return std::abs(pixel.getRed() - expected.getRed()) <= 2
            && std::abs(pixel.getGreen() - expected.getGreen()) <= 2
            && std::abs(pixel.getBlue() - expected.getBlue()) <= 2;
    };
    // The label is looked up again after each change of appearance, so a value box rebuilt by that
    // change is the one examined.
    const auto valueBox = [&]() -> juce::Label* {
        for (auto* child : ws.tempoReadout.getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                return label;
        return nullptr;
    };
    for (const int appearance : {3060, 3061}) {
        SCOPED_TRACE(appearance);
        ws.performViewCommand(appearance);
        const auto image = ws.createComponentSnapshot(ws.getLocalBounds());
        EXPECT_FALSE(near(image.getPixelAt(12, 12), themePaletteColour(0))) << "the logo";
        const auto lcd = ws.lcdPanelArea;
        ASSERT_FALSE(lcd.isEmpty());
        // The snapshot covers the whole workspace, so the panel's bounds serve as pixel positions.
        // Outline in the top row and fill two rows below it also means that the outline is at most
        // two pixels thick.
        EXPECT_TRUE(near(image.getPixelAt(lcd.getX() + 20, lcd.getY()), themePaletteColour(25))) << "outline";
        EXPECT_TRUE(near(image.getPixelAt(lcd.getX() + 20, lcd.getY() + 2), themePaletteColour(21))) << "fill";
        auto* box = valueBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->findColour(juce::Label::backgroundColourId).isTransparent());
        EXPECT_TRUE(box->findColour(juce::Label::outlineColourId).isTransparent());
        EXPECT_EQ(box->findColour(juce::Label::textColourId).getARGB() & 0xffffffu, themePaletteColour(23));
        // The position and its caption: LCD text and caption colours, the caption in the 9-point band font.
        EXPECT_EQ(ws.positionReadout.findColour(juce::Label::textColourId).getARGB() & 0xffffffu,
                  themePaletteColour(23));
        EXPECT_EQ(ws.positionCaption.findColour(juce::Label::textColourId).getARGB() & 0xffffffu,
                  themePaletteColour(24));
        EXPECT_FLOAT_EQ(ws.positionCaption.getFont().getHeight(), 9.0f);
    }
    ws.performViewCommand(3060);
}

// Fitting the arrangement changes the scale under the loop ruler: a loop being drawn there ends.
TEST(WorkspaceLayout, FittingTheArrangementEndsALoopBeingDrawn)
{
    tests::DesktopWorkspace w;
    w.openBlankSong();
    w.show();
    auto& ws = w.ws();
    const auto loop = ws.currentSong().loopRange;
    auto& ruler = ws.loopRuler();
    auto* peer = ruler.getPeer();
    ASSERT_NE(peer, nullptr);
    // The peer expects positions relative to its own component, so the ruler's point is converted
    // first.
    const auto at = peer->getComponent().getLocalPoint(&ruler, juce::Point<float>(120.0f, 20.0f));
    // The events are stamped a second ahead and 40 milliseconds apart, so that they count as later
    // than mouse events already handled.
    const auto time = juce::Time::currentTimeMillis() + 1000;
    const auto send = [&](juce::Point<float> point, juce::ModifierKeys mods, juce::int64 when) {
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, point, mods,
                               juce::MouseInputSource::defaultPressure, 0.0f, when);
    };
    send(at, {}, time);
    send(at, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), time + 40);
    // Unless a drag is really under way here, the checks below would pass without testing
    // anything.
    ASSERT_TRUE(ws.loopRulerDragging());
    EXPECT_TRUE(ws.performViewCommand(3052));
    EXPECT_FALSE(ws.loopRulerDragging());
    // The button is up in this event, 200 pixels further along. It is the release that would have
    // finished the loop, and it must find no drag left to finish.
    send(at + juce::Point<float>(200.0f, 0.0f), {}, time + 80);
    EXPECT_EQ(ws.currentSong().loopRange, loop);
}

} // namespace
} // namespace velmora::desktop
