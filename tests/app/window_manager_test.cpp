// The program's windows under a window manager (an openbox of the test's own), with keys
// and clicks sent through the X server as a keyboard and a mouse send them.
// - Alt+Tab: the window manager moves the focus and keeps the Tab and the Alt release
//   to itself. The shortcuts typed next act at once, whether the Alt+Tab started in the
//   Live keyboard or in the main window and went through another program's window or
//   round to the main window again.
// - The Live keyboard window is shown again where it was, wherever the window manager
//   draws its frame, also after the user moved it.
// - The Live keyboard stays above the main window: a click on its title bar focuses it,
//   also after the main window came to the front.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "desktop/piano_roll/live_keyboard.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "tests/app/main_window_desk.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/private_window_manager.h"
#include "tests/support/setup_skip.h"
#include "tests/support/x_server_input.h"

namespace velmora {
namespace {

using desktop::Workspace;
using tests::MainWindowDesk;
using tests::PrivateWindowManager;
namespace xkeys = tests::xkeys;

bool keyboardShown(Workspace& ws)
{
    return ws.keyboardWindow() != nullptr && ws.keyboardWindow()->isVisible();
}

// The window on screen, framed by the window manager, with the keyboard focus.
bool managedAndFocused(juce::Component* window)
{
    return window != nullptr && window->isVisible() && PrivateWindowManager::frames(*window)
        && MainWindowDesk::focusedWindow(*window);
}

juce::DialogWindow* shortcutReference()
{
    auto* modal = dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
    return modal != nullptr && modal->getName() == "Velmora keyboard shortcuts" ? modal : nullptr;
}

// Types a shortcut as a hand does: the keys stay down until `done` holds (a loaded
// machine's deadline at most), and go up wherever the focus is by then. Whether `done`
// came to hold.
bool typeUntil(tests::XServerInput& x, unsigned long key, std::initializer_list<unsigned long> modifiers,
               const std::function<bool()>& done)
{
    for (const unsigned long modifier : modifiers)
        x.press(modifier);
    x.press(key);
    const bool happened = tests::pumpUntil(done);
    x.release(key);
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
        x.release(*it);
    return happened;
}

// At a hand's pace: a window manager reads a release that came before it began to act
// on the press as no Alt+Tab at all. Tab is tapped `tabs` times while Alt is held.
void altTab(tests::XServerInput& x, int tabs = 1)
{
    const auto step = [&x](unsigned long key, bool down) {
        tests::pumpFor(20);
        if (down)
            x.press(key);
        else
            x.release(key);
    };
    step(xkeys::alt, true);
    for (int i = 0; i < tabs; ++i) {
        step(xkeys::tab, true);
        step(xkeys::tab, false);
    }
    step(xkeys::alt, false);
}

// Whether `done` comes after an Alt+Tab just typed. A busy window manager may miss an
// Alt+Tab, or part of it (it reads keys that went up before it began to act on them as
// none), and one that missed a focus change keeps its windows in another order: once it
// has caught up with the keys, an Alt+Tab is typed again while `done` does not hold,
// with one Tab and two by turns, which reaches any of three windows, until the deadline.
bool cameAfterAltTab(tests::XServerInput& x, const std::function<bool()>& done, int tabs = 1)
{
    const auto end = std::chrono::steady_clock::now() + tests::eventDeadline;
    for (int again = 0;; ++again) {
        x.windowManagerCaughtUp();
        if (tests::pumpUntil(done, std::chrono::seconds(2)))
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        altTab(x, again % 2 == 0 ? tabs : 3 - tabs);
    }
}

// Alt+Tab, typed until `done` holds; whether it came to hold.
bool altTabUntil(tests::XServerInput& x, const std::function<bool()>& done, int tabs = 1)
{
    altTab(x, tabs);
    return cameAfterAltTab(x, done, tabs);
}

// The main window of the program, framed by an openbox of the test's own and focused;
// the pointer rests in the screen's far corner, where no window of the test comes, so
// that no window of the program is entered or left, as when the keyboard alone is used
// (an entered window is told the modifiers with the crossing).
struct ManagedDesk {
    PrivateWindowManager manager;
    std::unique_ptr<MainWindowDesk> desk;

    // False, with the reason in `manager.missing()`, without an openbox.
    bool open()
    {
        if (!manager.missing().empty())
            return false;
        desk = std::make_unique<MainWindowDesk>();
        EXPECT_TRUE(desk->x.ready()) << "the display has no XTEST extension";
        EXPECT_TRUE(tests::pumpUntil([this] { return mainWindowFocused(); }));
        const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
        desk->x.moveTo(screen.getBottomRight() - juce::Point<int>(1, 1));
        return true;
    }
    // The window system's focus is in the main window: keys go to it.
    bool mainWindowFocused() { return managedAndFocused(&desk->window); }
    Workspace& ws() { return desk->ws(); }
    tests::XServerInput& x() { return desk->x; }
    // Ctrl+K in the main window shows the Live keyboard with the focus in its keys.
    bool showKeyboard()
    {
        return typeUntil(x(), xkeys::character('k'), {xkeys::control},
                         [this] { return managedAndFocused(ws().keyboardWindow()); });
    }
};

TEST(UnderAWindowManager, ShortcutsActAtOnceAfterAnAltTabThatStartedInTheProgram)
{
    ManagedDesk rig;
    if (!rig.open())
        VELMORA_SKIP_WITHOUT_SETUP() << rig.manager.missing();
    Workspace& ws = rig.ws();
    tests::XServerInput& x = rig.x();
    // Another program's window. The window manager may give it the focus as it opens;
    // an Alt+Tab there brings the main window back.
    x.openOtherProgramWindow();
    tests::pumpFor(200);
    if (!rig.mainWindowFocused())
        ASSERT_TRUE(altTabUntil(x, [&] { return rig.mainWindowFocused(); }));

    // Where the Alt+Tab starts, and how the focus comes back to the main window.
    struct Way {
        const char* name;
        std::function<void()> leaveAndComeBack;
    };
    const auto otherFocused = [&] { return x.otherProgramWindowFocused(); };
    const auto mainFocused = [&] { return rig.mainWindowFocused(); };
    const Way ways[] = {
        {"from the Live keyboard",
         [&] {
             ASSERT_TRUE(rig.showKeyboard());
             ASSERT_TRUE(altTabUntil(x, mainFocused));
         }},
        {"from the main window through another program",
         [&] {
             ASSERT_TRUE(altTabUntil(x, otherFocused));
             ASSERT_TRUE(altTabUntil(x, mainFocused));
         }},
        // The window manager held while the first Alt+Tab is typed, as a starved one is:
        // it reads the keys only after they went up, as no Alt+Tab, and another follows.
        {"from the main window through another program, the window manager busy at first",
         [&] {
             rig.manager.pause();
             altTab(x);
             tests::pumpFor(100);
             rig.manager.resume();
             ASSERT_TRUE(cameAfterAltTab(x, otherFocused));
             ASSERT_TRUE(altTabUntil(x, mainFocused));
         }},
        // Round the two windows back to the main window: the focus never moves, so the
        // program hears of no focus change, only of the keys that follow.
        {"from the main window round to itself",
         [&] {
             altTab(x, 2);
             // Half an Alt+Tab taken, the other half missed, would leave the focus in the
             // other program's window: one more brings it back.
             ASSERT_TRUE(cameAfterAltTab(x, mainFocused));
         }},
    };
    // A shortcut typed in the main window once it has the focus back, and what it does.
    struct Shortcut {
        const char* name;
        std::function<void()> typeAndCheck;
    };
    const Shortcut shortcuts[] = {
        {"Ctrl+K",
         [&] {
             const bool wasShown = keyboardShown(ws);
             EXPECT_TRUE(
                 typeUntil(x, xkeys::character('k'), {xkeys::control}, [&] { return keyboardShown(ws) != wasShown; }))
                 << "the Live keyboard stayed " << (wasShown ? "shown" : "hidden");
         }},
        {"F1",
         [&] {
             EXPECT_TRUE(typeUntil(x, xkeys::f1, {}, [] { return shortcutReference() != nullptr; }))
                 << "no \"Velmora keyboard shortcuts\" window";
             if (auto* reference = shortcutReference())
                 reference->exitModalState(0);
         }},
    };
    for (int round = 1; round <= 2; ++round) {
        for (const Way& way : ways) {
            for (const Shortcut& shortcut : shortcuts) {
                SCOPED_TRACE(std::string(shortcut.name) + " after an Alt+Tab " + way.name + ", round "
                             + std::to_string(round));
                way.leaveAndComeBack();
                ASSERT_TRUE(tests::pumpUntil([&] { return rig.mainWindowFocused(); }));
                tests::pumpFor(20); // the program hears of the focus change after the focus event
                shortcut.typeAndCheck();
                // Where the Alt went down in the main window, no menu opens at the Ctrl
                // that follows, as after an Alt pressed alone.
                EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus()) << "a menu opened";
                // As it was: the Live keyboard hidden, the main window focused.
                ws.setKeyboardVisible(false);
                ASSERT_TRUE(tests::pumpUntil(
                    [&] { return shortcutReference() == nullptr && !keyboardShown(ws) && rig.mainWindowFocused(); }));
                // Nor at a Shift pressed later: the Alt was part of the Alt+Tab.
                x.tap(xkeys::shift);
                tests::pumpFor(100);
                EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus()) << "a menu opened at Shift";
            }
        }
    }
}

// The place on the screen within 2 pixels of `first`.
::testing::AssertionResult within2Pixels(juce::Point<int> place, juce::Point<int> first)
{
    if (std::abs(place.x - first.x) <= 2 && std::abs(place.y - first.y) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at " << place.toString() << ", first at " << first.toString();
}

TEST(UnderAWindowManager, TheLiveKeyboardIsShownAgainWhereItWas)
{
    ManagedDesk rig;
    if (!rig.open())
        VELMORA_SKIP_WITHOUT_SETUP() << rig.manager.missing();
    Workspace& ws = rig.ws();
    tests::XServerInput& x = rig.x();
    // The window manager has placed the window once the program was told the X server's
    // place; that place is where the user sees the window.
    const auto placed = [&] {
        desktop::LiveKeyboardWindow& window = *ws.keyboardWindow();
        EXPECT_TRUE(tests::pumpUntil([&] { return x.screenPlace(window) == window.getScreenPosition(); }))
            << "at " << x.screenPlace(window).toString() << ", the program has it at "
            << window.getScreenPosition().toString();
        return x.screenPlace(window);
    };
    const auto show = [&] {
        EXPECT_TRUE(rig.showKeyboard());
        return placed();
    };
    // Ctrl+K in its keys, which have the focus, hides it; the keys go up in the main
    // window, as a hand's do after the window manager moved the focus there.
    const auto hide = [&] {
        ASSERT_TRUE(typeUntil(x, xkeys::character('k'), {xkeys::control},
                              [&] { return !keyboardShown(ws) && rig.mainWindowFocused(); }));
        tests::pumpFor(20);
    };

    const juce::Point<int> first = show();
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    EXPECT_TRUE(screen.contains(ws.keyboardWindow()->getScreenBounds())) << first.toString();
    hide();
    for (int showing = 2; showing <= 5; ++showing) {
        EXPECT_TRUE(within2Pixels(show(), first)) << "showing " << showing;
        hide();
    }

    // Moved by its title bar, as a user moves it, it comes back where it was put. Step by
    // step, as a hand moves: the window manager moves it by the motions after the press.
    const juce::Point<int> moved = show();
    tests::pumpFor(400); // a hand reaches the title bar a moment after the window showed
    const auto frame = ws.keyboardWindow()->getPeer()->getFrameSizeIfPresent();
    ASSERT_TRUE(frame);
    const juce::Point<int> titleBar = moved.translated(60, -(*frame).getTop() / 2);
    x.pressAt(titleBar);
    for (int step = 1; step <= 10; ++step) {
        tests::pumpFor(15);
        x.moveTo(titleBar.translated(step * 12, step * 6));
    }
    tests::pumpFor(15);
    x.releaseButton();
    desktop::LiveKeyboardWindow& window = *ws.keyboardWindow();
    ASSERT_TRUE(tests::pumpUntil([&] { return within2Pixels(x.screenPlace(window), moved.translated(120, 60)); }))
        << "the drag did not move the window: " << within2Pixels(x.screenPlace(window), moved.translated(120, 60));
    const juce::Point<int> put = placed();
    hide();
    EXPECT_TRUE(within2Pixels(show(), put));
}

// A window that has not painted for a while (the framework lets its drawing image go
// after three seconds) still opens a menu that stays open, whether the menu bar is
// clicked or the key opens it.
TEST(UnderAWindowManager, AMenuOpenedInAWindowAtRestStaysOpen)
{
    ManagedDesk rig;
    if (!rig.open())
        VELMORA_SKIP_WITHOUT_SETUP() << rig.manager.missing();
    tests::XServerInput& x = rig.x();
    auto* bar = rig.desk->window.getMenuBarComponent();
    ASSERT_NE(bar, nullptr);
    struct Way {
        const char* name;
        std::function<void()> open;
    };
    const Way ways[] = {
        {"a click on File", [&] { x.clickAt(bar->getScreenBounds().getTopLeft().translated(16, 10)); }},
        {"F10", [&] { x.tap(xkeys::f10); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // At rest, the pointer away in the screen's corner.
        x.moveTo(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea.getBottomRight()
                 - juce::Point<int>(1, 1));
        tests::pumpFor(3500);
        way.open();
        ASSERT_TRUE(tests::pumpUntil([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }))
            << "no menu opened";
        // The window manager's answers to the first paint after the rest have come by now.
        tests::pumpFor(500);
        EXPECT_NE(juce::Component::getCurrentlyModalComponent(), nullptr) << "the menu closed as it opened";
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE(tests::pumpUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    }
}

// The Live keyboard floats above the main window. Shown, it has the focus; once the main
// window came to the front (an Alt+Tab there, the shortcut reference opened with F1 and
// closed with Escape, a Shift tapped), a click on its title bar gives it the focus again:
// the window manager keeps it above the main window, where the hand finds it.
TEST(UnderAWindowManager, AClickOnTheLiveKeyboardsTitleBarFocusesItAlsoAfterTheMainWindowCameToTheFront)
{
    ManagedDesk rig;
    if (!rig.open())
        VELMORA_SKIP_WITHOUT_SETUP() << rig.manager.missing();
    Workspace& ws = rig.ws();
    tests::XServerInput& x = rig.x();
    const auto corner = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea.getBottomRight()
        - juce::Point<int>(1, 1);
    ASSERT_TRUE(rig.showKeyboard());
    tests::pumpFor(400); // a hand reaches the title bar a moment after the window showed
    desktop::LiveKeyboardWindow& keyboard = *ws.keyboardWindow();
    const auto frame = keyboard.getPeer()->getFrameSizeIfPresent();
    ASSERT_TRUE(frame);
    const juce::Point<int> titleBar = x.screenPlace(keyboard).translated(60, -(*frame).getTop() / 2);

    struct Way {
        const char* name;
        std::function<void()> before;
    };
    const Way ways[] = {
        {"after the main window came to the front",
         [&] {
             // At a hand's pace after the click before: the window manager takes an
             // Alt+Tab at once after a click on a title bar for no Alt+Tab at all.
             tests::pumpFor(400);
             ASSERT_TRUE(altTabUntil(x, [&] { return rig.mainWindowFocused(); }));
             tests::pumpFor(20); // the program hears of the focus change after the focus event
             ASSERT_TRUE(typeUntil(x, xkeys::f1, {}, [] { return shortcutReference() != nullptr; }))
                 << "no \"Velmora keyboard shortcuts\" window";
             x.tap(xkeys::escape);
             ASSERT_TRUE(tests::pumpUntil([&] { return shortcutReference() == nullptr && rig.mainWindowFocused(); }));
             x.tap(xkeys::shift);
             tests::pumpFor(100);
         }},
    };
    for (int round = 1; round <= 3; ++round) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.name) + ", round " + std::to_string(round));
            way.before();
            x.clickAt(titleBar);
            EXPECT_TRUE(tests::pumpUntil([&] { return managedAndFocused(&keyboard); }))
                << "the focus stayed " << (rig.mainWindowFocused() ? "in the main window" : "elsewhere");
            x.moveTo(corner);
        }
    }
}

// The Live keyboard comes up at its size, 720 x 230, with its keys whole, each time it is
// made: also when the window manager is busy as the window is shown and takes it in only
// afterwards, with the program's requests for the window still waiting for it.
TEST(UnderAWindowManager, TheLiveKeyboardComesUpAtItsSizeAlsoWhenTheWindowManagerIsLate)
{
    ManagedDesk rig;
    if (!rig.manager.missing().empty())
        VELMORA_SKIP_WITHOUT_SETUP() << rig.manager.missing();
    const juce::Rectangle<int> size(720, 230);
    for (const bool late : {true, false, true, false}) {
        SCOPED_TRACE(late ? "the window manager late" : "the window manager at hand");
        // A new main window each time, whose Live keyboard is made afresh.
        rig.desk.reset();
        ASSERT_TRUE(rig.open());
        Workspace& ws = rig.ws();
        if (late)
            rig.manager.pause();
        const bool shown =
            typeUntil(rig.x(), xkeys::character('k'), {xkeys::control}, [&] { return keyboardShown(ws); });
        if (late) {
            tests::pumpFor(200); // meanwhile the window's requests wait for the window manager
            rig.manager.resume();
        }
        ASSERT_TRUE(shown);
        desktop::LiveKeyboardWindow& window = *ws.keyboardWindow();
        ASSERT_TRUE(tests::pumpUntil([&] { return PrivateWindowManager::frames(window); }));
        // Settled: the X server's size and the program's agree, and stayed so for 400 ms.
        juce::Rectangle<int> seen;
        auto since = juce::Time::getMillisecondCounter();
        tests::pumpUntil([&] {
            const auto now = rig.x().screenBounds(window).withZeroOrigin();
            if (now != seen || now != window.getLocalBounds()) {
                seen = now;
                since = juce::Time::getMillisecondCounter();
            }
            return juce::Time::getMillisecondCounter() - since >= 400;
        });
        EXPECT_EQ(seen.toString(), size.toString()) << "as the X server has it";
        EXPECT_EQ(window.getLocalBounds().toString(), size.toString()) << "as the program has it";
        desktop::WorkspaceControls& c = ws.toolbar();
        EXPECT_EQ(c.keyboardPanel.getBounds().toString(), size.toString());
        EXPECT_EQ(c.onScreenKeyboard.getBounds().toString(), desktop::keyboardPanelLayout(size).keyboard.toString())
            << "the keys whole";
    }
}

} // namespace
} // namespace velmora
