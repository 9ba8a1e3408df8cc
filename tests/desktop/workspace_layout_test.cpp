#include <gtest/gtest.h>

#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "desktop/workspace/layout/workspace_layout.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::desktop {
namespace {

TEST(WorkspaceLayout, TimelineShareAboveADockedEditor)
{
    struct Case {
        const char* name;
        int shared;
        float fraction;
        bool piano;
        int height;
    };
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
        EXPECT_EQ(c.positionDisplayChooser.getX(), k.width - 10 - k.rightBlock);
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
    EXPECT_EQ(ws.panels[1]->getY(), 106 + 32);
    tests::clickThroughPeer(ws.toolbar().expandButton);
    EXPECT_FALSE(ws.editorExpanded);
    EXPECT_TRUE(ws.toolbar().clipChooser.isVisible());
}

} // namespace
} // namespace velmora::desktop
