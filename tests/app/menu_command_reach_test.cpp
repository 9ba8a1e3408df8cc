// Every item of the main menu bar, as the window builds it, reaches the code of its
// command; the commands and keys that reach the transport, tempo, device and tool
// code show what they do in the window.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_dispatch.h"
#include "app/main_window.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/layout/layout_file.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "patterns/scales.h"
#include "plugins/factory_sound_states.h"
#include "plugins/plugin_identity.h"
#include "selfchecks/workspace/harness.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_menus.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/preview_audio_files.h"
#include "tests/desktop/timeline_song.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

// A shown workspace with the application's menus whose engine plays on one synthetic
// output, so that transport commands have a loaded song to move through.
struct CommandRig : tests::DesktopWorkspace {
    CommandRig()
    {
        // The main window's maximise, counted where the user would see the window change.
        ws().onToggleFullScreen = [this] { ++windowToggles; };
        auto device = std::make_unique<tests::FakeDeviceType>(std::vector<std::string>{"Out A"}, 48000.0);
        startedDevice = device->startedDevice;
        ws().arrangementEngine().useSyntheticDeviceType(std::move(device));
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
        // A scan started by the last command runs on its own thread; on a loaded machine it
        // may outlast the command, and while it runs the scan items read otherwise.
        tests::pumpUntil([this] { return !ws().isJobRunning() && !ws().catalogue().scanStatus().scanning; });
        // A take the last command started is finished, as its own command does, while the
        // device plays on as a sound card would.
        if (ws().live().isRecording() || ws().trackRecording != nullptr)
            ws().performMainMenuCommand(5003);
        if (ws().quickRecorder().isRecording())
            ws().performMainMenuCommand(5004);
        tests::pumpUntil([this] {
            playDevice();
            if (ws().finishPending && ws().live().isCaptureIdle())
                ws().performMainMenuCommand(5002); // the second Stop collects the take
            return ws().canEdit();
        });
        tests::pumpFor(10);
    }

    // A few blocks of the synthetic device, as its audio thread would play them.
    void playDevice()
    {
        std::vector<std::vector<float>> channels(2);
        for (int block = 0; block < 4 && *startedDevice != nullptr; ++block)
            (*startedDevice)->run(channels, 256);
    }

    std::shared_ptr<tests::FakeDevice*> startedDevice;
    std::uint64_t deviceStarts = 0; // before a reconnection
    int windowToggles = 0;

    double seconds(std::int64_t tick) { return ws().currentSong().secondsAtTick(tick); }
    bool playheadAt(double target) { return std::abs(ws().arrangementEngine().positionSeconds() - target) < 1e-6; }
    bool menuShows(const char* text) { return tests::openMenuItemTexts().contains(text); }
};

struct MenuEntry {
    int id;
    juce::String path;
    bool enabled;
    bool ticked;
};

void collectItems(const juce::PopupMenu& menu, const juce::String& path, std::vector<MenuEntry>& entries)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();) {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            collectItems(*item.subMenu, path + " > " + item.text, entries);
        else if (item.itemID != 0)
            entries.push_back({item.itemID, path + " > " + item.text, item.isEnabled, item.isTicked});
    }
}

std::vector<MenuEntry> menuBarItems(desktop::Workspace& ws)
{
    DesktopMenuModel bar(ws);
    std::vector<MenuEntry> entries;
    const juce::StringArray names = bar.getMenuBarNames();
    for (int index = 0; index < names.size(); ++index)
        collectItems(bar.getMenuForIndex(index, names[index]), names[index], entries);
    return entries;
}

// The components a user sees in the workspace and on the desktop: the top-level windows
// (dialogs, menus, tool windows) and the workspace's own parts two levels down, each
// with its place; a panel shown, hidden, floated or resized shows here.
void describeComponents(juce::Component& component, int depth, std::ostringstream& out)
{
    for (auto* child : component.getChildren()) {
        if (!child->isVisible())
            continue;
        out << typeid(*child).name() << ' ' << child->getName() << ' ' << child->getBounds().toString() << '\n';
        if (depth > 0)
            describeComponents(*child, depth - 1, out);
    }
}

// Everything a command may change that the user can see or hear about, as one text:
// the document (revision, history, path), the selection, tools and transport, the view
// (the layout settings, zoom, panels, windows, open menus), the status line, a job, a
// chooser asked, the clipboard, the device, MIDI learn and the plug-in scan.
std::string whatTheUserSees(CommandRig& rig)
{
    auto& ws = rig.ws();
    const auto& session = ws.session();
    std::ostringstream out;
    out << "document " << session.identity() << ' ' << ws.documentRevision() << ' ' << session.undoCount() << ' '
        << session.redoCount() << ' ' << session.hasUnsavedChanges() << '\n';
    const auto& selection = ws.selection();
    out << "selection " << selection.selectedTrackIndex << ' ' << selection.primaryClipId << ' '
        << selection.selectedClipIds.size() << ' ' << selection.timelineClipSelection.size() << '\n';
    const auto& tools = ws.tools();
    out << "tools " << static_cast<int>(tools.timelineTool) << ' ' << tools.noteTool << ' ' << tools.snapTicks << ' '
        << tools.noteLength << ' ' << tools.newNoteVelocity << ' ' << tools.scaleLock << '\n';
    const auto transport = ws.transport();
    auto& engine = ws.arrangementEngine();
    out << "transport " << transport.loopOn << ' ' << transport.patternPlayback << ' ' << transport.metronome << ' '
        << engine.isPlaying() << ' ' << engine.positionSeconds() << ' ' << ws.toolbar().countInChooser.getSelectedId()
        << ' ' << ws.positionDisplay << ' ' << engine.audioStatistics().deviceStarts << '\n';
    const auto view = ws.timelineViewSettings();
    out << "view " << view.zoomFactor << ' ' << view.barsPerView << ' ' << view.rowHeight << ' ' << ws.tempoGraphVisible
        << ' ' << ws.noteHeight << ' ' << ws.pianoViewTicks << ' ' << ws.isEditorExpanded() << ' '
        << ws.isKeyboardVisible() << ' ' << ws.isMidiLearning() << '\n'
        << desktop::writeLayoutSettings(ws.captureLayoutSettings()) << '\n';
    out << "status " << ws.statusLine().getText() << '\n';
    out << "job " << ws.isJobRunning() << ' ' << ws.lastJobLabel() << '\n';
    out << "chooser " << ws.syntheticFileChoice.has_value() << ' ' << ws.isFileChooserOpen() << '\n';
    out << "clipboard " << ws.clipClipboard().get() << ' ' << ws.multiTrackClipboard().get() << '\n';
    out << "scan " << ws.catalogue().scanStatus().scanning << '\n';
    out << "maximised " << rig.windowToggles << '\n';
    auto& desktopWindows = juce::Desktop::getInstance();
    for (int i = 0; i < desktopWindows.getNumComponents(); ++i)
        if (auto* window = desktopWindows.getComponent(i); window->isVisible())
            out << "window " << window << ' ' << window->getName() << ' ' << window->getBounds().toString() << '\n';
    if (auto* modal = juce::Component::getCurrentlyModalComponent())
        out << "modal " << modal << ' ' << modal->getName() << '\n';
    describeComponents(ws, 2, out);
    return out.str();
}

// The rig's two states, each from a fresh copy of a small arrangement with a loop range,
// two undo steps of which one is undone, clips on the clipboard, the playhead at bar 3, no
// MIDI learn waiting and the song (not a pattern) on the transport: the Bass track (a poly synth
// with an effect and three clips, two of them selected) with the Browser hidden, or the
// audio track with its clip and the Browser shown.
void prepareState(CommandRig& rig, bool audio)
{
    auto& ws = rig.ws();
    rig.settle();
    ws.arrangementEngine().stop();
    if (ws.isPatternPlayback())
        ws.runGuarded([&] { ws.setPatternPlayback(false); });
    if (ws.isMidiLearning())
        ws.cancelMidiLearn({});
    ws.showStartPage(false);
    // The layout differs from every preset: the Browser is hidden in the first state.
    ws.arrangeLayout(0);
    if (!audio)
        ws.showPanel(0, false);
    Song song = tests::timelineSong();
    song.loopRange = TimelineLoopRange{0, 3840};
    Track& bass = song.tracks[1];
    bass.sampler.reset();
    bass.instrument = factoryPresetState("polysynth", "");
    bass.effects.push_back(makeStockEffectSlot("eq"));
    MidiClip third = bass.midiClips.back();
    third.id = "bass-c";
    third.startTick = 6 * 3840;
    bass.midiClips.push_back(third);
    ws.session().open(song, std::nullopt, true, nullptr, nullptr);
    ws.refresh();
    ws.edit([](Song& edited) { edited.title = "First"; });
    ws.edit([](Song& edited) { edited.title = "Second"; });
    ws.applyHistory(false);
    if (audio)
        ws.select({2, "voice", {"voice"}, {{"track-Audio", "voice"}}});
    else
        ws.select({1, "bass-a", {"bass-a", "bass-b"}, {{"track-Bass", "bass-a"}, {"track-Bass", "bass-b"}}});
    if (ws.clipCommands.copySelectedClips)
        ws.clipCommands.copySelectedClips(false);
    // An edit that rebuilds the graph reloads a check's engine without its device.
    if (ws.arrangementEngine().isLoaded() && !ws.arrangementEngine().isLiveOutputReady())
        ws.arrangementEngine().unload();
    ws.ensureAudioEngineReady();
    ws.arrangementEngine().seek(rig.seconds(7680));
    ws.syntheticFileChoice = juce::File(); // a file chooser answers as cancelled
    tests::pumpFor(30);
    ws.statusLine().setText({}, juce::dontSendNotification);
}

// The ranges of items that choose one of several values: choosing the value already
// ticked keeps it.
bool isChoice(int id)
{
    const int scales = static_cast<int>(supportedScales().size());
    const std::pair<int, int> choices[] = {
        {3010, 3018},          {3040, 3048}, {3060, 3062}, {5011, 5012}, {5301, 5303}, {5401, 5406}, {5601, 5612},
        {5621, 5620 + scales}, {5651, 5658}, {5701, 5718}, {9001, 9010}, {9101, 9106}, {9201, 9204},
    };
    return std::any_of(std::begin(choices), std::end(choices),
                       [id](const auto& range) { return id >= range.first && id <= range.second; });
}

// Every enabled item of the menu bar does something a user can see, in a state where it
// is enabled: an item whose action changes nothing fails here. Choosing the item that is
// already ticked keeps the current choice. The items below are enabled in the rig but
// their effect is outside what a synthetic rig can see, each with the reason and the test
// that holds it; the items never enabled in the rig's states are listed too.
TEST(MenuCommandReach, EveryItemOfTheMenuBarReachesAnAction)
{
    const std::map<int, const char*> unseen = {
        {1012,
         "Exit asks the application to quit; a test program has none (MainWindow.FileExitAsksTheApplicationToQuit)"},
        {5015,
         "one tap starts the count and the second sets the tempo "
         "(MenuCommandReach.TransportToolAndDeviceCommandsShowTheirEffect)"},
        {5017,
         "nothing sounds or runs in the rig to end "
         "(CommandDispatch.AllNotesOffStopsTheBrowsersPreviewAndAnEditorsAudition)"},
    };
    const std::map<int, const char*> neverEnabled = {
        {2061,
         "needs an empty clip hidden under another "
         "(HiddenDuplicateCommand.RemovesWhatItCanInOneStepAndSaysWhatStayed)"},
        {4015, "needs a frozen track"},
        {5802, "needs a MIDI learn waiting for a control"},
        {6004, "needs a running plug-in scan"},
    };

    CommandRig rig;
    auto& ws = rig.ws();
    // An entry for Open recent (gone by now, so opening it says so).
    ws.rememberRecentProject(juce::File("/no/such/listed.vlmp"));
    prepareState(rig, false);
    const std::vector<MenuEntry> entries = menuBarItems(ws);
    ASSERT_GT(entries.size(), 150u);

    for (const MenuEntry& listed : entries) {
        SCOPED_TRACE(listed.path.toStdString() + " (" + std::to_string(listed.id) + ")");
        // The item as the menus show it in the first state that enables it.
        std::optional<MenuEntry> shown;
        for (const bool audio : {false, true}) {
            try {
                prepareState(rig, audio);
            } catch (const std::exception& failure) {
                FAIL() << "preparing the rig: " << failure.what() << " live " << ws.live().isRecording() << " open "
                       << ws.finishPending << " take " << (ws.trackRecording != nullptr) << " quick "
                       << ws.quickRecorder().isRecording() << " idle " << ws.live().isCaptureIdle();
            }
            for (const MenuEntry& entry : menuBarItems(ws))
                if (entry.id == listed.id && entry.path == listed.path && entry.enabled)
                    shown = entry;
            if (shown)
                break;
        }
        ASSERT_TRUE(ws.canEdit()) << rig.status();
        if (!shown) {
            EXPECT_TRUE(neverEnabled.count(listed.id) != 0)
                << "enabled in neither of the rig's states: give the rig a state that enables it, or list it";
            EXPECT_EQ(dispatchMainMenuCommand(ws, listed.id), CommandReach::handled);
            continue;
        }
        EXPECT_EQ(neverEnabled.count(listed.id), 0u) << "listed as never enabled, but it is";
        const std::string before = whatTheUserSees(rig);
        EXPECT_EQ(dispatchMainMenuCommand(ws, listed.id), CommandReach::handled);
        if ((shown->ticked && isChoice(listed.id)) || unseen.count(listed.id) != 0)
            continue;
        EXPECT_TRUE(tests::pumpUntil([&] { return whatTheUserSees(rig) != before; }))
            << "the command changed nothing a user can see";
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
            EXPECT_TRUE(tests::pumpUntil([&] { return c.shown(rig); })) << rig.status();
        }
    }
}

} // namespace
} // namespace velmora
