// The track input commands and menus of the workspace, and the single MIDI take's
// finish, driven through an isolated workspace whose engine plays without a device: its
// audio inputs are a synthetic interface fed block by block.

#include <gtest/gtest.h>

#include <cmath>

#include "desktop/recording/track_input_menu.h"
#include "engine/live/live_engine_impl.h"
#include "tests/clip_editing/clip_song_fixture.h"
#include "tests/desktop/live_midi_driver.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/refusal.h"
#include "tests/support/window_focus.h"

namespace velmora {
namespace {

AudioInputEndpoint endpoint(const std::string& id, int channels)
{
    AudioInputEndpoint e{"Interface " + id, id, {}};
    for (int c = 1; c <= channels; ++c)
        e.channelLabels.push_back("Input " + std::to_string(c));
    return e;
}

// Every item of a menu and its submenus, depth first: id and text.
std::vector<std::pair<int, juce::String>> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<std::pair<int, juce::String>> items;
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();) {
        const auto& item = it.getItem();
        if (item.itemID != 0)
            items.emplace_back(item.itemID, item.text);
    }
    return items;
}

TEST(TrackInputMenus, ChannelItemsAlternateMonoAndStereoAndNumberOnAcrossInterfaces)
{
    const struct {
        std::vector<int> channels;
        std::vector<std::pair<int, juce::String>> expectedStart; // the channel items the menu begins with
        std::size_t channelItems;
    } cases[] = {
        {{1}, {{100, "Mono: Input 1"}}, 1},
        {{3, 2},
         {{100, "Mono: Input 1"},
          {101, "Stereo: Input 1 / Input 2"},
          {102, "Mono: Input 2"},
          {103, "Stereo: Input 2 / Input 3"},
          {104, "Mono: Input 3"},
          {105, "Mono: Input 1"}},
         8},
        {{200}, {{100, "Mono: Input 1"}, {101, "Stereo: Input 1 / Input 2"}}, 255},
    };
    for (const auto& c : cases) {
        std::vector<AudioInputEndpoint> endpoints;
        for (std::size_t i = 0; i < c.channels.size(); ++i)
            endpoints.push_back(endpoint("alsa:" + std::to_string(i), c.channels[i]));
        const desktop::AudioInputMenu menu = desktop::createAudioInputMenu("Vox", {}, endpoints, {}, 0.0);
        EXPECT_EQ(menu.channelItems.size(), c.channelItems);
        std::vector<std::pair<int, juce::String>> channelItems;
        for (const auto& item : itemsOf(menu.menu))
            if (item.first >= 100)
                channelItems.push_back(item);
        ASSERT_GE(channelItems.size(), c.expectedStart.size());
        for (std::size_t i = 0; i < c.expectedStart.size(); ++i)
            EXPECT_EQ(channelItems[i], c.expectedStart[i]);
    }
    const auto stereo =
        desktop::createAudioInputMenu("Vox", {true, InputMonitoringMode::On}, {endpoint("alsa:a", 3)}, {}, 0.0)
            .channelItems.at(103);
    EXPECT_EQ(stereo, (AudioInputAssignment{true, InputMonitoringMode::On, "alsa:a", 1, 2}));

    const auto none = itemsOf(desktop::createAudioInputMenu("Vox", {false, InputMonitoringMode::Off, "alsa:x", 0, -1},
                                                            {}, {{"", true}}, 12.34)
                                  .menu);
    const std::vector<std::pair<int, juce::String>> notes(none.end() - 5, none.end());
    EXPECT_EQ(notes,
              (std::vector<std::pair<int, juce::String>>{
                  {50, "No supported input interface found"},
                  {51, "Selected audio interface is disconnected"},
                  {52, "Software monitoring active"},
                  {53, "Estimated monitoring latency: 12.3 ms"},
                  {54, "Use interface direct monitoring OR software monitoring to avoid doubling"}}));

    std::vector<int> midiIds;
    MidiInputAssignment gone;
    gone.source = MidiInputSource::Device;
    gone.device = "unplugged";
    for (const auto& item : itemsOf(desktop::createMidiInputMenu("Keys", gone, {{"Pad", "alsa-midi:pad"}})))
        midiIds.push_back(item.first);
    std::vector<int> expected{1, 2, 3, 10, 11, 1000, 50};
    for (int id = 200; id <= 216; ++id)
        expected.push_back(id);
    EXPECT_EQ(midiIds, expected);
}

struct InputsWorkspace : tests::DesktopWorkspace {
    InputsWorkspace()
    {
        Song song = tests::clipSong(); // keys (MIDI), vox (audio), bass (MIDI)
        song.tracks[0].name = "Lead";
        ws().session().open(song, std::nullopt, true, nullptr, nullptr);
        ws().refresh();
        ws().useSyntheticAudioInputs({endpoint("synthetic:in", 2)});
        ws().ensureAudioEngineReady();
    }
    // Runs the choice of the menu just opened for the track.
    std::function<void(int)> menuFor(const std::string& track)
    {
        ws().showTrackInputMenu(track, nullptr);
        return ws().lastTrackInputChoice;
    }
};

TEST(TrackInputCommands, ButtonsReadTheAssignmentsAndStaleMenuChoicesAreRefused)
{
    InputsWorkspace w;
    desktop::Workspace& ws = w.ws();
    EXPECT_EQ(ws.trackInputMonitorText("gone"), "Input");
    EXPECT_EQ(ws.trackInputMonitorText("vox"), "No input");
    EXPECT_EQ(ws.trackInputMonitorText("keys"), "Auto");

    const auto stale = w.menuFor("vox");
    w.menuFor("vox")(100); // "Mono: Input 1"
    EXPECT_EQ(ws.trackInputMonitorText("vox"), "Off");
    stale(2);
    EXPECT_EQ(w.status(), "The audio input settings changed. Open this menu again.");
    EXPECT_EQ(ws.trackInputMonitorText("vox"), "Off");

    const auto midiStale = w.menuFor("keys");
    ws.toggleTrackInput("keys");
    EXPECT_TRUE(ws.isTrackInputEnabled("keys"));
    midiStale(3);
    EXPECT_EQ(w.status(), "The input settings changed. Open this menu again.");
    EXPECT_EQ(ws.trackInputMonitorText("keys"), "Auto");

    // A device chosen from the menu; one unplugged while its menu was open is refused.
    ws.useSyntheticMidiDevices({{"Pad", "alsa-midi:pad"}, {"Keys", "alsa-midi:keys"}});
    w.menuFor("bass")(1001);
    EXPECT_EQ(trackInputState(ws.trackInputs.midi, "bass").device, "alsa-midi:keys");
    const auto unplugged = w.menuFor("bass");
    ws.useSyntheticMidiDevices({{"Keys", "alsa-midi:keys"}});
    unplugged(1000);
    EXPECT_EQ(w.status(),
              "This MIDI device disconnected while the menu was open. Reconnect it or choose another input.");
    w.menuFor("bass")(205);
    EXPECT_EQ(trackInputState(ws.trackInputs.midi, "bass").channel, 5);
    EXPECT_EQ(trackInputState(ws.trackInputs.midi, "bass").device, "alsa-midi:keys");

    // "No input" on an armed, monitored track disarms it and turns monitoring Off.
    w.menuFor("vox")(2);
    ws.toggleTrackInput("vox");
    EXPECT_TRUE(ws.isTrackInputEnabled("vox"));
    w.menuFor("vox")(4);
    EXPECT_FALSE(ws.isTrackInputEnabled("vox"));
    EXPECT_EQ(ws.trackInputMonitorText("vox"), "No input");

    ws.edit([](Song& song) { song.tracks[2].locked = true; });
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] { ws.toggleTrackInput("bass"); }),
              "Unlock this MIDI track before arming it for recording.");
    EXPECT_FALSE(ws.isTrackInputEnabled("bass"));
    EXPECT_EQ(tests::refusalOf<StaleEdit>([&] { ws.toggleTrackInput("gone"); }), "This track no longer exists.");
}

// The track row's input button opens its menu at the button, as every workspace
// pop-up menu opens at the control the mouse is on, whichever kind of track it is.
TEST(TrackInputCommands, TheInputMenuOpensAtTheClickedButton)
{
    InputsWorkspace w;
    desktop::Workspace& ws = w.ws();
    ws.setBounds(100, 100, 1600, 928);
    w.show();
    const auto named = [&](const juce::String& name) {
        std::function<juce::Button*(juce::Component&)> search = [&](juce::Component& c) -> juce::Button* {
            if (auto* button = dynamic_cast<juce::Button*>(&c); button != nullptr && c.getName() == name)
                return button;
            for (auto* child : c.getChildren())
                if (auto* found = search(*child))
                    return found;
            return nullptr;
        };
        return search(ws);
    };
    for (const std::size_t track : {0u, 1u}) { // a MIDI track, an audio track
        const std::string name = ws.currentSong().tracks[track].name;
        SCOPED_TRACE(name);
        auto* button = named(juce::String("Input and monitoring: ") + juce::String(name));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isShowing());
        const auto bounds = button->getScreenBounds();
        // Towards the right of the button, so that a menu at the pointer would stand apart.
        const juce::Point<int> mouse(bounds.getRight() - 3, bounds.getCentreY());
        juce::Desktop::setMousePosition(mouse);
        tests::pumpUntil([&] {
            return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == mouse;
        });
        // A menu closes at once while its program's window lacks the window system's
        // focus: the window holds it first.
        ASSERT_TRUE(tests::holdWindowFocus(ws)) << "the window never got the window system's focus";
        const int before = juce::Desktop::getInstance().getNumComponents();
        button->triggerClick();
        juce::Component* menu = nullptr;
        tests::pumpUntil([&] {
            auto& desktop = juce::Desktop::getInstance();
            if (desktop.getNumComponents() > before)
                menu = desktop.getComponent(desktop.getNumComponents() - 1);
            return menu != nullptr && menu->isShowing();
        });
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->getScreenX(), bounds.getX());
        EXPECT_GE(menu->getScreenY(), bounds.getBottom());
        juce::PopupMenu::dismissAllActiveMenus();
        tests::pumpUntil([&] { return juce::Desktop::getInstance().getNumComponents() == before; });
    }
}

TEST(TrackInputCommands, AMonitoredMonoInputReachesTheTracksOutput)
{
    InputsWorkspace w;
    desktop::Workspace& ws = w.ws();
    w.menuFor("vox")(100); // "Mono: Input 1"
    w.menuFor("vox")(2); // "Monitor: On"
    ASSERT_EQ(ws.trackInputMonitorText("vox"), "On");
    ArrangementEngine& engine = ws.arrangementEngine();
    ASSERT_EQ(engine.inputMonitoringStatus().size(), 1u);

    std::vector<float> dc(256, 0.5f), silent(256, 0.0f), left(256), right(256);
    const float* inputs[] = {dc.data(), silent.data()};
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block) {
        engine.processSyntheticInput(inputs, 2, left.data(), right.data(), 256, 1.0 + block * 256 / 44100.0);
        peak = std::max(peak, engine.trackOutputPeaks(1).first);
    }
    EXPECT_GT(peak, 0.1f);

    // Monitoring Off silences the input again.
    w.menuFor("vox")(3);
    for (int block = 0; block < 8; ++block)
        engine.processSyntheticInput(inputs, 2, left.data(), right.data(), 256, 2.0 + block * 256 / 44100.0);
    EXPECT_LT(engine.trackOutputPeaks(1).first, 1e-6f);
}

// Records C3, D3 and E3 (the first `count` of them) on the armed track from the start
// of the song, then presses Stop twice: once to end the take, once (its capture idle)
// to finish it.
void recordThreeNotes(InputsWorkspace& w, int count = 3)
{
    desktop::Workspace& ws = w.ws();
    ws.beginSingleMidiTake("keys");
    tests::LiveMidiDriver keys(ws, "keys");
    keys.runTo(0.05);
    const int pitches[] = {48, 50, 52};
    for (int i = 0; i < count; ++i) {
        keys.send(0x90, pitches[i], 100, 0.1 + 0.25 * i);
        keys.send(0x80, pitches[i], 0, 0.3 + 0.25 * i);
    }
    keys.runTo(1.0);
    ws.stopTransport();
    keys.runTo(1.2);
    ws.live().collectCapturedMidi(); // what the workspace's timer does each tick
    ws.stopTransport();
}

TEST(SingleMidiTake, StopKeepsTheTakeOnTheArmedTrackAsOneUndoStep)
{
    InputsWorkspace w;
    desktop::Workspace& ws = w.ws();
    ws.toggleTrackInput("keys"); // "Record arm: Lead"
    ASSERT_TRUE(ws.isTrackInputEnabled("keys"));
    const std::size_t steps = ws.session().undoCount();
    recordThreeNotes(w);
    EXPECT_FALSE(ws.finishPending);
    EXPECT_FALSE(ws.takeHeld);
    EXPECT_EQ(ws.session().undoCount(), steps + 1);
    const Song& song = ws.session().document();
    ASSERT_FALSE(song.patterns.empty());
    const MidiPattern& take = song.patterns.back();
    EXPECT_EQ(take.name, "Lead take");
    ASSERT_EQ(take.notes.size(), 3u);
    EXPECT_EQ(take.notes[0].pitch, 48);
    EXPECT_EQ(take.notes[2].pitch, 52);
    EXPECT_EQ(song.tracks[0].midiClips.back().patternId, take.id);
    EXPECT_TRUE(ws.canEdit());

    // A take without events ends without a step or a message.
    const juce::String before = w.status();
    recordThreeNotes(w, 0);
    EXPECT_FALSE(ws.finishPending);
    EXPECT_FALSE(ws.takeHeld);
    EXPECT_EQ(ws.session().undoCount(), steps + 1);
    EXPECT_EQ(w.status(), before);
}

TEST(SingleMidiTake, ALockedNoteSendsTheTakeToANewTrackAndALockedTrackKeepsItHeld)
{
    {
        InputsWorkspace w;
        desktop::Workspace& ws = w.ws();
        w.show();
        ws.alertsInSelfCheck = true;
        ws.toggleTrackInput("keys");
        ws.edit([](Song& song) {
            tests::addMidiClip(song, 0, "c1", 0);
            song.patterns[0].notes[1].locked = true; // the note at beat 1, under D3
            expandPatterns(song);
        });
        recordThreeNotes(w);
        const Song& song = ws.session().document();
        ASSERT_EQ(song.tracks.size(), 4u);
        EXPECT_EQ(song.tracks[3].name, "Lead take");
        EXPECT_TRUE(w.status().endsWith(
            "Same-track placement was unavailable: The take overlaps a locked MIDI note. The take is retained."));
        auto* box = tests::modalAlert();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getName(), "MIDI take retained");
    }
    InputsWorkspace w;
    desktop::Workspace& ws = w.ws();
    w.show();
    ws.alertsInSelfCheck = true;
    ws.toggleTrackInput("keys");
    ws.edit([](Song& song) { song.tracks[0].locked = true; });
    const std::size_t steps = ws.session().undoCount();
    recordThreeNotes(w);
    auto* box = tests::modalAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Keep recorded MIDI");
    EXPECT_TRUE(tests::alertMessage(*box).startsWith("Unlock the armed MIDI track before keeping the retained take."));
    EXPECT_EQ(box->getNumButtons(), 3);
    box->exitModalState(2); // "Retry placement": refused again, offered again
    tests::pumpFor(50);
    box = tests::modalAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Keep recorded MIDI");
    box->exitModalState(0); // "Keep in memory"
    tests::pumpFor(20);
    EXPECT_EQ(tests::modalAlert(), nullptr);
    EXPECT_TRUE(ws.takeHeld);
    EXPECT_TRUE(ws.finishPending);
    EXPECT_FALSE(ws.canEdit());
    EXPECT_EQ(ws.heldTake.notes.size(), 3u);
    EXPECT_EQ(ws.session().undoCount(), steps);

    // Stop retries; once another document is open the box's buttons do nothing.
    ws.stopTransport();
    box = tests::modalAlert();
    ASSERT_NE(box, nullptr);
    ws.session().open(tests::clipSong(), std::nullopt, true, nullptr, nullptr);
    box->exitModalState(2);
    tests::pumpFor(50);
    EXPECT_EQ(tests::modalAlert(), nullptr);
}

} // namespace
} // namespace velmora
