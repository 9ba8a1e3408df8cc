// The program's windows come up once, at their size, under a window manager (an openbox
// of the test's own), also when the window manager is busy (held with SIGSTOP) while a
// window opens and takes it in only afterwards:
// - at the start, the main window is the one window on screen, at its size from its first
//   showing on: no small window shows before it;
// - a window shown just as the window manager starts comes on screen all the same, also
//   when the window manager is held for longer than a loaded machine takes to start one,
//   and a box opened while a new window manager replaces the running one;
// - a box or dialog ("Save this project?", "Rename track", "Recording Setup",
//   "Recording cleanup") comes up at its size with its buttons inside it, and the window
//   manager is asked for that size alone: the sizes the window passed through while it
//   was built never reach the screen, where a late window manager let the program read
//   one back and keep it.
// What the X server did is watched from a connection of the test's own.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "desktop/workflow/workflow_window.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "platform/desktop/window_showing.h"
#include "tests/app/main_window_desk.h"
#include "tests/clip_editing/clip_song_fixture.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/private_window_manager.h"
#include "tests/support/setup_skip.h"
#include "tests/support/x_server_input.h"
#include "tests/support/x_window_watch.h"

namespace velmora {
namespace {

using tests::MainWindowDesk;
using tests::PrivateWindowManager;
using tests::XWindowWatch;

juce::Rectangle<int> userArea()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
}

// The window's size once it has settled: the X server's size and the program's agree,
// and stayed so for 400 ms (10 s at most). Empty when they never agreed.
juce::Rectangle<int> settledSize(tests::XServerInput& x, juce::Component& window)
{
    juce::Rectangle<int> seen;
    bool agreed = false;
    auto since = juce::Time::getMillisecondCounter();
    tests::pumpUntil([&] {
        const auto now = x.screenBounds(window).withZeroOrigin();
        if (now != seen || now != window.getLocalBounds()) {
            seen = now;
            since = juce::Time::getMillisecondCounter();
        }
        agreed = now == window.getLocalBounds();
        return agreed && juce::Time::getMillisecondCounter() - since >= 400;
    });
    return agreed ? seen : juce::Rectangle<int>();
}

// What the user sees of a window of the program that came up: it is the one window the
// window manager put on screen since the watch began, in one frame, never another size;
// before that it was given no size but its final one (besides the 1 x 1 it is made at).
void expectCameUpOnceAt(XWindowWatch& watch, juce::Component& window, juce::Rectangle<int> size)
{
    watch.read();
    void* const handle = window.getPeer()->getNativeHandle();
    const auto native = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(handle));
    ASSERT_FALSE(watch.framesShown().empty());
    const auto frame = watch.framesShown().back().frame.withZeroOrigin();
    for (const XWindowWatch::Shown& shown : watch.framesShown()) {
        EXPECT_EQ(shown.window, native) << "another window came on screen, in a frame of "
                                        << shown.frame.withZeroOrigin().toString();
        EXPECT_EQ(shown.frame.withZeroOrigin().toString(), frame.toString()) << "came on screen at another size";
    }
    for (const auto& given : watch.geometryBeforeFraming(handle))
        if (given.getWidth() != 1 || given.getHeight() != 1)
            EXPECT_EQ(given.withZeroOrigin().toString(), size.toString()) << "the window manager was asked for it";
}

// Every button of the window lies inside it, but for those a scrolled view holds.
void expectButtonsInside(juce::Component& window)
{
    std::function<void(juce::Component&)> look = [&](juce::Component& parent) {
        for (auto* child : parent.getChildren()) {
            if (!child->isVisible() || dynamic_cast<juce::Viewport*>(child) != nullptr)
                continue;
            if (auto* button = dynamic_cast<juce::Button*>(child)) {
                const auto bounds = window.getLocalArea(button, button->getLocalBounds());
                EXPECT_TRUE(window.getLocalBounds().contains(bounds))
                    << "\"" << button->getButtonText() << "\" at " << bounds.toString() << " outside "
                    << window.getLocalBounds().toString();
            }
            look(*child);
        }
    };
    look(window);
}

TEST(UnderAWindowManager, TheMainWindowComesUpOnceAtItsSizeAlsoWhenTheWindowManagerIsLate)
{
    PrivateWindowManager manager;
    if (!manager.missing().empty())
        VELMORA_SKIP_WITHOUT_SETUP() << manager.missing();
    for (const bool late : {false, true, false, true}) {
        SCOPED_TRACE(late ? "the window manager late" : "the window manager at hand");
        XWindowWatch watch;
        ASSERT_TRUE(watch.ready());
        if (late)
            manager.pause();
        auto desk = std::make_unique<MainWindowDesk>();
        if (late) {
            tests::pumpFor(200); // meanwhile the window's requests wait for the window manager
            manager.resume();
        }
        // Framed and on screen, as the X server has it.
        ASSERT_TRUE(tests::pumpUntil([&] {
            watch.read();
            return watch.framedOnScreen(desk->window.getPeer()->getNativeHandle());
        }));
        const auto sizes = mainWindowSizes(userArea());
        const juce::Rectangle<int> size(sizes.width, sizes.height);
        EXPECT_EQ(settledSize(desk->x, desk->window).toString(), size.toString());
        expectCameUpOnceAt(watch, desk->window, size);
    }
}

// A window manager held as a loaded machine can hold one, 40 s, for as long as the
// program's steps of asking again for a window would take at the scale they are given in
// these tests (a twentieth), so CI does not wait the 40 s. VELMORA_WINDOW_MANAGER_HELD=40
// holds it the real 40 s at the program's own steps.
struct Hold {
    int milliseconds;
    double stepScale;
};

Hold longHold()
{
    if (const char* seconds = std::getenv("VELMORA_WINDOW_MANAGER_HELD"); seconds != nullptr && std::atoi(seconds) > 0)
        return {std::atoi(seconds) * 1000, 1.0};
    return {2000, 0.05};
}

// The program's steps at the hold's scale while it lives, and at their own after.
struct ScaledSteps {
    explicit ScaledSteps(double scale) { WindowShowingKeeper::scaleStepsForTests(scale); }
    ~ScaledSteps() { WindowShowingKeeper::scaleStepsForTests(1.0); }
    ScaledSteps(const ScaledSteps&) = delete;
    ScaledSteps& operator=(const ScaledSteps&) = delete;
};

// A window manager drops the maps and moves that reach it while it starts up (openbox
// does): the main window, shown just as one starts, still comes on screen in its frame at
// its size, whether the window manager took the screen after the program had connected
// or before (the program then never hears it come), and however long the window manager
// is held. The window manager is held (SIGSTOP) from the moment it has the screen until
// well after the window has asked to be shown.
TEST(UnderAWindowManager, AWindowShownAsTheWindowManagerStartsComesOnScreenAtItsSize)
{
    tests::GuiSession gui;
    tests::XServerInput x;
    ASSERT_TRUE(x.ready());
    struct Way {
        bool managerFirst;
        Hold hold;
    };
    const Way ways[] = {{false, {200, 1.0}}, {true, {200, 1.0}}, {false, longHold()}, {true, longHold()}};
    for (const Way& way : ways) {
        SCOPED_TRACE((way.managerFirst ? std::string("the window manager took the screen before the program")
                                       : std::string("the window manager took the screen after the program"))
                     + ", held " + std::to_string(way.hold.milliseconds) + " ms");
        const ScaledSteps steps(way.hold.stepScale);
        std::unique_ptr<PrivateWindowManager> manager;
        const auto startManager = [&] {
            manager = std::make_unique<PrivateWindowManager>();
            manager->pause();
        };
        if (way.managerFirst) {
            startManager();
            tests::pumpFor(100); // its announcement is read before the program's keepers are
        }
        auto application = std::make_unique<Application>();
        Application::Window window{false};
        tests::pumpFor(50);
        if (!way.managerFirst)
            startManager();
        if (!manager->missing().empty())
            VELMORA_SKIP_WITHOUT_SETUP() << manager->missing();
        window.setVisible(true);
        tests::pumpFor(way.hold.milliseconds); // the map reaches the window manager while it starts up
        manager->resume();
        ASSERT_TRUE(tests::pumpUntil([&] { return PrivateWindowManager::frames(window); }))
            << "the window never came on screen";
        EXPECT_EQ(settledSize(x, window).toString(), window.getLocalBounds().toString());
    }
}

// A MIDI track "Keys" with a clip, an audio track "vox" with a one-second clip "v1".
Song songWithAnAudioClip()
{
    Song song = tests::clipSong();
    tests::addMidiClip(song, 0, "k1", 0);
    tests::addAudio(song, 1, "v1", 0);
    return song;
}

// The shown window of the program titled `title`, or nullptr.
juce::Component* shownWindow(const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent(i);
            window != nullptr && window->getName() == title && window->isShowing())
            return window;
    return nullptr;
}

struct Box {
    const char* title;
    std::function<void(desktop::Workspace&)> open;
    // Its size where the program gives it one; a box takes the size its text and buttons need.
    std::function<std::optional<juce::Rectangle<int>>()> size;
};

TEST(UnderAWindowManager, BoxesAndDialogsComeUpAtTheirSizeAlsoWhenTheWindowManagerIsLate)
{
    PrivateWindowManager manager;
    if (!manager.missing().empty())
        VELMORA_SKIP_WITHOUT_SETUP() << manager.missing();
    MainWindowDesk desk;
    ASSERT_TRUE(tests::pumpUntil([&] { return PrivateWindowManager::frames(desk.window); }));
    desktop::Workspace& ws = desk.ws();
    ws.session().open(songWithAnAudioClip(), std::nullopt, true, nullptr, nullptr);
    ws.refresh();
    const auto none = [] { return std::optional<juce::Rectangle<int>>(); };
    const Box boxes[] = {
        {"Save this project?",
         [](desktop::Workspace& w) {
             w.edit([](Song& song) { song.title = "Unsaved idea"; });
             w.performMainMenuCommand(1001); // New project
         },
         none},
        {"Rename track",
         [](desktop::Workspace& w) {
             w.selectTrack(0);
             w.performMainMenuCommand(4003);
         },
         none},
        {"Recording Setup", [](desktop::Workspace& w) { w.performMainMenuCommand(5501); },
         [] {
             return std::optional<juce::Rectangle<int>>({0, 0, 600, 414});
         }},
        {"Recording cleanup",
         [](desktop::Workspace& w) {
             w.selectTrack(1);
             w.selectTimelineClip(1, "v1", false);
             w.showWorkflowEditor(1);
         },
         [] { return std::optional<juce::Rectangle<int>>(desktop::workflowWindowSize(userArea())); }},
    };
    for (const bool late : {true, false, true}) {
        for (const Box& box : boxes) {
            SCOPED_TRACE(std::string(box.title)
                         + (late ? ", the window manager late" : ", the window manager at hand"));
            XWindowWatch watch;
            ASSERT_TRUE(watch.ready());
            if (late)
                manager.pause();
            box.open(ws);
            juce::Component* window = nullptr;
            const bool opened = tests::pumpUntil([&] { return (window = shownWindow(box.title)) != nullptr; });
            if (late) {
                tests::pumpFor(200); // meanwhile the window's requests wait for the window manager
                manager.resume();
            }
            ASSERT_TRUE(opened) << "it did not open";
            juce::Component::SafePointer<juce::Component> open(window);
            ASSERT_TRUE(tests::pumpUntil([&] {
                watch.read();
                return open != nullptr && watch.framedOnScreen(open->getPeer()->getNativeHandle());
            }));
            const auto settled = settledSize(desk.x, *window);
            const auto size = box.size().value_or(window->getLocalBounds());
            EXPECT_EQ(settled.toString(), size.toString()) << "as the X server and the program have it";
            expectCameUpOnceAt(watch, *window, size);
            expectButtonsInside(*window);

            while (auto* modal = juce::Component::getCurrentlyModalComponent())
                modal->exitModalState(0);
            if (open != nullptr)
                open->setVisible(false);
            tests::pumpFor(50);
        }
    }
}

// A box opened while a new window manager takes the screen from the running one (openbox
// --replace) and is held, just after it took the screen's selection (the one it replaces
// leaves, and the box goes on screen unframed until the new one frames it) or just after
// it said that it runs (it has the box's map and loses it as it starts up): the box comes
// on screen in its frame once the new window manager runs, however long it was held.
TEST(UnderAWindowManager, ABoxOpenedAsAWindowManagerReplacesTheRunningOneComesOnScreen)
{
    auto manager = std::make_unique<PrivateWindowManager>();
    if (!manager->missing().empty())
        VELMORA_SKIP_WITHOUT_SETUP() << manager->missing();
    MainWindowDesk desk;
    ASSERT_TRUE(tests::pumpUntil([&] { return PrivateWindowManager::frames(desk.window); }));
    desktop::Workspace& ws = desk.ws();
    ws.session().open(songWithAnAudioClip(), std::nullopt, true, nullptr, nullptr);
    ws.refresh();
    const auto none = [] { return std::optional<juce::Rectangle<int>>(); };
    const Box saveBox{"Save this project?",
                      [](desktop::Workspace& w) {
                          w.edit([](Song& song) { song.title = "Unsaved idea"; });
                          w.performMainMenuCommand(1001); // New project
                      },
                      none};
    const Box renameBox{"Rename track",
                        [](desktop::Workspace& w) {
                            w.selectTrack(0);
                            w.performMainMenuCommand(4003);
                        },
                        none};
    struct Way {
        const Box& box;
        bool heldOnceAnnounced;
        Hold hold;
    };
    const Way ways[] = {
        {saveBox, false, {200, 1.0}},
        {renameBox, true, {200, 1.0}},
        {renameBox, false, longHold()},
        {saveBox, true, longHold()},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(std::string(way.box.title) + ", the new window manager held "
                     + (way.heldOnceAnnounced ? "once it said it runs" : "once it took the screen") + " for "
                     + std::to_string(way.hold.milliseconds) + " ms");
        const ScaledSteps steps(way.hold.stepScale);
        auto next = std::make_unique<PrivateWindowManager>(PrivateWindowManager::Start::replacing);
        ASSERT_EQ(next->missing(), "");
        if (way.heldOnceAnnounced)
            ASSERT_TRUE(next->waitUntilAnnounced());
        next->pause();
        XWindowWatch watch;
        ASSERT_TRUE(watch.ready());
        way.box.open(ws);
        juce::Component* window = nullptr;
        const bool opened = tests::pumpUntil([&] { return (window = shownWindow(way.box.title)) != nullptr; });
        tests::pumpFor(way.hold.milliseconds);
        next->resume();
        manager = std::move(next); // the one replaced has left by itself
        ASSERT_TRUE(opened) << "it did not open";
        juce::Component::SafePointer<juce::Component> open(window);
        EXPECT_TRUE(tests::pumpUntil([&] {
            watch.read();
            return open != nullptr && watch.framedOnScreen(open->getPeer()->getNativeHandle());
        })) << "the box never came on screen in a frame";
        if (open != nullptr)
            EXPECT_EQ(settledSize(desk.x, *open).toString(), open->getLocalBounds().toString());

        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState(0);
        if (open != nullptr)
            open->setVisible(false);
        tests::pumpFor(50);
    }
}

} // namespace
} // namespace velmora
