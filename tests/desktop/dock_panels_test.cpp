/*
 * Drives a workspace through docking, floating, hiding and resizing its panels, then checks the
 * bounds, titles and flags that result. Every test but the first, which checks plain rectangle
 * arithmetic, works on an OpenPanels desk: a blank song, fixed bounds, then shown. One index names
 * a panel in floatPanel, showPanel, setActivePanel and editorMode alike. Floating and visible are
 * separate states, so a panel can be hidden while it still floats. Tests that write layout fields
 * such as timelineFraction directly call resized() before they read panel heights, because the
 * write alone moves nothing.
 */
#include <gtest/gtest.h>

#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/layout/dock_panels.h"
#include "desktop/workspace/workspace.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/x11_properties.h"

namespace velmora::desktop {
namespace {

TEST(DockPanels, KeepInsideCutsThenMovesIntoTheArea)
{
    const juce::Rectangle<int> area(0, 0, 1920, 1080);
    struct Case {
        const char* name;
        juce::Rectangle<int> bounds;
        juce::Rectangle<int> expected;
    };
    // Size is cut first, position second. A box of 860 x 500 at (1800, 900) fits, so it only
    // moves: x becomes 1920 - 860 = 1060 and y 1080 - 500 = 580. A box of 4000 x 3000 must shrink
    // to 1920 x 1080 before any position can hold it.
    const Case cases[] = {
        {"inside stays", {100, 100, 860, 500}, {100, 100, 860, 500}},
        {"off the right and bottom", {1800, 900, 860, 500}, {1060, 580, 860, 500}},
        {"off the left and top", {-400, -50, 320, 500}, {0, 0, 320, 500}},
        {"larger than the area", {-10, -10, 4000, 3000}, {0, 0, 1920, 1080}},
        {"far away on another display", {5000, 5000, 600, 400}, {1320, 680, 600, 400}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keepInside(c.bounds, area), c.expected) << c.name;
    // An area that does not start at the origin: 300 x 300 is cut to 200 x 100, and the corner
    // (10, 10) moves to the area's own corner, not to zero.
    EXPECT_EQ(keepInside({10, 10, 300, 300}, {100, 50, 200, 100}), juce::Rectangle<int>(100, 50, 200, 100));
}

struct OpenPanels : tests::DesktopWorkspace {
    OpenPanels()
    {
        openBlankSong();
        workspace->setBounds(100, 80, 1000, 700); // a float of 860 x 500 fits the display
        show();
    }
    // Of the indexes used below, 0 is the browser, 1 the piano roll, 2 Sound and 5 Steps.
    DockPanel& panel(int i) { return *ws().panels[static_cast<std::size_t>(i)]; }
};

TEST(DockPanels, FirstFloatIsCentredAtItsDefaultSizeAndTheNextReopensWhereItWas)
{
    OpenPanels w;
    auto& ws = w.ws();
    const auto centre = ws.getScreenBounds().getCentre();
    struct Case {
        int index;
        int width;
    };
    for (const Case& c : {Case{0, 320}, Case{3, 860}, Case{1, 860}}) {
        SCOPED_TRACE(c.index);
        ws.floatPanel(c.index, true);
        auto* window = w.panel(c.index).window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->getBounds(), juce::Rectangle<int>(c.width, 500).withCentre(centre));
        EXPECT_EQ(w.panel(c.index).getFloatButton().getButtonText(), "Dock");
        // Differs from the default in both size and place, so reopening at the default would show.
        // It also has to fit the display, or the move back inside would change it.
        window->setBounds(40, 60, 700, 420);
        // Docking leaves window() null, so the pointer fetched above must not be used from here
        // on; the next float is looked up afresh.
        ws.floatPanel(c.index, false);
        EXPECT_EQ(w.panel(c.index).window(), nullptr);
        EXPECT_EQ(w.panel(c.index).getParentComponent(), &ws);
        EXPECT_EQ(w.panel(c.index).getFloatButton().getButtonText(), "Float");
        ws.floatPanel(c.index, true);
        EXPECT_EQ(w.panel(c.index).window()->getBounds(), juce::Rectangle<int>(40, 60, 700, 420));
        ws.floatPanel(c.index, false);
    }
}

TEST(DockPanels, SavedBoundsOffTheDisplayComeBackInside)
{
    OpenPanels w;
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // Goes to the panel directly with explicit bounds, as if they had been saved. Both axes lie
    // off the display: x should come back to right - 700 and y to bottom - 400, with the size kept
    // because it fits.
    w.panel(4).setFloating(true, {area.getRight() + 500, area.getBottom() - 100, 700, 400});
    const auto bounds = w.panel(4).window()->getBounds();
    EXPECT_TRUE(area.contains(bounds)) << bounds.toString() << " in " << area.toString();
    EXPECT_EQ(bounds.getWidth(), 700);
    w.panel(4).setFloating(false, {});
    // Too wide by 400, so the width is cut to the area's while the height of 300 stays. The
    // expected corner comes from the user area, which need not start at (0, 0) when a task bar
    // takes an edge.
    w.panel(4).setFloating(true, {-50, -50, area.getWidth() + 400, 300});
    EXPECT_EQ(w.panel(4).window()->getBounds(), juce::Rectangle<int>(area.getX(), area.getY(), area.getWidth(), 300));
}

TEST(DockPanels, CloseButtonHidesAFloatingPanelWhichStaysFloating)
{
    OpenPanels w;
    auto& ws = w.ws();
    ws.floatPanel(2, true);
    ASSERT_TRUE(ws.isPanelVisible(2));
    w.panel(2).window()->closeButtonPressed();
    EXPECT_FALSE(ws.isPanelVisible(2));
    EXPECT_TRUE(w.panel(2).isFloating());
    ws.performViewCommand(3012); // View > Sound > Show
    EXPECT_TRUE(ws.isPanelVisible(2));
    EXPECT_TRUE(w.panel(2).isFloating());
}

// A floated panel's window is titled as its header reads (the Steps editor names the
// track and pattern it shows), from the float on and through every change; the task bar
// reads the same title from the X server.
TEST(DockPanels, AFloatingPanelsWindowCarriesTheHeaderItsPanelShows)
{
    OpenPanels w;
    auto& ws = w.ws();
    DockPanel& steps = w.panel(5);
    // The X server's copy, once it has arrived there.
    const auto serverTitle = [&](const juce::String& expected) {
        // Polls because the title reaches the X server some time after setName. On a timeout the
        // last title read is returned, so the failing comparison prints what the server really
        // held; "(no window)" means nothing could be read.
        tests::X11PropertyReader x11;
        juce::String title("(no window)");
        tests::pumpUntil([&] {
            auto* peer = steps.window() != nullptr ? steps.window()->getPeer() : nullptr;
            if (!x11.ready() || peer == nullptr)
                return false;
            // The headings contain a dash outside ASCII, so the bytes must be read as UTF-8 for
            // the comparison to hold.
            title = juce::String::fromUTF8(x11.read(peer->getNativeHandle(), "_NET_WM_NAME").first.c_str());
            return title == expected;
        });
        return title;
    };
    const juce::String heading = juce::String::fromUTF8("Steps / Drum kit / Drums 1 \xe2\x80\x94 Untitled project");
    steps.setHeading(heading);
    ws.floatPanel(5, true);
    ASSERT_NE(steps.window(), nullptr);
    EXPECT_EQ(steps.window()->getName(), heading);
    EXPECT_EQ(serverTitle(heading), heading);

    const juce::String renamed = juce::String::fromUTF8("Steps / Kit B / Drums 1 \xe2\x80\x94 Untitled project");
    steps.setHeading(renamed);
    EXPECT_EQ(steps.window()->getName(), renamed);
    EXPECT_EQ(serverTitle(renamed), renamed);
    // An empty heading falls back to the panel's own name instead of leaving the window untitled.
    steps.setHeading({});
    EXPECT_EQ(steps.window()->getName(), "Steps");

    // Docked and floated again: the heading of the moment, not the one it was made with.
    steps.setHeading(heading);
    ws.floatPanel(5, false);
    // Set while no window exists, so the panel itself has to keep the heading for the window made
    // next.
    steps.setHeading(renamed);
    ws.floatPanel(5, true);
    ASSERT_NE(steps.window(), nullptr);
    EXPECT_EQ(steps.window()->getName(), renamed);
    EXPECT_EQ(serverTitle(renamed), renamed);
    EXPECT_EQ(steps.getName(), "Steps"); // the View menu still lists the panel by its name
    ws.floatPanel(5, false);
}

TEST(DockPanels, StartPageBringsBackExactlyTheWindowsItHid)
{
    OpenPanels w;
    auto& ws = w.ws();
    ws.floatPanel(2, true);
    ws.floatPanel(3, true);
    ws.floatPanel(4, true);
    ws.showPanel(4, false); // hidden before the start page comes
    ws.showStartPage(true);
    EXPECT_TRUE(ws.isStartPageShowing());
    EXPECT_TRUE(ws.toolbar().homeButton.getToggleState());
    for (int i : {2, 3, 4})
        EXPECT_FALSE(ws.isPanelVisible(i)) << i;
    // Panels 2 and 3 return but 4 does not: restoring must follow what the start page hid, not
    // which panels float.
    ws.showStartPage(false);
    EXPECT_TRUE(ws.isPanelVisible(2));
    EXPECT_TRUE(ws.isPanelVisible(3));
    EXPECT_FALSE(ws.isPanelVisible(4));
    EXPECT_FALSE(ws.toolbar().homeButton.getToggleState());
}

TEST(DockPanels, BrowserDividerHoldsTheBrowserBetweenItsLimits)
{
    // At width 1500 the limits are 200 and 380. At 540 the upper limit, 180, falls below the lower
    // one: a drag to 100 is not beyond 180 and stores 200, while 181 is beyond it and stores 180.
    struct Case {
        int workspaceWidth;
        int dragX; // in workspace coordinates
        int stored;
        int shown;
    };
    const Case cases[] = {
        {1500, 100, 200, 200},
        {1500, 300, 300, 300},
        {1500, 450, 380, 380},
        {1500, 1200, 380, 380},
        // A third of 540 is 180: anything beyond stores 180, which the layout shows as 200.
        {540, 100, 200, 200},
        {540, 181, 180, 200},
        {540, 400, 180, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(juce::String(c.workspaceWidth) + " " + juce::String(c.dragX));
        OpenPanels w;
        auto& ws = w.ws();
        ws.setSize(c.workspaceWidth, 928);
        // onDrag takes a screen position, so the workspace coordinate is converted first.
        ws.browserDivider.onDrag(ws.localPointToGlobal(juce::Point<int>(c.dragX, 300)));
        EXPECT_EQ(ws.browserWidth, c.stored);
        EXPECT_EQ(w.panel(0).getWidth(), c.shown);
        // Reset stores 232 at both widths, even at 540, where a drag could not store it.
        ws.browserDivider.onReset();
        EXPECT_EQ(ws.browserWidth, 232);
    }
}

TEST(DockPanels, PianoRollGenerationMovesWithEveryChangeOfThePianoRollPanel)
{
    OpenPanels w;
    auto& ws = w.ws();
    auto generation = ws.pianoRollLayoutGeneration;
    // Compares and then takes the new value as the baseline, so each call covers just the steps
    // since the previous call. Leaving one out would let an earlier change count for a later step.
    const auto moved = [&] {
        const bool changed = ws.pianoRollLayoutGeneration != generation;
        generation = ws.pianoRollLayoutGeneration;
        return changed;
    };
    ws.setActivePanel(1); // already active
    EXPECT_FALSE(moved());
    ws.setActivePanel(3);
    EXPECT_TRUE(moved());
    ws.setActivePanel(1);
    EXPECT_TRUE(moved());
    ws.showPanel(1, false);
    EXPECT_TRUE(moved());
    ws.showPanel(1, true);
    EXPECT_TRUE(moved());
    ws.floatPanel(1, true);
    EXPECT_TRUE(moved());
    ws.floatPanel(1, true);
    EXPECT_FALSE(moved());
    ws.floatPanel(1, false);
    EXPECT_TRUE(moved());
    ws.showPanel(2, true);
    EXPECT_TRUE(moved()) << "another editor took the piano roll's place";
    // Panel 4 is not the active editor, so hiding it leaves the piano roll's layout alone.
    ws.showPanel(4, false);
    EXPECT_FALSE(moved());
    // "Reset layout" docks a floating piano roll that is still the active editor.
    ws.setActivePanel(1);
    EXPECT_TRUE(moved());
    ws.floatPanel(1, true);
    EXPECT_TRUE(moved());
    // Floating keeps the piano roll as the active editor. The reset below therefore changes no
    // active panel, and the generation has to move because of the docking itself.
    ASSERT_EQ(ws.editorMode, 1);
    ws.arrangeLayout(3);
    EXPECT_FALSE(ws.panels[1]->isFloating());
    EXPECT_TRUE(moved());
}

TEST(DockPanels, NewlyActivatedStepsGetsAtLeastItsRoom)
{
    OpenPanels w;
    auto& ws = w.ws();
    ws.timelineFraction = 0.85f;
    ws.resized();
    const int h = ws.layoutArea.getHeight();
    ASSERT_GT(h, 0);
    // The test needs a panel that starts below 310 pixels; with enough room already, activation
    // would have nothing to correct.
    ASSERT_LT(ws.panels[5]->getHeight(), 310);
    ws.setActivePanel(5);
    // The editor gets 310 of the s pixels shared with the timeline, but the timeline keeps at
    // least 0.15. With h = 608, s is 600 and the fraction 290 / 600, about 0.483; with s = 350, 40
    // / 350 is about 0.114, so 0.15 applies.
    const float s = static_cast<float>(h - 8);
    EXPECT_FLOAT_EQ(ws.timelineFraction, std::max((s - 310.0f) / s, 0.15f));
    // Activating it again while it shows changes nothing.
    ws.timelineFraction = 0.85f;
    ws.setActivePanel(5);
    EXPECT_FLOAT_EQ(ws.timelineFraction, 0.85f);
}

TEST(DockPanels, AutoSizeGivesASmallPianoRollRoomOnlyWhenDocked)
{
    OpenPanels w;
    auto& ws = w.ws();
    // Tall enough that the piano roll is short at a fraction of 0.85 yet can grow to about 460
    // once the timeline gives way.
    ws.setSize(1600, 1200);
    ws.timelineFraction = 0.85f;
    ws.resized();
    const int before = w.panel(1).getHeight();
    ASSERT_LT(before, 460);
    ws.editorExpanded = true;
    ws.autoSizeTimeline();
    EXPECT_FLOAT_EQ(ws.timelineFraction, 0.85f) << "nothing while expanded";
    ws.editorExpanded = false;
    // The flag was written directly, so the docked heights must be laid out again before
    // autoSizeTimeline measures them.
    ws.resized();
    ws.autoSizeTimeline();
    EXPECT_LT(ws.timelineFraction, 0.85f);
    EXPECT_GT(w.panel(1).getHeight(), before);
    EXPECT_GE(w.panel(1).getHeight(), 440) << "about 460 pixels; the divider and the button row share the loss";
    const float sized = ws.timelineFraction;
    ws.autoSizeTimeline();
    EXPECT_FLOAT_EQ(ws.timelineFraction, sized) << "a piano roll with room keeps the fraction";
}

TEST(DockPanels, FloatingTheActiveEditorLeavesOnlyThePanelRow)
{
    OpenPanels w;
    auto& ws = w.ws();
    ws.arrangeLayout(2); // Focus editor
    EXPECT_TRUE(ws.editorExpanded);
    ws.showPanel(ws.editorMode, false);
    EXPECT_FALSE(ws.editorExpanded) << "hiding the active editor leaves the expanded mode";
    ws.showPanel(1, true);
    ws.performViewCommand(3031); // float the piano roll
    EXPECT_FALSE(ws.editorVisible);
    EXPECT_FALSE(ws.timelineDivider.isVisible());
    const auto row = ws.toolbar().expandButton.getBounds();
    // The row's top must lie within the last 56 pixels: below y = 644 in a workspace 700 high.
    EXPECT_GT(row.getY(), ws.getHeight() - 24 - 32 - 1) << "the panel-button row sits at the bottom";
    // The reset has to undo the float, make the piano roll active again and show the browser.
    ws.arrangeLayout(3);
    EXPECT_FALSE(w.panel(1).isFloating());
    EXPECT_EQ(ws.editorMode, 1);
    EXPECT_TRUE(ws.isPanelVisible(1));
    EXPECT_TRUE(ws.isPanelVisible(0));
}

TEST(DockPanels, FunctionKeysFocusTheTimelineAndToggleEditorAndBrowser)
{
    OpenPanels w;
    auto& ws = w.ws();
    ws.grabKeyboardFocus();
    const auto press = [&](int code) { ws.getPeer()->handleKeyPress(juce::KeyPress(code)); };
    struct Case {
        int key;
        bool browser;
        bool editor;
    };
    // The presses build on each other. F6 hides browser and editor, F7 brings the editor back, F8
    // the browser, and the second F7 and F8 hide them again, so reordering the rows changes the
    // expected values.
    const Case cases[] = {
        {juce::KeyPress::F6Key, false, false}, {juce::KeyPress::F7Key, false, true},
        {juce::KeyPress::F8Key, true, true},   {juce::KeyPress::F7Key, true, false},
        {juce::KeyPress::F8Key, false, false},
    };
    for (const auto& c : cases) {
        press(c.key);
        EXPECT_EQ(ws.isPanelVisible(0), c.browser);
        EXPECT_EQ(ws.isPanelVisible(ws.editorMode), c.editor);
    }
    // A floating browser's window follows F8.
    ws.floatPanel(0, true);
    // The new floating window may have taken the focus, and the key has to reach the workspace.
    // The browser was hidden after the loop, so floating it must have shown it for this F8 to hide
    // it.
    ws.grabKeyboardFocus();
    press(juce::KeyPress::F8Key);
    EXPECT_FALSE(ws.isPanelVisible(0));
    EXPECT_TRUE(w.panel(0).isFloating());
}

} // namespace
} // namespace velmora::desktop
