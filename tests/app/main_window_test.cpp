#include "app/velmora_application.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_menu.h"
#include "desktop/piano_roll/live_keyboard.h"
#include "desktop/takes/windows/recording_window.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/home/start_page.h"
#include "desktop/workspace/layout/dock_panels.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "selfchecks/memory_audio_device.h"
#include "desktop/steps/racks.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/timeline/tracks/track_list.h"
#include "desktop/timeline/tracks/track_rows.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_menus.h"
#include "tests/desktop/timeline_song.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/gui_session.h"
#include "tests/support/private_user_folders.h"
#include "tests/support/setup_skip.h"
#include "tests/support/window_focus.h"
#include "tests/support/x11_properties.h"
#include "theme/studio_look_and_feel.h"

namespace velmora {
namespace {

// The model behind the window's menu bar, as the bar itself reaches it.
juce::MenuBarModel* menusOf(Application::Window& window)
{
    auto* bar = dynamic_cast<juce::MenuBarComponent*>(window.getMenuBarComponent());
    return bar != nullptr ? bar->getModel() : nullptr;
}

// Closes any open pop-up menu; whether one was open. Menus go away on the message loop.
bool closeOpenMenus()
{
    const bool any = juce::PopupMenu::dismissAllActiveMenus();
    for (int i = 0; i < 400 && juce::PopupMenu::dismissAllActiveMenus(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    return any;
}

const juce::String untitledTitle = juce::String::fromUTF8("Velmora \xe2\x80\x94 Untitled project");

TEST(MainWindow, SizesItselfToTheDisplaysUserArea)
{
    struct Case {
        const char* name;
        juce::Rectangle<int> area;
        int width, height, minimumWidth, minimumHeight;
    };
    const Case cases[] = {
        {"full HD", {0, 0, 1920, 1080}, 1440, 900, 960, 600},
        {"a laptop with a panel", {0, 0, 1366, 728}, 1366, 692, 960, 600},
        {"smaller than the minimum", {0, 0, 800, 500}, 800, 464, 800, 500},
        {"very short", {0, 0, 1024, 420}, 1024, 400, 960, 420},
        {"no display", {}, 1440, 900, 960, 600},
    };
    for (const Case& c : cases) {
        const MainWindowSizes sizes = mainWindowSizes(c.area);
        EXPECT_EQ(sizes.width, c.width) << c.name;
        EXPECT_EQ(sizes.height, c.height) << c.name;
        EXPECT_EQ(sizes.minimumWidth, c.minimumWidth) << c.name;
        EXPECT_EQ(sizes.minimumHeight, c.minimumHeight) << c.name;
        EXPECT_EQ(sizes.maximumWidth, 7680) << c.name;
        EXPECT_EQ(sizes.maximumHeight, 4320) << c.name;
    }
}

TEST(MainWindow, OpensWithTheWorkspaceUnderEightMenus)
{
    tests::GuiSession gui;
    Application::Window window(true);
    EXPECT_EQ(window.getName(), untitledTitle);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isOnDesktop());
    EXPECT_TRUE(window.isUsingNativeTitleBar());
    EXPECT_EQ(window.getBackgroundColour(), juce::Colour(0xff141921));

    const auto expected = mainWindowSizes(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea);
    EXPECT_EQ(window.getWidth(), expected.width);
    EXPECT_EQ(window.getHeight(), expected.height);
    auto* limits = window.getConstrainer();
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(limits->getMinimumWidth(), expected.minimumWidth);
    EXPECT_EQ(limits->getMinimumHeight(), expected.minimumHeight);
    EXPECT_EQ(limits->getMaximumWidth(), 7680);
    EXPECT_EQ(limits->getMaximumHeight(), 4320);

    auto* bar = dynamic_cast<juce::MenuBarComponent*>(window.getMenuBarComponent());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getHeight(), 25);
    EXPECT_EQ(menusOf(window)->getMenuBarNames(),
              juce::StringArray({"File", "Edit", "View", "Track", "Clip", "Transport", "Tools", "Help"}));
    EXPECT_EQ(window.getContentComponent(), &window.workspace());
    EXPECT_EQ(window.workspace().getY(), bar->getBottom());

    // An edit renames the window through the workspace's refresh.
    window.workspace().edit([](Song& song) { song.title = "Night drive"; });
    EXPECT_EQ(window.getName(), juce::String::fromUTF8("Velmora \xe2\x80\x94 Night drive *"));
}

TEST(MainWindow, MenuCommandsAreDroppedUnderAModalDialog)
{
    tests::GuiSession gui;
    Application::Window window(true);
    auto& workspace = window.workspace();
    workspace.edit([](Song& song) { song.title = "Night drive"; });
    juce::AlertWindow dialog("Busy", "A dialog is open.", juce::MessageBoxIconType::NoIcon);
    dialog.enterModalState(false);
    menusOf(window)->menuItemSelected(2001, 1); // Undo
    EXPECT_EQ(workspace.currentSong().title, "Night drive");
    dialog.exitModalState(0);
    menusOf(window)->menuItemSelected(2001, 1);
    EXPECT_EQ(workspace.currentSong().title, "Untitled project");
    menusOf(window)->menuItemSelected(2002, 1); // Redo
    EXPECT_EQ(workspace.currentSong().title, "Night drive");
}

TEST(MainWindow, F10OpensTheFileMenu)
{
    tests::GuiSession gui;
    Application::Window window(true);
    ASSERT_TRUE(window.getPeer() != nullptr);
    EXPECT_TRUE(window.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::F10Key)));
    EXPECT_TRUE(closeOpenMenus());
}

TEST(MainWindow, AltAloneOpensTheMenuUnlessADialogIsModal)
{
    tests::GuiSession gui;
    Application::Window window(true);
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto tapAlt = [&] {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::altModifier);
        peer->handleModifierKeysChange();
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        peer->handleModifierKeysChange();
    };
    tapAlt();
    EXPECT_TRUE(closeOpenMenus());

    // Alt as part of a shortcut opens nothing.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::altModifier);
    peer->handleModifierKeysChange();
    peer->handleKeyPress(juce::KeyPress('x', juce::ModifierKeys::altModifier, 'x'));
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    peer->handleModifierKeysChange();
    EXPECT_FALSE(closeOpenMenus());

    juce::AlertWindow dialog("Busy", "A dialog is open.", juce::MessageBoxIconType::NoIcon);
    dialog.enterModalState(false);
    tapAlt();
    EXPECT_FALSE(closeOpenMenus());
    window.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::F10Key));
    EXPECT_FALSE(closeOpenMenus());
    dialog.exitModalState(0);
}

TEST(MainWindow, FileExitAsksTheApplicationToQuit)
{
    tests::GuiSession gui;
    Application application;
    Application::Window window(true);
    ASSERT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    menusOf(window)->menuItemSelected(1012, 0);
    EXPECT_TRUE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

TEST(MainWindow, AltF4AsksTheApplicationToQuitWhereNoWindowManagerTookIt)
{
    tests::GuiSession gui;
    Application application;
    Application::Window window(true);
    ASSERT_NE(window.getPeer(), nullptr);
    ASSERT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    // As X11 delivers it: the workspace has the focus, and Alt is down when F4 arrives.
    window.getContentComponent()->grabKeyboardFocus();
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::altModifier);
    window.getPeer()->handleModifierKeysChange();
    EXPECT_TRUE(
        window.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::F4Key, juce::ModifierKeys::altModifier, 0)));
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    window.getPeer()->handleModifierKeysChange();
    EXPECT_TRUE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_FALSE(closeOpenMenus()); // releasing Alt after a shortcut opens no menu
}

TEST(MainWindow, StartsWithoutASoundCardAndSaysThereIsNoOutput)
{
    tests::GuiSession gui;
    ArrangementEngine engine;
    engine.useSyntheticDeviceType(std::make_unique<tests::FakeDeviceType>(std::vector<std::string>{}, 48000.0));
    const std::string status = startAudioOutput(engine);
    EXPECT_EQ(status, "No audio output device");
    EXPECT_FALSE(engine.isLoaded());
}

TEST(MainWindow, StartsWithWhateverOutputThisMachineHas)
{
    tests::GuiSession gui;
    ArrangementEngine engine;
    const std::string status = startAudioOutput(engine); // never throws, with or without a card
    EXPECT_FALSE(status.empty());
    EXPECT_EQ(engine.isLiveOutputReady(), status != "No audio output device");
}

// A mouse event at a point of `target` through its window's peer, with the modifier
// keys set as the X11 event would set them first.
void sendMouse(juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods)
{
    static juce::int64 clock = juce::Time::currentTimeMillis();
    clock += 40;
    auto* peer = target.getPeer();
    ASSERT_NE(peer, nullptr);
    juce::ModifierKeys::currentModifiers = mods;
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                           peer->getComponent().getLocalPoint(&target, local), mods,
                           juce::MouseInputSource::defaultPressure, 0.0f, clock);
}

// Moves to the point, presses and releases the left button; `whileDown` runs with the
// button held.
void clickAt(juce::Component& target, juce::Point<float> local, const std::function<void()>& whileDown = {})
{
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    sendMouse(target, local, {});
    sendMouse(target, local, left);
    if (whileDown)
        whileDown();
    sendMouse(target, local, {});
}

// The item of the open menus with this text, or null.
juce::AccessibilityHandler* openMenuItem(const juce::String& text)
{
    juce::AccessibilityHandler* found = nullptr;
    tests::findOpenMenuItem([&](juce::AccessibilityHandler& item) {
        if (item.getTitle() != text)
            return false;
        found = &item;
        return true;
    });
    return found;
}

// The starter song of a fresh start is nobody's work: clicks that select its tracks and
// clips change nothing of the song, so neither the window's title nor the toolbar's
// project title marks a change, and Exit would not ask. The first edit marks both.
TEST(MainWindow, SelectingInTheUntouchedStarterSongMarksNoChange)
{
    tests::GuiSession gui;
    tests::PrivateUserFolders user;
    Application::Window window(true);
    auto& workspace = window.workspace();
    auto& projectTitle = workspace.toolbar().projectTitleLabel;
    clickAt(workspace.startPage->content().continueProject, {20.0f, 10.0f});
    tests::pumpFor(50);
    ASSERT_FALSE(workspace.isStartPageShowing());
    EXPECT_EQ(window.getName(), untitledTitle);
    EXPECT_EQ(projectTitle.getText(), "Untitled project");

    const auto& song = workspace.currentSong();
    ASSERT_GE(song.tracks.size(), 3u);
    ASSERT_FALSE(song.tracks[2].midiClips.empty());
    auto* header = dynamic_cast<desktop::TrackRow*>(workspace.trackListView().listBox().getComponentForRowNumber(1));
    ASSERT_NE(header, nullptr);
    clickAt(header->nameButton, {10.0f, 8.0f});
    tests::pumpFor(20);
    ASSERT_EQ(workspace.selection().selectedTrackIndex, 1);
    EXPECT_EQ(window.getName(), untitledTitle) << "a track selected";
    EXPECT_EQ(projectTitle.getText(), "Untitled project") << "a track selected";

    auto& timeline = workspace.timelineView();
    const MidiClip& clip = song.tracks[2].midiClips.front();
    const auto inClip =
        juce::Point<float>(static_cast<float>(static_cast<double>(clip.startTick) * timeline.pixelsPerTick()) + 12.0f,
                           static_cast<float>(timeline.trackTop(2) + 24));
    clickAt(timeline, inClip);
    tests::pumpFor(20);
    ASSERT_EQ(workspace.selection().primaryClipId, clip.id);
    EXPECT_EQ(window.getName(), untitledTitle) << "a clip selected";
    EXPECT_EQ(projectTitle.getText(), "Untitled project") << "a clip selected";
    EXPECT_EQ(workspace.session().undoCount(), 0u);

    workspace.edit([](Song& edited) { edited.title = "Night drive"; });
    EXPECT_EQ(window.getName(), juce::String::fromUTF8("Velmora \xe2\x80\x94 Night drive *"));
    EXPECT_EQ(projectTitle.getText(), "Night drive *");
}

// The menu bar's "Track" is pressed with a track just selected by a click on its header:
// "Duplicate Track" is enabled in the menu that press builds, and clicking it duplicates
// the track as one undo step. A gesture held elsewhere still refuses the command.
TEST(MainWindow, DuplicateTrackFromTheMenuBar)
{
    tests::GuiSession gui;
    tests::PrivateUserFolders user;
    Application::Window window(true);
    auto& workspace = window.workspace();
    workspace.session().open(tests::timelineSong(), std::nullopt, true, nullptr, nullptr);
    workspace.showStartPage(false);
    workspace.refresh();
    tests::pumpFor(50);
    const auto tracks = workspace.currentSong().tracks.size();
    const auto steps = workspace.session().undoCount();

    auto* header = dynamic_cast<desktop::TrackRow*>(workspace.trackListView().listBox().getComponentForRowNumber(1));
    ASSERT_NE(header, nullptr);
    clickAt(header->nameButton, {10.0f, 8.0f});
    tests::pumpFor(20);
    ASSERT_EQ(workspace.selection().selectedTrackIndex, 1);

    auto* bar = window.getMenuBarComponent();
    ASSERT_NE(bar, nullptr);
    juce::Component* trackItem = nullptr;
    for (auto* child : bar->getChildren())
        if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == "Track")
            trackItem = child;
    ASSERT_NE(trackItem, nullptr);
    // A menu closes itself while no window of the program has the window system's focus,
    // which a loaded machine hands out late and may take back for a moment: the window
    // holds it before the menu opens, and a menu that closed before its item was clicked
    // is opened again, its item looked up afresh each time. The first menu loses the
    // focus to another program's window while it is open, so that the closing is met.
    tests::XServerInput x;
    ASSERT_TRUE(x.ready()) << "the display has no XTEST extension";
    bool clicked = false;
    for (int opening = 1; opening <= 3 && !clicked; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        ASSERT_TRUE(tests::holdWindowFocus(workspace)) << "the window never got the window system's focus";
        bool heldWhileBuilt = false;
        clickAt(*trackItem, trackItem->getLocalBounds().getCentre().toFloat(),
                [&] { heldWhileBuilt = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); });
        ASSERT_TRUE(heldWhileBuilt);
        ASSERT_NE(openMenuItem("Add MIDI track"), nullptr) << "the Track menu did not open";
        // A greyed item is hidden from accessibility and cannot be pressed.
        auto* duplicate = openMenuItem("Duplicate Track");
        ASSERT_TRUE(duplicate != nullptr && duplicate->getActions().contains(juce::AccessibilityActionType::press))
            << "Duplicate Track is greyed";
        if (opening == 1) {
            x.openOtherProgramWindow();
            x.focusOtherProgramWindow();
        }
        // A menu takes a click on an item only once it has been open a moment.
        tests::pumpFor(300);
        if (auto* item = tests::openMenuItemComponent("Duplicate Track")) {
            clickAt(*item, item->getLocalBounds().getCentre().toFloat());
            clicked = true;
        }
    }
    ASSERT_TRUE(clicked) << "the Track menu closed before Duplicate Track was clicked, three times";
    EXPECT_TRUE(tests::pumpUntil([&] { return workspace.currentSong().tracks.size() == tracks + 1; }))
        << workspace.statusLine().getText();
    EXPECT_EQ(workspace.session().undoCount(), steps + 1);
    EXPECT_EQ(workspace.currentSong().tracks[2].name, "Bass copy");
    closeOpenMenus();

    // The right-button press on a Rack row that opens the track's context menu does not
    // count either.
    workspace.showPanel(8, true);
    workspace.setActivePanel(8);
    tests::pumpFor(30);
    auto& rack = workspace.trackRackPanel();
    ASSERT_FALSE(rack.rows.empty());
    auto& rackName = rack.rows.front()->nameButton;
    ASSERT_TRUE(rackName.isShowing());
    sendMouse(rackName, {6.0f, 6.0f}, {});
    sendMouse(rackName, {6.0f, 6.0f}, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
    sendMouse(rackName, {6.0f, 6.0f}, {});
    auto* fromRack = openMenuItem("Duplicate Track");
    EXPECT_TRUE(fromRack != nullptr && fromRack->getActions().contains(juce::AccessibilityActionType::press))
        << "Duplicate Track is greyed in the Rack's track menu";
    closeOpenMenus();

    // A press held on the timeline while the menu is built from the keyboard still counts.
    sendMouse(workspace.timelineView(), {5.0f, 5.0f}, {});
    sendMouse(workspace.timelineView(), {5.0f, 5.0f}, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
    const auto menu = workspace.createMainMenu(3);
    sendMouse(workspace.timelineView(), {5.0f, 5.0f}, {});
    bool enabled = true;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().itemID == 4050)
            enabled = it.getItem().isEnabled;
    EXPECT_FALSE(enabled) << "Duplicate Track is offered while a press is held on the timeline";
}

// A showing top-level window of the program with this title, or null.
juce::Component* desktopWindowNamed(const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent(i); window->getName() == title && window->isShowing())
            return window;
    return nullptr;
}

TEST(MainWindow, GlobalShortcutsWorkBeforeAnythingIsClickedAndAfterEachDialogCloses)
{
    tests::GuiSession gui;
    Application::Window window(true);
    auto& workspace = window.workspace();
    auto& engine = workspace.arrangementEngine();
    engine.unload();
    auto device = std::make_shared<velmora_test::FakeAudioDeviceState>();
    engine.useSyntheticDeviceType(std::make_unique<velmora_test::FakeAudioDeviceType>(device));
    // Once the window is on screen the workspace holds the focus: nothing was clicked.
    ASSERT_TRUE(tests::pumpUntil([&] { return workspace.hasKeyboardFocus(true); }));

    struct Case {
        const char* name;
        juce::KeyPress key;
        std::function<juce::Component*()> opened; // the dialog the key opens
    };
    const Case cases[] = {
        {"F1", juce::KeyPress(juce::KeyPress::F1Key), [] { return desktopWindowNamed("Velmora keyboard shortcuts"); }},
        {"Ctrl+E", juce::KeyPress('e', juce::ModifierKeys::commandModifier, 0),
         [] { return juce::Component::getCurrentlyModalComponent(); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(tests::pressKey(window, c.key)) << c.name << " was not taken";
        juce::Component* dialog = nullptr;
        ASSERT_TRUE(tests::pumpUntil([&] { return (dialog = c.opened()) != nullptr; })) << c.name << " opened nothing";
        // The dialog takes the focus while it is open, then closes as its own button would.
        tests::pumpUntil([&] { return dialog->hasKeyboardFocus(true); });
        if (dialog->isCurrentlyModal(false))
            dialog->exitModalState(0);
        else if (auto* dialogWindow = dynamic_cast<juce::DialogWindow*>(dialog))
            dialogWindow->closeButtonPressed();
        EXPECT_TRUE(tests::pumpUntil([&] { return c.opened() == nullptr; })) << c.name << "'s dialog stayed open";
        EXPECT_TRUE(tests::pumpUntil([&] { return workspace.hasKeyboardFocus(true); }))
            << "the workspace did not take the focus back after " << c.name << "'s dialog closed";
    }

    // Space plays and pauses, also when the key reaches the window with the focus nowhere.
    ASSERT_TRUE(tests::pressKey(window, juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_TRUE(engine.isPlaying()) << workspace.statusLine().getText();
    juce::Component::unfocusAllComponents();
    ASSERT_TRUE(tests::pressKey(window, juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_FALSE(engine.isPlaying());
}

using tests::X11PropertyReader;

TEST(MainWindow, TheX11WindowCarriesTheTitleInUtf8)
{
    tests::GuiSession gui;
    X11PropertyReader x11;
    if (!x11.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs an X display (the tests run under xvfb-run)";
    Application::Window window(true);
    const auto expectTitle = [&](const juce::String& title, const char* when) {
        ASSERT_NE(window.getPeer(), nullptr) << when;
        // A new title reaches the X server when the message loop next flushes the window's connection.
        tests::pumpUntil(
            [&] { return x11.read(window.getPeer()->getNativeHandle(), "_NET_WM_NAME").first == title.toStdString(); });
        for (const char* property : {"_NET_WM_NAME", "WM_NAME", "_NET_WM_ICON_NAME", "WM_ICON_NAME"}) {
            const auto [text, utf8] = x11.read(window.getPeer()->getNativeHandle(), property);
            EXPECT_EQ(text, title.toStdString()) << property << ", " << when;
            EXPECT_TRUE(utf8) << property << " is not a UTF8_STRING, " << when;
        }
    };
    expectTitle(untitledTitle, "when the window opens");
    window.workspace().edit(
        [](Song& song) { song.title = juce::String::fromUTF8("Caf\xc3\xa9 \xe2\x80\x94 take 2").toStdString(); });
    expectTitle(juce::String::fromUTF8("Velmora \xe2\x80\x94 Caf\xc3\xa9 \xe2\x80\x94 take 2 *"), "after a new title");
    window.setUsingNativeTitleBar(false); // a new peer
    window.setUsingNativeTitleBar(true);
    expectTitle(window.getName(), "on a new peer");
}

// The minimum and maximum sizes in a window's WM_NORMAL_HINTS, as a window manager reads
// them when the user resizes it ({min width, min height, max width, max height}); empty
// when the hints carry no limits.
std::vector<long> sizeLimitHints(const X11PropertyReader& x11, juce::Component& window)
{
    constexpr long minimumSize = 1L << 4, maximumSize = 1L << 5; // PMinSize, PMaxSize
    if (window.getPeer() == nullptr)
        return {};
    const auto hints = x11.numbers(window.getPeer()->getNativeHandle(), "WM_NORMAL_HINTS");
    if (hints.size() < 9 || (hints[0] & (minimumSize | maximumSize)) != (minimumSize | maximumSize))
        return {};
    return {hints[5], hints[6], hints[7], hints[8]};
}

std::vector<long> constrainerLimits(juce::ResizableWindow& window)
{
    const auto* limits = window.getConstrainer();
    if (limits == nullptr)
        return {};
    return {limits->getMinimumWidth(), limits->getMinimumHeight(), limits->getMaximumWidth(),
            limits->getMaximumHeight()};
}

std::string describe(const std::vector<long>& limits)
{
    if (limits.empty())
        return "no limits";
    return std::to_string(limits[0]) + " x " + std::to_string(limits[1]) + " to " + std::to_string(limits[2]) + " x "
        + std::to_string(limits[3]);
}

// Whether the hints still ask the window manager to keep the place the program gave the
// window: what it reads as it maps a window shown again. The framework's rewrite after a
// configure event leaves it out; read once that rewrite had time to come.
bool hintsKeepThePlace(const X11PropertyReader& x11, juce::Component& window)
{
    constexpr long userPosition = 1L << 0; // USPosition
    tests::pumpFor(150);
    const auto hints = x11.numbers(window.getPeer()->getNativeHandle(), "WM_NORMAL_HINTS");
    return !hints.empty() && (hints[0] & userPosition) != 0;
}

// The window's own moves and resizes (each rewrites the hints with its position and size)
// keep the minimum and maximum a window manager needs, and the place the program gave,
// on the main window and on every resizable window the workspace opens while it stands.
TEST(MainWindow, ResizableWindowsKeepTheirSizeLimitsAndPlaceInTheirX11Hints)
{
    tests::GuiSession gui;
    X11PropertyReader x11;
    if (!x11.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs an X display (the tests run under xvfb-run)";
    tests::PrivateUserFolders user;
    Application::Window window(true);
    auto& workspace = window.workspace();
    const auto sizes = mainWindowSizes(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea);
    const std::vector<long> mainLimits{sizes.minimumWidth, sizes.minimumHeight, 7680, 4320};
    ASSERT_EQ(constrainerLimits(window), mainLimits);
    const auto hintsShow = [&](juce::Component& shown, const std::vector<long>& limits) {
        return tests::pumpUntil([&] { return sizeLimitHints(x11, shown) == limits; });
    };

    EXPECT_TRUE(hintsShow(window, mainLimits)) << "when shown: " << describe(sizeLimitHints(x11, window));
    window.setBounds(40, 30, sizes.minimumWidth + 140, sizes.minimumHeight + 100);
    EXPECT_TRUE(hintsShow(window, mainLimits)) << "after setBounds: " << describe(sizeLimitHints(x11, window));
    EXPECT_TRUE(hintsKeepThePlace(x11, window));
    // A size the move asked for stays beside the limits (the framework's own write after
    // the server's configure event may since have left it out).
    const auto hints = x11.numbers(window.getPeer()->getNativeHandle(), "WM_NORMAL_HINTS");
    ASSERT_GE(hints.size(), 5u);
    constexpr long userSize = 1L << 1; // USSize
    if ((hints[0] & userSize) != 0) {
        EXPECT_EQ(hints[3], sizes.minimumWidth + 140);
        EXPECT_EQ(hints[4], sizes.minimumHeight + 100);
    }

    struct Case {
        const char* name;
        std::function<juce::ResizableWindow*()> open;
    };
    const Case cases[] = {
        {"floating Mixer panel",
         [&]() -> juce::ResizableWindow* {
             workspace.floatPanel(3, true);
             return workspace.panels[3]->window();
         }},
        {"Live keyboard",
         [&]() -> juce::ResizableWindow* {
             workspace.setKeyboardVisible(true);
             return workspace.keyboardWindow();
         }},
        {"Recording Setup",
         [&]() -> juce::ResizableWindow* {
             workspace.showRecordingSetup();
             return workspace.recordingSetupWindow();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* opened = c.open();
        ASSERT_NE(opened, nullptr);
        ASSERT_TRUE(tests::pumpUntil([&] { return opened->isShowing(); }));
        const auto limits = constrainerLimits(*opened);
        ASSERT_FALSE(limits.empty());
        EXPECT_TRUE(hintsShow(*opened, limits)) << "when shown: " << describe(sizeLimitHints(x11, *opened));
        opened->setBounds(opened->getBounds().translated(12, 8).withSizeKeepingCentre(limits[0] + 20, limits[1] + 10));
        EXPECT_TRUE(hintsShow(*opened, limits)) << "after setBounds: " << describe(sizeLimitHints(x11, *opened));
        EXPECT_TRUE(hintsKeepThePlace(x11, *opened));
    }
}

TEST(MainWindow, TheStartPageCoversTheTransportAtEveryWindowSize)
{
    tests::GuiSession gui;
    Application::Window window(true);
    auto& workspace = window.workspace();
    ASSERT_NE(workspace.startPage, nullptr);
    const juce::Rectangle<int> sizes[] = {{960, 600},   {1024, 700},  {1179, 719},  {1180, 720}, {1440, 900},
                                          {1920, 1080}, {2560, 1440}, {3840, 2160}, {7680, 4320}};
    for (const auto& size : sizes) {
        const std::string what = std::to_string(size.getWidth()) + " x " + std::to_string(size.getHeight());
        window.setSize(size.getWidth(), size.getHeight());
        workspace.showStartPage(true);
        tests::pumpFor(10);
        const auto& page = *workspace.startPage;
        ASSERT_TRUE(page.isVisible()) << what;
        EXPECT_EQ(page.getBottom(), workspace.getHeight()) << what;
        EXPECT_EQ(page.getWidth(), workspace.getWidth()) << what;
        // Children after the page in the z-order are drawn over it.
        for (int i = workspace.getIndexOfChildComponent(&page) + 1; i < workspace.getNumChildComponents(); ++i) {
            const auto* child = workspace.getChildComponent(i);
            EXPECT_FALSE(child->isVisible() && child->getBounds().intersects(page.getBounds()))
                << what << ": \"" << child->getName() << "\" (" << typeid(*child).name() << ") at "
                << child->getBounds().toString() << " is drawn over the start page";
        }
        // And by pixels: where the transport readouts lie, the window shows the page's own picture.
        juce::Rectangle<int> readouts;
        for (const juce::Component* readout : std::initializer_list<const juce::Component*>{
                 &workspace.positionReadout, &workspace.positionCaption, &workspace.tempoReadout,
                 &workspace.timeSignatureField, &workspace.keyField})
            readouts = readouts.getUnion(readout->getBounds());
        const auto area = readouts.getIntersection(page.getBounds());
        ASSERT_FALSE(area.isEmpty()) << what << ": the readouts lie at " << readouts.toString();
        const juce::Image seen = workspace.createComponentSnapshot(area, true, 1.0f);
        const juce::Image pageAlone =
            workspace.startPage->createComponentSnapshot(area - page.getPosition(), true, 1.0f);
        int differing = 0;
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                differing += seen.getPixelAt(x, y) != pageAlone.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << what << ": " << differing << " pixels of the start page over the readouts at "
                                << area.toString() << " show something else";

        // Without the page the time signature shows whole in its field: no caption crowds
        // the value while the key shares the block, and the value's pixels keep clear of the
        // field's edges.
        workspace.showStartPage(false);
        auto& field = workspace.timeSignatureField;
        ASSERT_TRUE(field.isVisible()) << what;
        EXPECT_EQ(field.value, "4/4") << what;
        EXPECT_EQ(field.caption, workspace.keyField.isVisible() ? "" : "TIME SIG") << what;
        EXPECT_EQ(workspace.keyField.caption, "") << what;
        EXPECT_TRUE(workspace.getLocalBounds().contains(field.getBounds())) << what;
        const juce::Image picture = field.createComponentSnapshot(field.getLocalBounds(), true, 1.0f);
        const juce::Colour valueColour = themeColour(23), captionColour = themeColour(24);
        const auto closer = [](juce::Colour pixel, juce::Colour a, juce::Colour b) {
            const auto distance = [&](juce::Colour c) {
                return std::abs(pixel.getRed() - c.getRed()) + std::abs(pixel.getGreen() - c.getGreen())
                    + std::abs(pixel.getBlue() - c.getBlue());
            };
            return distance(a) < distance(b);
        };
        juce::Rectangle<int> valuePixels;
        bool captionOverValue = false;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 4; x < picture.getWidth() - 13; ++x) { // left of the menu arrow
                const juce::Colour pixel = picture.getPixelAt(x, y);
                if (pixel.getAlpha() < 96)
                    continue;
                if (closer(pixel, valueColour, captionColour))
                    valuePixels =
                        valuePixels.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : valuePixels.getUnion({x, y, 1, 1});
                else
                    captionOverValue = true;
            }
        EXPECT_GE(valuePixels.getWidth(), 10) << what << ": the value is not drawn";
        EXPECT_GE(valuePixels.getY(), 1) << what << ": \"4/4\" is cut at the top of " << field.getBounds().toString();
        EXPECT_LE(valuePixels.getBottom(), picture.getHeight() - 1)
            << what << ": \"4/4\" is cut at the bottom of " << field.getBounds().toString();
        EXPECT_FALSE(captionOverValue && workspace.keyField.isVisible()) << what << ": a caption is drawn over \"4/4\"";
    }
}

} // namespace
} // namespace velmora
