/*
 * Tests the workspace's View menu from four sides: the entries it builds, the commands behind its
 * numbers, where a popup opens relative to the mouse, and what a change of appearance does to the
 * pixels and the saved layout. The first test flattens a freshly built menu into plain entries and
 * looks them up by number, while the others call the code behind the menus directly. The theme is
 * shared by the whole process, so the tests that change it switch it back before they end.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/layout/view_menu.h"
#include "desktop/workspace/workspace.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/private_user_folders.h"
#include "theme/theme_state.h"

namespace velmora::desktop {
namespace {

// Holds copies instead of pointers into the menu: the tests pass a temporary menu, which is gone
// once the statement that flattens it ends.
struct ViewMenuEntry {
    int id;
    juce::String text;
    bool enabled;
    bool ticked;
};

// Walks depth first, so entries land in the order a user reads them. An item that opens a submenu
// is replaced by its contents, and items numbered 0, such as separators, are dropped. Entries are
// appended, so a caller that reuses the vector clears it first.
void flattenViewMenu(const juce::PopupMenu& menu, std::vector<ViewMenuEntry>& out)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();) {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            flattenViewMenu(*item.subMenu, out);
        else if (item.itemID != 0)
            out.push_back({item.itemID, item.text, item.isEnabled, item.isTicked});
    }
}

// Gives null for an absent number. The pointer leads into the vector and is void once that is
// cleared or refilled.
const ViewMenuEntry* viewMenuItem(const std::vector<ViewMenuEntry>& entries, int id)
{
    for (const auto& e : entries)
        if (e.id == id)
            return &e;
    return nullptr;
}

TEST(ViewMenu, ListsEveryCommandInOrderWithTicksFromTheState)
{
    tests::DesktopWorkspace w;
    w.show();
    auto& ws = w.ws();
    ws.showPanel(0, false); // the browser hidden
    std::vector<ViewMenuEntry> entries;
    flattenViewMenu(ws.createViewMenu(), entries);
    std::vector<int> ids;
    for (const auto& e : entries)
        ids.push_back(e.id);
    std::vector<int> expected{3071, 3070, 3000, 3001, 3002, 3003, 3006, 3004, 3005};
    // Four commands for each of nine panels, grouped by panel: 3010, 3020, 3030, 3040, then 3011,
    // 3021 and so on to 3048. The last digit is the panel's index.
    for (int i = 0; i < 9; ++i)
        for (int base : {3010, 3020, 3030, 3040})
            expected.push_back(base + i);
    // Menu order, not numeric order: 3064 stands between 3057 and 3060.
    for (int id : {3050, 3051, 3052, 3053, 3054, 3055, 3056, 3057, 3064, 3060, 3061, 3062, 3063})
        expected.push_back(id);
    EXPECT_EQ(ids, expected);

    EXPECT_FALSE(viewMenuItem(entries, 3020)->enabled) << "Hide of a hidden panel";
    EXPECT_FALSE(viewMenuItem(entries, 3010)->ticked);
    EXPECT_TRUE(viewMenuItem(entries, 3011)->ticked) << "Show of the visible piano roll";
    EXPECT_TRUE(viewMenuItem(entries, 3021)->enabled);
    // Docked and visible are separate states: panel 0 was hidden above, yet its docked entry keeps
    // the tick.
    EXPECT_TRUE(viewMenuItem(entries, 3040)->ticked) << "the browser is docked";
    EXPECT_TRUE(viewMenuItem(entries, 3004)->ticked);
    EXPECT_FALSE(viewMenuItem(entries, 3005)->ticked);
    EXPECT_TRUE(viewMenuItem(entries, 3057)->ticked);
    EXPECT_TRUE(viewMenuItem(entries, 3060)->ticked);
    EXPECT_EQ(viewMenuItem(entries, 3001)->text, "Focus timeline\tF6");
    // The shortcut the reference lists for it, Ctrl+K, shows beside it as F6 does here.
    EXPECT_EQ(viewMenuItem(entries, 3051)->text, "Live keyboard\tCtrl+K");
    EXPECT_EQ(viewMenuItem(entries, 3038)->text, "Float in its own window");

    // Ticks are fixed when a menu is built, so the changed layout shows only in a new one.
    ws.arrangeLayout(1);
    entries.clear();
    flattenViewMenu(ws.createViewMenu(), entries);
    EXPECT_TRUE(viewMenuItem(entries, 3001)->ticked);
}

TEST(ViewMenu, ViewCommands)
{
    tests::DesktopWorkspace w;
    w.show();
    auto& ws = w.ws();
    auto& zoom = ws.toolbar().arrangementZoomSlider;
    EXPECT_TRUE(ws.performViewCommand(3053));
    tests::pumpUntil([&] { return zoom.getValue() != 1.0; });
    EXPECT_DOUBLE_EQ(zoom.getValue(), 1.25);
    // Back to 1.0 so that the step down is measured alone: 1.0 / 1.25 = 0.8. From 1.25 the same
    // factor would end at 1.0, which the wait below takes for no change.
    zoom.setValue(1.0);
    ws.performViewCommand(3054);
    tests::pumpUntil([&] { return zoom.getValue() != 1.0; });
    EXPECT_DOUBLE_EQ(zoom.getValue(), 0.8);

    ws.performViewCommand(3055);
    tests::pumpUntil([&] { return ws.timelineSettings.rowHeight != 48; });
    EXPECT_EQ(ws.timelineSettings.rowHeight, 56);

    int maximised = 0;
    ws.onToggleFullScreen = [&] { ++maximised; };
    ws.performViewCommand(3006);
    EXPECT_EQ(maximised, 1);

    const bool follow = ws.followPlayhead;
    ws.performViewCommand(3057);
    EXPECT_NE(ws.followPlayhead, follow);
    ws.performViewCommand(3064);
    EXPECT_TRUE(ws.hoverHelp);
    EXPECT_FALSE(ws.layoutSlots.hoverHelp.isEmpty());
    EXPECT_EQ(ws.layoutSlots.hoverHelp.getBottom(), ws.statusLine().getY() - 3);

    ws.performViewCommand(3033); // float the Mixer
    EXPECT_TRUE(ws.panels[3]->isFloating());
    EXPECT_TRUE(ws.isPanelVisible(3));
    ws.performViewCommand(3043);
    EXPECT_FALSE(ws.panels[3]->isFloating());
    EXPECT_EQ(ws.editorMode, 3) << "a docked editor becomes the active one";
    // A number that belongs to no command is reported by the return value.
    EXPECT_FALSE(ws.performViewCommand(3099));

    ws.performViewCommand(3063); // Increase Contrast
    EXPECT_TRUE(ws.increaseContrast);
    EXPECT_TRUE(isHighContrastTheme());
    EXPECT_EQ(themePaletteColour(20), themePaletteColour(4));
    ws.performViewCommand(3063);
    EXPECT_FALSE(isHighContrastTheme());
}

TEST(ViewMenu, MenusOpenAtTheComponentOnlyWhileTheMouseIsOverIt)
{
    tests::DesktopWorkspace w;
    auto& ws = w.ws();
    // Placed away from the screen's corner, so the points left of and above the button are still
    // on the screen.
    ws.setBounds(200, 200, 1600, 928);
    w.show();
    auto& button = ws.toolbar().panelsButton;
    const auto bounds = button.getScreenBounds();
    struct Case {
        const char* name;
        juce::Point<int> mouse;
        bool atComponent;
    };
    const Case cases[] = {
        {"inside", bounds.getCentre(), true},
        {"within the 4-pixel margin", bounds.getTopLeft() - juce::Point<int>(4, 4), true},
        {"just beyond it", bounds.getTopLeft() - juce::Point<int>(5, 0), false},
        {"far away", {1500, 900}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        juce::Desktop::setMousePosition(c.mouse);
        // The new position can take a moment to reach JUCE's mouse source, which is where the
        // expected area below is read from.
        tests::pumpUntil([&] {
            return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == c.mouse;
        });
        const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
        const auto options = menuOptionsFor(&button);
        if (c.atComponent) {
            EXPECT_EQ(options.getTargetComponent(), &button);
        } else {
            EXPECT_EQ(options.getTargetComponent(), nullptr);
            // With the mouse elsewhere the menu hangs on a single pixel under the pointer.
            EXPECT_EQ(options.getTargetScreenArea(), juce::Rectangle<int>(mouse.x, mouse.y, 1, 1));
        }
    }
    EXPECT_EQ(menuOptionsFor(nullptr).getTargetComponent(), nullptr);
}

// The desktop workspace itself, with its own layout file in a private home folder.
TEST(ViewMenu, AppearanceRecoloursTheWorkspaceAndIsKeptAtOnce)
{
    // Declared outside the inner block so that it outlives the workspace, whose last save must
    // still land in the private home.
    const tests::PrivateUserFolders user;
    const juce::File home(juce::String::fromUTF8(user.home.c_str()));
    {
        tests::GuiSession gui;
        auto ws = std::make_unique<Workspace>(false);
        ws->setBounds(0, 0, 1600, 928);
        ws->addToDesktop(0);
        ws->setVisible(true);
        // Paints the whole workspace afresh on each call and drops the alpha byte, leaving
        // 0xRRGGBB to compare.
        const auto colourAt = [&](int x, int y) {
            return ws->createComponentSnapshot(ws->getLocalBounds()).getPixelAt(x, y).getARGB() & 0xffffffu;
        };
        // The desktop opens on the start page; the editors are one click away.
        EXPECT_TRUE(ws->isStartPageShowing());
        ws->showStartPage(false);
        // The top row and the transport band, away from the controls.
        EXPECT_EQ(colourAt(4, 2), 0x151618u);
        EXPECT_EQ(colourAt(3, 70), 0x202124u);

        ws->performViewCommand(3061); // View > Appearance > Light
        EXPECT_EQ(colourAt(4, 2), 0xece9e2u);
        EXPECT_EQ(colourAt(3, 70), 0xf8f6f0u);
        const juce::File file = ws->workspaceLayoutFile();
        EXPECT_TRUE(file.isAChildOf(home));
        EXPECT_TRUE(file.loadFileAsString().contains("\"appearance\": \"light\""));

        // Following the playhead is written only with the next save.
        ws->performViewCommand(3057);
        EXPECT_TRUE(file.loadFileAsString().contains("\"followPlayhead\": true"));
        ws->performViewCommand(3060);
        // Destroying the workspace comes before the last reads, so they see the file as it is
        // finally left; the file object is a copy and stays usable.
        ws.reset();
        EXPECT_TRUE(file.loadFileAsString().contains("\"followPlayhead\": false"));
        EXPECT_TRUE(file.loadFileAsString().contains("\"appearance\": \"dark\""));
    }
}

} // namespace
} // namespace velmora::desktop
