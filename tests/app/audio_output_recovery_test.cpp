// What a musician meets when the audio output is missing or goes away: Play says where
// to choose an output, every way to the Audio / MIDI settings opens them, an output
// chosen there plays, and an output that stopped (a JACK server that ended) is named
// on the status line and comes back through Reconnect audio device. Connecting and
// disconnecting the output's JACK ports is no loss: the song plays on.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/shell/rules/component_search.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/timeline/tracks/track_list.h"
#include "desktop/timeline/tracks/track_rows.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/live_engine.h"
#include "engine/offline_render/offline_render.h"
#include "patterns/legacy_migration.h"
#include "project_templates/project_templates.h"
#include "selfchecks/workspace/harness.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_menus.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/program_factory.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/heard_cycles.h"
#include "tests/support/jack_test_client.h"
#include "tests/support/private_jack_server.h"
#include "tests/support/setup_skip.h"

namespace velmora {
namespace {

const juce::String outputUnavailable =
    "Audio output is unavailable. Choose a connected output in Audio / MIDI settings.";

// A shown workspace with the application's menus that plays on the engine's device.
struct DeviceRig : tests::DesktopWorkspace {
    explicit DeviceRig(std::unique_ptr<juce::AudioIODeviceType> devices)
    {
        if (devices != nullptr)
            ws().arrangementEngine().useSyntheticDeviceType(std::move(devices));
        ws().audioDeviceInCheck = true;
        selfchecks::useApplicationMenus(ws());
        openBlankSong();
        show();
        ws().showStartPage(false);
    }

    ArrangementEngine& engine() { return ws().arrangementEngine(); }
    void clickPlay()
    {
        tests::clickThroughPeer(ws().toolbar().playButton);
        tests::pumpFor(20);
    }
    // Opens the settings with Ctrl+, and picks `item` of `submenu` in them.
    bool chooseInSettings(const juce::String& submenu, const juce::String& item)
    {
        ws().timelineView().grabKeyboardFocus();
        tests::pressKey(ws(), juce::KeyPress(',', juce::ModifierKeys::commandModifier, 0));
        const bool chosen = tests::pumpUntil([&] { return tests::pressOpenMenuItem(submenu); })
            && tests::pumpUntil([&] { return tests::pressOpenMenuItem(item); })
            && tests::pumpUntil([] { return tests::openMenuItemTexts().isEmpty(); });
        tests::pumpFor(50); // the menu's answer arrives after it closes
        return chosen;
    }
};

TEST(AudioOutputRecovery, PlayWithoutAnOutputLeadsToSettingsWhereAnOutputIsChosenAndPlays)
{
    auto devices = std::make_unique<tests::FakeDeviceType>(std::vector<std::string>{}, 48000.0);
    tests::FakeDeviceType& outputs = *devices;
    DeviceRig rig(std::move(devices));
    auto& ws = rig.ws();
    ASSERT_TRUE(ws.toolbar().playButton.isShowing());

    rig.clickPlay();
    EXPECT_EQ(rig.status(), outputUnavailable);
    EXPECT_FALSE(rig.engine().isPlaying());

    // The outputs the user then connects.
    outputs.names = {"JACK system", "ALSA default"};

    // Every way the message's words lead to opens the settings (the layout keeps the
    // toolbar's own Audio / MIDI button hidden).
    struct Way {
        const char* name;
        std::function<void()> open;
    };
    const Way ways[] = {
        {"View > Audio / MIDI settings...", [&] { ws.performMainMenuCommand(3070); }},
        {"Tools > Audio / MIDI devices and buffer...", [&] { ws.performMainMenuCommand(6001); }},
        {"Ctrl+,",
         [&] {
             ws.timelineView().grabKeyboardFocus();
             tests::pressKey(ws, juce::KeyPress(',', juce::ModifierKeys::commandModifier, 0));
         }},
        {"the start page's Audio / MIDI settings button",
         [&] {
             ws.showStartPage(true);
             if (auto* button = desktop::findTextButton(ws, "Audio / MIDI settings");
                 button != nullptr && button->isShowing())
                 tests::clickThroughPeer(*button);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        way.open();
        EXPECT_TRUE(tests::pumpUntil([] {
            const auto texts = tests::openMenuItemTexts();
            return texts.contains("Audio output") && texts.contains("MIDI input");
        })) << rig.status();
        juce::PopupMenu::dismissAllActiveMenus();
        ws.showStartPage(false);
        tests::pumpFor(20);
    }

    // The settings list both outputs; the one chosen is the one that plays.
    ASSERT_TRUE(rig.chooseInSettings("Audio output", "ALSA default"));
    EXPECT_EQ(rig.engine().audioDeviceSettings().outputDeviceName, "ALSA default");
    EXPECT_TRUE(rig.engine().isLiveOutputReady()) << rig.status();
    ASSERT_TRUE(rig.chooseInSettings("MIDI input", "Computer keyboard only"));
    EXPECT_TRUE(ws.live().midiInputIdentifier().empty());
    EXPECT_TRUE(ws.midiInputExplicit);

    rig.clickPlay();
    auto* device = *outputs.startedDevice;
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getName(), juce::String("ALSA default"));
    std::vector<std::vector<float>> block(2);
    for (int i = 0; i < 20; ++i)
        device->run(block, 256); // 0.107 s at 48 kHz
    EXPECT_TRUE(rig.engine().isPlaying()) << rig.status();
    EXPECT_GT(rig.engine().positionSeconds(), 0.09);
}

bool offersOutput(ArrangementEngine& engine, const std::string& name)
{
    for (const AudioOutputDevice& output : engine.availableAudioOutputs())
        if (output.name == name)
            return true;
    return false;
}

const juce::String outputStopped =
    "The audio output stopped. Use Tools > Reconnect audio device, or choose an output in Audio / MIDI settings.";

// Waits for the private server's output "system" and chooses it in the settings.
void chooseTheServersOutput(DeviceRig& rig)
{
    ASSERT_TRUE(tests::pumpUntil([&] { return offersOutput(rig.engine(), "system"); }))
        << "The JACK server's output never appeared.";
    // The server runs at 512 frames; choosing it takes that buffer instead of refusing.
    ASSERT_TRUE(rig.chooseInSettings("Audio output", "system"));
    ASSERT_TRUE(rig.engine().isLiveOutputReady()) << rig.status();
}

// A private server whose output the window chose, and a patchbay client for the user's
// hand in it.
struct PatchableRig {
    tests::PrivateJackServer server;
    DeviceRig rig{nullptr};
    std::optional<tests::JackTestClient> patchbay;

    // Whether the server runs, the window plays on its output and the patchbay opened.
    bool ready()
    {
        if (!server.running())
            return false;
        chooseTheServersOutput(rig);
        if (::testing::Test::HasFatalFailure())
            return false;
        patchbay.emplace("VelmoraPatchbay", 0, 0, 0);
        return patchbay->opened();
    }
};

// Plays on the private server's output "system", then stops the server while the song
// plays and waits until the window says so.
void playUntilTheServerStops(DeviceRig& rig, tests::PrivateJackServer& server)
{
    chooseTheServersOutput(rig);
    if (::testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(rig.engine().audioDeviceSettings().bufferSize, 512);
    rig.clickPlay();
    ASSERT_TRUE(tests::pumpUntil([&] { return rig.engine().positionSeconds() > 0.1; }))
        << "The playhead did not move on the JACK server. " << rig.status();

    server.kill();
    EXPECT_TRUE(tests::pumpUntil([&] { return rig.status() == outputStopped; })) << rig.status();
}

// The server starts again and offers its output.
std::unique_ptr<tests::PrivateJackServer> restartServer(DeviceRig& rig,
                                                        std::unique_ptr<tests::PrivateJackServer> server)
{
    server.reset();
    server = std::make_unique<tests::PrivateJackServer>();
    EXPECT_TRUE(server->running());
    EXPECT_TRUE(tests::pumpUntil([&] { return offersOutput(rig.engine(), "system"); }));
    return server;
}

// The song plays on from where it is.
void expectSoundMoves(DeviceRig& rig)
{
    if (!rig.engine().isPlaying())
        rig.clickPlay();
    const double from = rig.engine().positionSeconds();
    EXPECT_TRUE(tests::pumpUntil([&] { return rig.engine().positionSeconds() > from + 0.1; })) << rig.status();
    rig.engine().stop();
}

TEST(AudioOutputRecovery, AJackServerThatStopsIsNamedAndReconnectBringsItsSoundBack)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    auto server = std::make_unique<tests::PrivateJackServer>();
    ASSERT_TRUE(server->running());
    DeviceRig rig(nullptr); // the engine's own device types: JACK beside ALSA
    auto& ws = rig.ws();
    playUntilTheServerStops(rig, *server);
    if (HasFatalFailure())
        return;
    tests::pumpFor(1500); // a second of ticks: nothing replaces the sentence
    EXPECT_EQ(rig.status(), outputStopped);
    rig.clickPlay();
    EXPECT_EQ(rig.status(), outputUnavailable);
    EXPECT_FALSE(rig.engine().isPlaying());

    // It starts again; Reconnect audio device plays on it without a restart.
    server = restartServer(rig, std::move(server));
    ws.performMainMenuCommand(6005);
    EXPECT_TRUE(rig.engine().isLiveOutputReady()) << rig.status();
    EXPECT_EQ(rig.status(), juce::String("Audio output reconnected: system"));
    expectSoundMoves(rig);
}

TEST(AudioOutputRecovery, AnOutputChosenInTheSettingsAfterAServerLossSaysItIsBack)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    auto server = std::make_unique<tests::PrivateJackServer>();
    ASSERT_TRUE(server->running());
    DeviceRig rig(nullptr);
    playUntilTheServerStops(rig, *server);
    if (HasFatalFailure())
        return;

    // The other way back: the output chosen again in Audio / MIDI settings says what
    // Reconnect says, and the loss sentence does not come back with the next ticks.
    server = restartServer(rig, std::move(server));
    EXPECT_EQ(rig.status(), outputStopped);
    ASSERT_TRUE(rig.chooseInSettings("Audio output", "system"));
    EXPECT_TRUE(rig.engine().isLiveOutputReady()) << rig.status();
    EXPECT_EQ(rig.status(), juce::String("Audio output reconnected: system"));
    tests::pumpFor(500);
    EXPECT_EQ(rig.status(), juce::String("Audio output reconnected: system"));
    expectSoundMoves(rig);
}

// Every track header, clicked twice round, selects its track with no box, and a MIDI
// track gets the keys (its MIDI monitor opens on the running engine).
void expectEveryTrackHeaderSelectsItsTrack(DeviceRig& rig)
{
    auto& ws = rig.ws();
    const auto& tracks = ws.currentSong().tracks;
    for (int round = 0; round < 2; ++round)
        for (int row = 0; row < static_cast<int>(tracks.size()); ++row) {
            SCOPED_TRACE(tracks[static_cast<std::size_t>(row)].name);
            auto* header = dynamic_cast<desktop::TrackRow*>(ws.trackListView().listBox().getComponentForRowNumber(row));
            ASSERT_NE(header, nullptr);
            tests::clickThroughPeer(header->nameButton);
            // Awaited rather than timed: on a loaded machine the click's selection can land
            // later than one short pump.
            tests::pumpUntil(
                [&] { return ws.selection().selectedTrackIndex == row || tests::modalAlert() != nullptr; });
            tests::pumpFor(20);
            const juce::AlertWindow* box = tests::modalAlert();
            EXPECT_EQ(box, nullptr) << (box != nullptr ? tests::alertMessage(*box) : juce::String());
            if (box != nullptr)
                tests::modalAlert()->exitModalState(0);
            EXPECT_EQ(ws.selection().selectedTrackIndex, row);
            if (tracks[static_cast<std::size_t>(row)].kind == 0)
                EXPECT_EQ(ws.live().focusedInputTrack(), tracks[static_cast<std::size_t>(row)].id);
        }
    EXPECT_TRUE(rig.engine().isLiveOutputReady()) << rig.status();
}

// The blank song with a track of unique noise on the private server's output "system",
// and a muted audio track monitoring the server's first capture channel, which opens it
// as Velmora's input while the output stays the song's alone. When `echoed`, the noise
// is also sent to a return with the stock delay, whose echoes outlast the noise.
constexpr std::uint64_t noiseSongFrames = 8 * 48000;

void openNoiseSongOnTheServer(DeviceRig& rig, bool echoed = false)
{
    auto& ws = rig.ws();
    ASSERT_TRUE(tests::pumpUntil([&] { return offersOutput(rig.engine(), "system"); }))
        << "The JACK server's output never appeared.";
    Song song = makeBlankSong("Connections", SongSettings{});
    Track noise = tests::audioTrack("noise-track");
    noise.audioClips.push_back(
        tests::audioClip("noise-clip", tests::uniqueNoiseAsset(noiseSongFrames), 0, noiseSongFrames));
    if (echoed) {
        song.routingNodes.push_back(
            template_detail::stockEffectReturn("echo-return", "Echo", 0.5f, "delay", {{"mix", 1.0}}));
        noise.sends.push_back(template_detail::postFaderSend("echo-send", "echo-return", 0.5f));
    }
    song.tracks.push_back(noise);
    Track input = tests::audioTrack("input-track");
    input.muted = true;
    song.tracks.push_back(input);
    ws.session().open(song, std::nullopt, true, nullptr, nullptr);
    ws.refresh();
    AudioDeviceSettings settings = rig.engine().audioDeviceSettings();
    settings.outputDeviceName = "system";
    settings.sampleRate = 0.0;
    settings.bufferSize = 512;
    rig.engine().applyAudioDeviceSettings(settings);
    ws.ensureAudioEngineReady();
    ASSERT_TRUE(rig.engine().isLiveOutputReady()) << rig.status();
    ASSERT_EQ(rig.engine().sampleRate(), 48000.0);

    // The track's input menu numbers each interface's channel items on from 100: one
    // mono item per channel and one stereo item per neighbouring pair. The test's
    // workspace does not look for interfaces itself; the program's does so here.
    ws.trackInputs.endpoints = rig.engine().availableAudioInputs();
    // As a click on the item: the menu closes, then the choice is made. A menu left open
    // where the pointer happens to be would take the test's next click on the window.
    const auto chooseInput = [&](int item) {
        ws.showTrackInputMenu("input-track", nullptr);
        juce::PopupMenu::dismissAllActiveMenus();
        tests::pumpUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
        ws.lastTrackInputChoice(item);
    };
    int item = 100;
    bool found = false;
    for (const AudioInputEndpoint& endpoint : ws.trackInputs.endpoints) {
        if (endpoint.identity == "jack:system") {
            found = true;
            break;
        }
        item += 2 * static_cast<int>(endpoint.channelLabels.size()) - 1;
    }
    ASSERT_TRUE(found) << "The JACK server's capture is not offered as an input.";
    chooseInput(item); // "Mono: capture_1"
    chooseInput(2); // "Monitor: On"
    ASSERT_EQ(ws.trackInputMonitorText("input-track"), "On") << rig.status();
    ASSERT_EQ(rig.engine().inputMonitoringStatus().size(), 1u);
    ASSERT_TRUE(rig.engine().isLiveOutputReady()) << rig.status();
}

// A patchbay changes Velmora's JACK connections while the song plays, as a user does:
// an output left with no connection, connected again, a port moved, every port cut off
// for a while; the input cut off from the capture, fed by another client, given back.
// The song plays on through all of it, sample for sample where the server hands it on,
// nothing is reported as failed, and every track header still selects its track (which
// opens the track's MIDI monitor on the running engine).
TEST(AudioOutputRecovery, ChangingItsJackConnectionsDuringPlayKeepsTheSongPlaying)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    tests::PrivateJackServer server;
    ASSERT_TRUE(server.running());
    tests::ProgramProcessorFactory factory; // the render's slots, as the program builds them
    DeviceRig rig(nullptr);
    auto& ws = rig.ws();
    openNoiseSongOnTheServer(rig);
    if (HasFatalFailure())
        return;
    constexpr std::uint64_t songFrames = noiseSongFrames;

    tests::JackTestClient patchbay("VelmoraTest", 2, 1, 5 * 48000 / 512);
    ASSERT_TRUE(patchbay.opened());
    patchbay.setSignal(0, tests::uniqueNoise(48000));
    const std::size_t frames = patchbay.cycleFrames();
    // Velmora's ports as the device connected them ("Velmora-01:out_1" when another
    // client took the name first).
    const std::string play1 = "system:playback_1", play2 = "system:playback_2", capture = "system:capture_1";
    const std::vector<std::string> feeding1 = patchbay.connectionsOf(play1), feeding2 = patchbay.connectionsOf(play2);
    const std::vector<std::string> fed = patchbay.connectionsOf(capture);
    ASSERT_EQ(feeding1.size(), 1u);
    ASSERT_EQ(feeding2.size(), 1u);
    ASSERT_EQ(fed.size(), 1u) << "the input was not opened";
    const std::string out1 = feeding1.front(), out2 = feeding2.front(), in1 = fed.front();
    const std::string heard1 = patchbay.listener(0), heard2 = patchbay.listener(1), feed = patchbay.sounder(0);
    ASSERT_TRUE(patchbay.connect(out1, heard1));
    patchbay.start();
    rig.clickPlay();
    ASSERT_TRUE(rig.engine().isPlaying()) << rig.status();

    // Each change, then a fifth of a second of cycles with the message loop running.
    const auto thenPlay = [&](const char* change, bool made) {
        EXPECT_TRUE(made) << change;
        const std::size_t until = patchbay.cyclesRun() + 20;
        EXPECT_TRUE(tests::pumpUntil([&] { return patchbay.cyclesRun() >= until; })) << change;
        EXPECT_TRUE(rig.engine().playbackError().empty()) << change << ": " << rig.engine().playbackError();
        EXPECT_TRUE(rig.engine().isPlaying()) << change << ": " << rig.status();
    };
    thenPlay("the start", true);
    thenPlay("out_2 left unconnected", patchbay.disconnect(out2, play2));
    thenPlay("out_2 connected again", patchbay.connect(out2, play2));
    thenPlay("out_2 also heard", patchbay.connect(out2, heard2));
    thenPlay("out_1 cut off", patchbay.disconnect(out1, play1) && patchbay.disconnect(out1, heard1));
    thenPlay("out_1 heard again", patchbay.connect(out1, heard1));
    thenPlay("every port cut off",
             patchbay.disconnect(out1, heard1) && patchbay.disconnect(out2, heard2)
                 && patchbay.disconnect(out2, play2));
    thenPlay("both heard again", patchbay.connect(out1, heard1) && patchbay.connect(out2, heard2));
    thenPlay("in_1 cut off from the capture", patchbay.disconnect(capture, in1));
    thenPlay("in_1 fed by another client", patchbay.connect(feed, in1));
    thenPlay("in_1 given back to the capture", patchbay.disconnect(feed, in1) && patchbay.connect(capture, in1));
    thenPlay("out_2 back on the playback", patchbay.connect(out2, play2));
    EXPECT_TRUE(rig.engine().isLiveOutputReady()) << rig.status();
    EXPECT_NE(rig.status(), outputStopped);
    rig.engine().stop();

    const std::size_t cycles = patchbay.cyclesHeard();
    ASSERT_GT(cycles, 100u);
    const RenderedStereoAudio render = renderSongRangeToMemory(
        ws.session().document(), 48000.0, 0, std::min<std::uint64_t>(songFrames, (cycles + 20) * frames), 0, false);
    const int dropped = patchbay.xruns();
    const struct {
        const char* port;
        const std::vector<float>& heard;
        const std::vector<float>& rendered;
        std::size_t least; // cycles it was heard at the least
    } ports[] = {{"out_1", patchbay.heardBy(0), render.left, 100}, {"out_2", patchbay.heardBy(1), render.right, 60}};
    for (const auto& port : ports) {
        SCOPED_TRACE(port.port);
        const tests::HeardPlacement placement = tests::placeHeardCycles(port.heard, 0, cycles, frames, port.rendered);
        EXPECT_LE(placement.misplaced, static_cast<std::size_t>(2 * dropped))
            << placement.firstMisplaced << "; the server dropped " << dropped << " cycles";
        EXPECT_GE(placement.exact + placement.misplaced, port.least) << "the song fell silent";
    }

    expectEveryTrackHeaderSelectsItsTrack(rig);
}

// The same kind of changes while the start page shows, before the user goes back to the
// song: Velmora's output and input cut off and connected again, and a client joining to
// record the server's capture. "Continue current project" then leads to a song whose
// track headers select their tracks with no box and which plays, with no failure named.
TEST(AudioOutputRecovery, ConnectionsChangedWhileTheStartPageShowsLeaveTheSongReadyToPlay)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    tests::PrivateJackServer server;
    ASSERT_TRUE(server.running());
    DeviceRig rig(nullptr);
    auto& ws = rig.ws();
    openNoiseSongOnTheServer(rig);
    if (HasFatalFailure())
        return;
    ws.setSize(1400, 900);
    ws.showStartPage(true);
    juce::TextButton* continueButton = desktop::findTextButton(ws, "Continue current project");
    ASSERT_NE(continueButton, nullptr);
    ASSERT_TRUE(tests::pumpUntil([&] { return continueButton->isShowing(); }));
    ASSERT_TRUE(ws.getLocalBounds().contains(ws.getLocalArea(continueButton, continueButton->getLocalBounds())));

    tests::JackTestClient recorder("VelmoraCapture", 1, 0, 0);
    ASSERT_TRUE(recorder.opened());
    recorder.start();
    const std::string play2 = "system:playback_2", capture = "system:capture_1";
    const std::vector<std::string> feeding2 = recorder.connectionsOf(play2), fed = recorder.connectionsOf(capture);
    ASSERT_EQ(feeding2.size(), 1u);
    ASSERT_EQ(fed.size(), 1u) << "the input was not opened";
    const std::string out2 = feeding2.front(), in1 = fed.front();
    const struct {
        const char* change;
        std::function<bool()> make;
    } changes[] = {
        {"out_2 left unconnected", [&] { return recorder.disconnect(out2, play2); }},
        {"out_2 connected again", [&] { return recorder.connect(out2, play2); }},
        {"in_1 cut off", [&] { return recorder.disconnect(capture, in1); }},
        {"a capture client joins", [&] { return recorder.connect(capture, recorder.listener(0)); }},
        {"in_1 connected again", [&] { return recorder.connect(capture, in1); }},
    };
    for (const auto& change : changes) {
        EXPECT_TRUE(change.make()) << change.change;
        const std::size_t until = recorder.cyclesRun() + 10;
        EXPECT_TRUE(tests::pumpUntil([&] { return recorder.cyclesRun() >= until; })) << change.change;
        EXPECT_TRUE(rig.engine().playbackError().empty()) << change.change << ": " << rig.engine().playbackError();
    }

    tests::clickThroughPeer(*continueButton);
    tests::pumpFor(20);
    EXPECT_FALSE(ws.isStartPageShowing());
    const juce::AlertWindow* box = tests::modalAlert();
    ASSERT_EQ(box, nullptr) << tests::alertMessage(*box);
    expectEveryTrackHeaderSelectsItsTrack(rig);

    rig.clickPlay();
    EXPECT_TRUE(tests::pumpUntil([&] { return rig.engine().positionSeconds() > 0.2; })) << rig.status();
    EXPECT_TRUE(rig.engine().playbackError().empty()) << rig.engine().playbackError();
    EXPECT_NE(rig.status(), outputStopped);
    EXPECT_FALSE(rig.status().contains("failed")) << rig.status();
    rig.engine().stop();
}

// Velmora's outputs patched by hand into another program, one of them also onto the
// first playback port.
const std::string ownOut1 = "Velmora:out_1", ownOut2 = "Velmora:out_2";

std::vector<std::string> sortedConnections(const tests::JackTestClient& patchbay, const std::string& port)
{
    std::vector<std::string> ends = patchbay.connectionsOf(port);
    std::sort(ends.begin(), ends.end());
    return ends;
}

// Each of Velmora's outputs connected to `ends` alone, as a patchbay does it. The patch
// stands until the graph shows it, as a user's does: every client, the device included,
// sees a change only from the server's next cycle, which a loaded machine may hold up.
bool patchOutputs(tests::JackTestClient& patchbay, std::vector<std::string> ends1, std::vector<std::string> ends2)
{
    std::sort(ends1.begin(), ends1.end());
    std::sort(ends2.begin(), ends2.end());
    // A look at the graph may come before the server's next cycle shows what the device
    // or the last step changed: the patch is made again from each look until one shows it.
    return tests::pumpUntil([&] {
        bool shown = true;
        for (const auto& [port, ends] : {std::pair{ownOut1, ends1}, std::pair{ownOut2, ends2}}) {
            const auto now = sortedConnections(patchbay, port);
            if (now == ends)
                continue;
            shown = false;
            for (const std::string& end : now)
                if (std::find(ends.begin(), ends.end(), end) == ends.end())
                    patchbay.disconnect(port, end);
            for (const std::string& end : ends)
                if (std::find(now.begin(), now.end(), end) == now.end())
                    patchbay.connect(port, end);
        }
        return shown;
    });
}

// Velmora's outputs connected to `ends1` and `ends2`, once the graph shows what the device
// made: from the server's next cycle, which a loaded machine may hold up.
void expectOutputs(const tests::JackTestClient& patchbay, std::vector<std::string> ends1,
                   std::vector<std::string> ends2)
{
    std::sort(ends1.begin(), ends1.end());
    std::sort(ends2.begin(), ends2.end());
    tests::pumpUntil(
        [&] { return sortedConnections(patchbay, ownOut1) == ends1 && sortedConnections(patchbay, ownOut2) == ends2; });
    EXPECT_EQ(sortedConnections(patchbay, ownOut1), ends1);
    EXPECT_EQ(sortedConnections(patchbay, ownOut2), ends2);
}

// Another program ("VelmoraTest", two inputs) that takes Velmora's outputs: out_1 to its
// in_1 alone, out_2 to its in_2 and to playback_1. With a patchbay, the user patches them
// by hand a few seconds after the program appeared; without one, the program connects
// itself as it starts. It runs until the patch has stood a while.
struct PatchedProgram {
    std::unique_ptr<tests::JackTestClient> client;
    std::vector<std::string> patched1, patched2; // sorted
};

void startPatchedProgram(PatchedProgram& into, tests::JackTestClient* patchbay)
{
    into.client = std::make_unique<tests::JackTestClient>("VelmoraTest", 2, 0, 0);
    ASSERT_TRUE(into.client->opened());
    into.client->start();
    const auto runFor = [&](std::size_t cycles) {
        const std::size_t until = into.client->cyclesRun() + cycles;
        return tests::pumpUntil([&] { return into.client->cyclesRun() >= until; });
    };
    if (patchbay != nullptr)
        ASSERT_TRUE(runFor(3 * 48000 / 512)); // the user finds the program in the patchbay
    into.patched1 = {into.client->listener(0)};
    into.patched2 = {into.client->listener(1), "system:playback_1"};
    ASSERT_TRUE(patchOutputs(patchbay != nullptr ? *patchbay : *into.client, into.patched1, into.patched2));
    ASSERT_TRUE(runFor(10));
}

// The outputs were patched to the program "VelmoraTest" (out_1 to its in_1; out_2 to its
// in_2 and to playback_1), and that program is gone. Reconnect makes what it can and names
// the connections it could not make; a Reconnect while the program is still missing names
// them again; once it is back, the next Reconnect makes the whole patch.
void expectPatchToTheMissingProgramNamedThenMade(DeviceRig& rig, tests::JackTestClient& patchbay,
                                                 const std::vector<std::string>& patched1,
                                                 const std::vector<std::string>& patched2)
{
    auto& ws = rig.ws();
    ws.performMainMenuCommand(6005);
    ASSERT_TRUE(rig.engine().isLiveOutputReady()) << rig.status();
    EXPECT_EQ(rig.status(),
              juce::String("Audio output reconnected: out_1 to nothing, out_2 to system. Not connected, because the "
                           "other ports are missing: "
                           "Velmora:out_1 to VelmoraTest:in_1, Velmora:out_2 to VelmoraTest:in_2. Use Tools > "
                           "Reconnect audio device once they are back."));
    expectOutputs(patchbay, {}, {"system:playback_1"});

    ws.performMainMenuCommand(6005);
    EXPECT_TRUE(rig.status().contains("Velmora:out_1 to VelmoraTest:in_1, Velmora:out_2 to VelmoraTest:in_2"))
        << rig.status();

    tests::JackTestClient program("VelmoraTest", 2, 0, 0);
    ASSERT_TRUE(program.opened());
    ws.performMainMenuCommand(6005);
    ASSERT_TRUE(rig.engine().isLiveOutputReady()) << rig.status();
    EXPECT_EQ(rig.status(),
              juce::String("Audio output reconnected: out_1 to VelmoraTest, out_2 to system and VelmoraTest"));
    expectOutputs(patchbay, patched1, patched2);

    // The device's patch outlives it in this process: the later tests find the default.
    EXPECT_TRUE(patchOutputs(patchbay, {"system:playback_1"}, {"system:playback_2"}));
}

// The user sends the song into another program by hand. The server goes away and starts
// again, but that program has not come back yet: Reconnect connects what it can and says
// which connections it could not make; the next Reconnect, once the program is back,
// makes them.
TEST(AudioOutputRecovery, AReconnectNamesTheConnectionsItCouldNotMakeAndMakesThemOnceTheirProgramIsBack)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    auto server = std::make_unique<tests::PrivateJackServer>();
    ASSERT_TRUE(server->running());
    DeviceRig rig(nullptr);
    chooseTheServersOutput(rig);
    if (HasFatalFailure())
        return;

    PatchedProgram program;
    {
        tests::JackTestClient byHand("VelmoraPatchbay", 0, 0, 0);
        ASSERT_TRUE(byHand.opened());
        startPatchedProgram(program, &byHand);
    }
    if (HasFatalFailure())
        return;

    server->kill();
    ASSERT_TRUE(tests::pumpUntil([&] { return rig.status() == outputStopped; })) << rig.status();
    program.client.reset();
    server = restartServer(rig, std::move(server));
    tests::JackTestClient patchbay("VelmoraPatchbay", 0, 0, 0);
    ASSERT_TRUE(patchbay.opened());

    expectPatchToTheMissingProgramNamedThenMade(rig, patchbay, program.patched1, program.patched2);
}

// The same patch, but the other program quits while the server runs on: the server cuts
// its connections as it goes, which is not the user unpatching them. Reconnect names
// them, keeps the playback ports the user cut by hand unconnected, and makes them again
// once the program is back.
TEST(AudioOutputRecovery, AReconnectMakesAgainThePatchToAProgramThatQuitWhileTheServerRan)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    PatchableRig jack;
    ASSERT_TRUE(jack.ready());
    DeviceRig& rig = jack.rig;
    tests::JackTestClient& patchbay = *jack.patchbay;

    // By hand: out_1 leaves playback_1 and out_2 playback_2 for the program.
    PatchedProgram program;
    startPatchedProgram(program, &patchbay);
    if (HasFatalFailure())
        return;

    program.client.reset(); // it quits; the server runs on
    ASSERT_TRUE(tests::pumpUntil([&] { return patchbay.connectionsOf(ownOut1).empty(); }));
    expectPatchToTheMissingProgramNamedThenMade(rig, patchbay, program.patched1, program.patched2);
}

// A program that connected itself to Velmora's outputs as it started, and then quit while
// the server ran, took its own connections with it: they were never the user's patch,
// so no Reconnect names them as missing; what is left of the patch plays.
TEST(AudioOutputRecovery, AProgramThatConnectedItselfAndQuitIsNotNamedAtEveryReconnect)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    PatchableRig jack;
    ASSERT_TRUE(jack.ready());
    DeviceRig& rig = jack.rig;
    tests::JackTestClient& patchbay = *jack.patchbay;

    PatchedProgram program;
    startPatchedProgram(program, nullptr);
    if (HasFatalFailure())
        return;
    program.client.reset(); // it quits; the server runs on
    ASSERT_TRUE(tests::pumpUntil([&] { return patchbay.connectionsOf(ownOut1).empty(); }));

    for (int reconnect = 0; reconnect < 2; ++reconnect) {
        rig.ws().performMainMenuCommand(6005);
        ASSERT_TRUE(rig.engine().isLiveOutputReady()) << rig.status();
        EXPECT_EQ(rig.status(), juce::String("Audio output reconnected: out_1 to nothing, out_2 to system"))
            << "Reconnect " << reconnect;
        expectOutputs(patchbay, {}, {"system:playback_1"});
    }

    // The device's patch outlives it in this process: the later tests find the default.
    EXPECT_TRUE(patchOutputs(patchbay, {"system:playback_1"}, {"system:playback_2"}));
}

// On a busy server a client that runs late holds up the cycles, and the server puts a
// change into the graph it runs only at its next finished cycle: the connections a
// Reconnect has just made are not in that graph yet when it says where the outputs go.
// It names them all the same, and the graph shows them once the cycles finish again.
TEST(AudioOutputRecovery, AReconnectWhileAClientHoldsTheCyclesNamesTheConnectionsItMade)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    PatchableRig jack;
    ASSERT_TRUE(jack.ready());
    DeviceRig& rig = jack.rig;
    tests::JackTestClient& patchbay = *jack.patchbay;
    tests::JackTestClient late("VelmoraLate", 0, 0, 0);
    ASSERT_TRUE(late.opened());
    late.start();
    // Each of its cycles takes 60 ms, six of the server's periods.
    std::atomic<bool> holding{true};
    std::thread holder([&] {
        while (holding.load(std::memory_order_acquire)) {
            late.stallOnce(60);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (int reconnect = 0; reconnect < 3; ++reconnect) {
        rig.ws().performMainMenuCommand(6005);
        EXPECT_TRUE(rig.engine().isLiveOutputReady()) << rig.status();
        EXPECT_EQ(rig.status(), juce::String("Audio output reconnected: system")) << "Reconnect " << reconnect;
    }
    holding.store(false, std::memory_order_release);
    holder.join();
    EXPECT_TRUE(tests::pumpUntil([&] {
        return sortedConnections(patchbay, ownOut1) == std::vector<std::string>{"system:playback_1"}
        && sortedConnections(patchbay, ownOut2) == std::vector<std::string>{"system:playback_2"};
    }));
}

// Reconnect says it is back only when the outputs were in fact connected somewhere, and
// names where: the programs when both outputs go to the same ones, else where each
// output goes; otherwise it says that the output is not connected and why. Each patch is the
// user's, made by hand while the server runs, then Reconnect.
TEST(AudioOutputRecovery, AReconnectSaysTheOutputIsBackOnlyWhenItsOutputsAreConnected)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    PatchableRig jack;
    ASSERT_TRUE(jack.ready());
    DeviceRig& rig = jack.rig;
    tests::JackTestClient& patchbay = *jack.patchbay;

    PatchedProgram program;
    // Programs that record or stream what they are given.
    tests::JackTestClient capture("VelmoraCapture", 2, 0, 0), stream("VelmoraStream", 2, 0, 0);
    ASSERT_TRUE(capture.opened());
    ASSERT_TRUE(stream.opened());
    const struct {
        const char* patch;
        std::function<void()> make;
        juce::String said;
    } cases[] = {
        {"both outputs cut off", [&] { EXPECT_TRUE(patchOutputs(patchbay, {}, {})); },
         "The selected audio output is not connected: Velmora's outputs are connected to nothing. Connect them to "
         "system in a JACK patchbay."},
        {"out_1 on the first playback port", [&] { EXPECT_TRUE(patchOutputs(patchbay, {"system:playback_1"}, {})); },
         "Audio output reconnected: out_1 to system, out_2 to nothing"},
        {"both outputs on the playback ports",
         [&] { EXPECT_TRUE(patchOutputs(patchbay, {"system:playback_1"}, {"system:playback_2"})); },
         "Audio output reconnected: system"},
        {"both outputs into a capture program alone",
         [&] { EXPECT_TRUE(patchOutputs(patchbay, {capture.listener(0)}, {capture.listener(1)})); },
         "Audio output reconnected: VelmoraCapture"},
        {"out_1 into the capture program, out_2 into a stream program",
         [&] { EXPECT_TRUE(patchOutputs(patchbay, {capture.listener(0)}, {stream.listener(1)})); },
         "Audio output reconnected: out_1 to VelmoraCapture, out_2 to VelmoraStream"},
        {"out_1 into the capture program, out_2 on the second playback port",
         [&] { EXPECT_TRUE(patchOutputs(patchbay, {capture.listener(0)}, {"system:playback_2"})); },
         "Audio output reconnected: out_1 to VelmoraCapture, out_2 to system"},
        {"out_1 on the playback port and into the capture program, out_2 on the playback port",
         [&] {
             EXPECT_TRUE(patchOutputs(patchbay, {"system:playback_1", capture.listener(0)}, {"system:playback_2"}));
         },
         "Audio output reconnected: out_1 to system and VelmoraCapture, out_2 to system"},
        {"both outputs into a program that quit",
         [&] {
             startPatchedProgram(program, &patchbay);
             EXPECT_TRUE(patchOutputs(patchbay, program.patched1, {program.patched2.front()}));
             program.client.reset();
             EXPECT_TRUE(tests::pumpUntil(
                 [&] { return patchbay.connectionsOf(ownOut1).empty() && patchbay.connectionsOf(ownOut2).empty(); }));
         },
         "The selected audio output is not connected, because the other ports are missing: Velmora:out_1 to "
         "VelmoraTest:in_1, Velmora:out_2 to VelmoraTest:in_2. Use Tools > Reconnect audio device once they are "
         "back."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patch);
        c.make();
        rig.ws().performMainMenuCommand(6005);
        ASSERT_TRUE(rig.engine().isLiveOutputReady()) << rig.status();
        EXPECT_EQ(rig.status(), c.said);
    }

    // The device's patch outlives it in this process: the later tests find the default.
    EXPECT_TRUE(patchOutputs(patchbay, {"system:playback_1"}, {"system:playback_2"}));
}

// The song plays with an input monitored (the server's silent capture) when the server
// goes away; after it starts again, Reconnect brings the song back and it plays on. Stop
// and Play then sound as the export does, sample for sample: the echoes of the song
// before the Stop do not carry into it.
TEST(AudioOutputRecovery, AfterAServerLossAndReconnectPlayWithAMonitoredInputSoundsAsTheExport)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    auto server = std::make_unique<tests::PrivateJackServer>();
    ASSERT_TRUE(server->running());
    tests::ProgramProcessorFactory factory; // the render's slots, as the program builds them
    DeviceRig rig(nullptr);
    auto& ws = rig.ws();
    openNoiseSongOnTheServer(rig, true);
    if (HasFatalFailure())
        return;
    rig.clickPlay();
    ASSERT_TRUE(tests::pumpUntil([&] { return rig.engine().positionSeconds() > 0.5; })) << rig.status();
    server->kill();
    ASSERT_TRUE(tests::pumpUntil([&] { return rig.status() == outputStopped; })) << rig.status();
    server = restartServer(rig, std::move(server));
    ws.performMainMenuCommand(6005);
    ASSERT_TRUE(rig.engine().isLiveOutputReady()) << rig.status();
    ASSERT_TRUE(rig.engine().isPlaying()) << "the song did not come back playing";
    const double from = rig.engine().positionSeconds();
    ASSERT_TRUE(tests::pumpUntil([&] { return rig.engine().positionSeconds() > from + 0.5; }));
    ASSERT_EQ(rig.engine().inputMonitoringStatus().size(), 1u);
    EXPECT_TRUE(rig.engine().inputMonitoringStatus()[0].live) << rig.engine().inputMonitoringStatus()[0].message;

    tests::JackTestClient patchbay("VelmoraTest", 2, 0, 3 * 48000 / 512);
    ASSERT_TRUE(patchbay.opened());
    ASSERT_TRUE(patchbay.connect(ownOut1, patchbay.listener(0)) && patchbay.connect(ownOut2, patchbay.listener(1)));
    rig.engine().collectPlayedServerFrames(); // of the playback before the Stop
    rig.engine().stop(); // back to the start
    patchbay.start();
    rig.clickPlay();
    const std::size_t until = patchbay.cyclesRun() + 200;
    EXPECT_TRUE(tests::pumpUntil([&] { return patchbay.cyclesRun() >= until; }));
    rig.engine().stop();

    const std::size_t frames = patchbay.cycleFrames(), cycles = patchbay.cyclesHeard();
    const RenderedStereoAudio render =
        renderSongRangeToMemory(ws.session().document(), 48000.0, 0, noiseSongFrames, 0, false);
    const int dropped = patchbay.xruns();
    // The Play starts from the start, at the server's cycle of its first block.
    const std::vector<PlayedServerFrames> marks = rig.engine().collectPlayedServerFrames();
    const auto play = std::find_if(marks.begin(), marks.end(), [](const PlayedServerFrames& m) { return m.playing; });
    ASSERT_NE(play, marks.end())
        << "no block began a Play on the server: the song did not play, or played on from where it was before the Stop";
    EXPECT_EQ(play->songFrame + play->latency, 0) << "the Play did not start from the start";
    // The patchbay may first hear the song where it was before the Stop, from a block the
    // audio thread began before it, then silence: the Play sounds from its first cycle on.
    std::size_t first = 0;
    while (first < cycles && static_cast<std::int32_t>(patchbay.frameOfCycle(first) - play->serverFrame) < 0)
        ++first;
    ASSERT_LT(first, cycles) << "the patchbay heard no cycle of the Play";
    const std::vector<float>&heardLeft = patchbay.heardBy(0), &heardRight = patchbay.heardBy(1);
    for (const auto& [port, heard, rendered] :
         {std::tuple{"out_1", &heardLeft, &render.left}, std::tuple{"out_2", &heardRight, &render.right}}) {
        SCOPED_TRACE(port);
        const tests::HeardPlacement placement = tests::placeHeardCycles(*heard, first, cycles, frames, *rendered);
        EXPECT_LE(placement.misplaced, static_cast<std::size_t>(2 * dropped))
            << placement.firstMisplaced << " (the Play's first cycle is " << first << "); the server dropped "
            << dropped << " cycles";
        EXPECT_GE(placement.exact, 150u) << "the song was not heard as exported";
    }
}

} // namespace
} // namespace velmora
