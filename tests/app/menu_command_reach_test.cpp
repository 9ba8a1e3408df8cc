// Every item of the main menu bar, as the window builds it, reaches the code of its
// command; the commands and keys that reach the transport, tempo, device and tool
// code show what they do in the window.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_dispatch.h"
#include "app/main_window.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "selfchecks/workspace/harness.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_menus.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/preview_audio_files.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

// A shown workspace with the application's menus whose engine plays on one synthetic
// output, so that transport commands have a loaded song to move through.
struct CommandRig : tests::DesktopWorkspace {
    CommandRig()
    {
        ws().arrangementEngine().useSyntheticDeviceType(
            std::make_unique<tests::FakeDeviceType>(std::vector<std::string>{"Out A"}, 48000.0));
        ws().audioDeviceInCheck = true;
        selfchecks::useApplicationMenus(ws());
        openBlankSong();
        show();
        ws().showStartPage(false);
    }

    // Closes what the last command left open and waits for its job, so that the next
    // command meets a workspace that may edit.
    void settle()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        for (int i = 0; i < 20 && juce::Component::getCurrentlyModalComponent() != nullptr; ++i) {
            juce::Component::getCurrentlyModalComponent()->exitModalState(0);
            tests::pumpFor(5);
        }
        tests::pumpUntil([this] { return !ws().isJobRunning(); }, 30000);
        // A take the last command started is finished, as its own command does.
        if (ws().live().isRecording() || ws().trackRecording != nullptr)
            ws().performMainMenuCommand(5003);
        if (ws().quickRecorder().isRecording())
            ws().performMainMenuCommand(5004);
        tests::pumpUntil([this] { return ws().canEdit(); }, 30000);
        tests::pumpFor(10);
    }

    std::uint64_t deviceStarts = 0; // before a reconnection

    double seconds(std::int64_t tick) { return ws().currentSong().secondsAtTick(tick); }
    bool playheadAt(double target) { return std::abs(ws().arrangementEngine().positionSeconds() - target) < 1e-6; }
    bool menuShows(const char* text) { return tests::openMenuItemTexts().contains(text); }
};

struct MenuEntry {
    int id;
    juce::String path;
    bool enabled;
};

void collectItems(const juce::PopupMenu& menu, const juce::String& path, std::vector<MenuEntry>& entries)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();) {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            collectItems(*item.subMenu, path + " > " + item.text, entries);
        else if (item.itemID != 0)
            entries.push_back({item.itemID, path + " > " + item.text, item.isEnabled});
    }
}

TEST(MenuCommandReach, EveryItemOfTheMenuBarReachesAnAction)
{
    CommandRig rig;
    auto& ws = rig.ws();
    // The menus of a project with a MIDI track, so that the track's items are built too.
    ws.performMainMenuCommand(4001);
    rig.settle();

    DesktopMenuModel bar(ws);
    std::vector<MenuEntry> entries;
    const juce::StringArray names = bar.getMenuBarNames();
    for (int index = 0; index < names.size(); ++index)
        collectItems(bar.getMenuForIndex(index, names[index]), names[index], entries);
    ASSERT_GT(entries.size(), 150u);

    for (const MenuEntry& entry : entries) {
        // The empty recent list's line says so and is never enabled.
        if (!entry.enabled && entry.path.endsWith("No recent projects yet"))
            continue;
        SCOPED_TRACE(entry.path.toStdString() + " (" + std::to_string(entry.id) + ")");
        rig.settle();
        ASSERT_TRUE(ws.canEdit()) << rig.status() << " job " << ws.isJobRunning() << " live " << ws.live().isRecording()
                                  << " take " << (ws.trackRecording != nullptr) << " quick "
                                  << ws.quickRecorder().isRecording();
        ws.syntheticFileChoice = juce::File(); // a file chooser answers as cancelled
        EXPECT_EQ(dispatchMainMenuCommand(ws, entry.id), CommandReach::handled);
    }
    rig.settle();
    EXPECT_EQ(dispatchMainMenuCommand(ws, 424242), CommandReach::unknown);
}

// The commands whose action is a button of the window, a menu of their own, the
// device or the sample chooser: each shows its effect, through its menu id and, where
// it has one, its shortcut key pressed on the focused timeline.
TEST(MenuCommandReach, TransportToolAndDeviceCommandsShowTheirEffect)
{
    tests::ScratchFolder scratch;
    const juce::File sample((scratch / "kick.wav").string());
    ASSERT_TRUE(tests::writePreviewWav(sample, 4800));

    struct Case {
        const char* name;
        int id;
        int key; // 0: no shortcut
        juce::ModifierKeys modifiers;
        std::function<void(CommandRig&)> prepare;
        std::function<bool(CommandRig&)> shown;
    };
    const auto fromBarThree = [](CommandRig& r) {
        r.ws().ensureAudioEngineReady();
        r.ws().arrangementEngine().seek(r.seconds(7680));
    };
    const juce::ModifierKeys none;
    const juce::ModifierKeys command(juce::ModifierKeys::commandModifier);
    const Case cases[] = {
        {"Go to start", 5005, juce::KeyPress::homeKey, none, fromBarThree,
         [](CommandRig& r) { return r.playheadAt(0.0); }},
        {"Previous bar", 5006, 0, none, fromBarThree, [](CommandRig& r) { return r.playheadAt(r.seconds(3840)); }},
        {"Next bar", 5007, 0, none, fromBarThree, [](CommandRig& r) { return r.playheadAt(r.seconds(11520)); }},
        {"Go to end", 5008, juce::KeyPress::endKey, none, fromBarThree,
         [](CommandRig& r) { return r.playheadAt(r.seconds(r.ws().currentSong().lengthTicks())); }},
        {"Go to start with no song loaded loads it first", 5005, juce::KeyPress::homeKey, none,
         [](CommandRig& r) { r.ws().arrangementEngine().unload(); },
         [](CommandRig& r) { return r.ws().arrangementEngine().isLoaded() && r.playheadAt(0.0); }},
        {"Tap tempo: the second tap sets the tempo", 5015, 0, none,
         [](CommandRig& r) {
             r.ws().toolbar().tapButton.triggerClick();
             tests::pumpFor(300);
         },
         [](CommandRig& r) { return std::abs(r.ws().currentSong().tempoAtTick(0) - 120.0) > 0.5; }},
        {"Fit the arrangement", 5511, '0', command,
         [](CommandRig& r) { r.ws().toolbar().barsChooser.setSelectedId(1, juce::sendNotificationSync); },
         [](CommandRig& r) { return r.ws().toolbar().barsChooser.getText() == "Fit song"; }},
        {"Audio / MIDI settings",
         6001,
         ',',
         command,
         {},
         [](CommandRig& r) { return r.menuShows("Audio output") && r.menuShows("MIDI input"); }},
        {"Reconnect audio device", 6005, 0, none,
         [](CommandRig& r) {
             r.ws().ensureAudioEngineReady();
             r.deviceStarts = r.ws().arrangementEngine().audioStatistics().deviceStarts;
         },
         [](CommandRig& r) {
             return r.ws().arrangementEngine().audioStatistics().deviceStarts > r.deviceStarts
                 && r.status() == "Audio output reconnected: Out A";
         }},
        {"Track folders", 4060, 0, none, {}, [](CommandRig& r) { return r.menuShows("New empty folder..."); }},
        {"Quantize / transform pattern",
         6006,
         0,
         none,
         {},
         [](CommandRig& r) { return r.menuShows("Quantize note starts"); }},
        {"Tempo map tools", 6008, 0, none, {}, [](CommandRig& r) { return r.menuShows("Double tempo"); }},
        {"Load sample into the selected MIDI track's sound", 4005, 0, none,
         [&sample](CommandRig& r) {
             r.ws().performMainMenuCommand(4001);
             r.settle();
             r.ws().syntheticFileChoice = sample;
         },
         [](CommandRig& r) {
             const Track* track = r.ws().selectedTrack();
             return !r.ws().isJobRunning() && track != nullptr && track->sampler.has_value()
                 && !track->instrument.has_value();
         }},
    };
    for (const Case& c : cases) {
        for (const bool byKey : {false, true}) {
            if (byKey && c.key == 0)
                continue;
            SCOPED_TRACE(std::string(c.name) + (byKey ? " (key)" : " (menu id)"));
            CommandRig rig;
            if (c.prepare)
                c.prepare(rig);
            rig.settle();
            ASSERT_FALSE(c.shown(rig)) << "the effect shows before the command";
            if (byKey) {
                rig.ws().timelineView().grabKeyboardFocus();
                ASSERT_TRUE(tests::pressKey(rig.ws(), juce::KeyPress(c.key, c.modifiers, 0)));
            } else {
                rig.ws().performMainMenuCommand(c.id);
            }
            EXPECT_TRUE(tests::pumpUntil([&] { return c.shown(rig); }, 5000)) << rig.status();
        }
    }
}

} // namespace
} // namespace velmora
