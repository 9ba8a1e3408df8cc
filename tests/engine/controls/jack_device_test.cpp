// The engine and the quick recorder on a real JACK server: a private server with the
// dummy driver, started and stopped by the test, so no sound card is needed. A client
// of the test's own plays and hears through the server and changes the connections as
// a patchbay does.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/audio_recorder.h"
#include "engine/offline_render/offline_render.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/heard_cycles.h"
#include "tests/support/jack_engine_waits.h"
#include "tests/support/jack_test_client.h"
#include "tests/support/private_jack_server.h"
#include "tests/support/private_temporary_folder.h"
#include "tests/support/setup_skip.h"
#include "tests/support/waits.h"

namespace velmora {
namespace {

bool waitFor(const std::function<bool()>& done)
{
    return tests::waitForJack(done);
}

using tests::offersOutput;

TEST(JackDevice, PlaysOnTheServerAndSurvivesItsLoss)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    juce::ScopedJuceInitialiser_GUI messageThread; // this thread is the message thread
    tests::PrivateJackServer server;
    ASSERT_TRUE(server.running());

    ArrangementEngine engine;
    // The engine's own device types list JACK beside ALSA; the server's playback
    // client "system" appears once the server has started.
    ASSERT_TRUE(waitFor([&] { return offersOutput(engine, "system"); })) << "The JACK server's output never appeared.";
    for (const AudioOutputDevice& output : engine.availableAudioOutputs())
        if (output.name == "system") {
            EXPECT_EQ(output.sampleRates, std::vector<double>{48000.0});
            EXPECT_EQ(output.bufferSizes, std::vector<std::int32_t>{512});
        }

    // The server's capture client is an input endpoint with a stable "jack:" identity.
    bool captureListed = false;
    for (const AudioInputEndpoint& input : engine.availableAudioInputs())
        captureListed = captureListed || (input.identity == "jack:system" && input.channelLabels.size() == 2);
    EXPECT_TRUE(captureListed);

    AudioDeviceSettings settings;
    settings.outputDeviceName = "system";
    settings.sampleRate = 48000.0;
    settings.bufferSize = 512;
    engine.applyAudioDeviceSettings(settings);
    Song song = tests::audioSong(1);
    song.tracks[1].audioClips.push_back(tests::audioClip("clip", tests::rampAsset("ramp", 96000), 0, 96000));
    engine.load(song, true, 44100.0);
    const AudioDeviceSettings opened = engine.audioDeviceSettings();
    EXPECT_EQ(opened.outputDeviceName, "system");
    EXPECT_EQ(opened.sampleRate, 48000.0);
    EXPECT_EQ(opened.bufferSize, 512);
    EXPECT_EQ(engine.sampleRate(), 48000.0);
    EXPECT_TRUE(engine.isLiveOutputReady());

    engine.play();
    ASSERT_TRUE(waitFor([&] { return engine.positionSeconds() > 0.1; }))
        << "The playhead did not move on the JACK server.";
    EXPECT_TRUE(engine.playbackError().empty());

    // The server goes away mid-play: the engine reports the lost output and stops.
    server.kill();
    ASSERT_TRUE(waitFor([&] { return !engine.playbackError().empty(); })) << "The lost JACK server was never reported.";
    EXPECT_EQ(engine.playbackError(), "The audio output changed or stopped; reload playback to reconnect.");
    EXPECT_FALSE(engine.isLiveOutputReady());

    // Reconnecting finds neither the device nor the previous one and ends with none,
    // saying so, without hanging.
    try {
        engine.reconnectAudioDevice();
        ADD_FAILURE() << "Reconnecting to a stopped JACK server succeeded.";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The new audio device could not start, and the previous device could not be restored: "
                  "The selected audio output is not connected.");
    }
    EXPECT_FALSE(engine.isLoaded());
    EXPECT_EQ(engine.outputDeviceStatus(), "No audio output device");
}

// The server's playback client as the output, its first capture channel as the input.
// The server's playback ports at 512 frames, no input.
AudioDeviceSettings playbackOnly()
{
    AudioDeviceSettings settings;
    settings.outputDeviceName = "system";
    settings.bufferSize = 512;
    return settings;
}

AudioDeviceSettings playbackAndFirstCapture()
{
    AudioDeviceSettings settings = playbackOnly();
    settings.inputDeviceName = "system";
    settings.inputEndpointIdentity = "jack:system";
    settings.inputChannels = {0};
    return settings;
}

// This thread as the message thread, a private server, and an engine that sees the
// server's playback client.
struct OnAPrivateServer {
    juce::ScopedJuceInitialiser_GUI messageThread;
    tests::PrivateJackServer server;
    ArrangementEngine engine;

    bool started()
    {
        return server.running() && waitFor([&] { return offersOutput(engine, "system"); });
    }
    // The device opened with `settings` and `song` loaded on it; whether its output is ready.
    bool play(const Song& song, const AudioDeviceSettings& settings)
    {
        engine.applyAudioDeviceSettings(settings);
        engine.load(song, true, 48000.0);
        return engine.isLiveOutputReady();
    }
};

// Lets `cycles` more of the server's cycles pass for `client` with the message loop
// running, as it runs in the program (the device hears of connection changes there).
bool runCycles(const tests::JackTestClient& client, std::size_t cycles)
{
    const std::size_t until = client.cyclesRun() + cycles;
    return tests::pumpUntil([&] { return client.cyclesRun() >= until; });
}

// The one port connected to `port`, once there is one; empty when none came or more
// than one. A connection a device made shows in other clients' view of the graph only
// from the server's next cycle, which a loaded machine may hold up.
std::string onlyConnection(const tests::JackTestClient& client, const std::string& port)
{
    std::vector<std::string> connected;
    tests::waitUntil([&] { return !(connected = client.connectionsOf(port)).empty(); });
    return connected.size() == 1 ? connected.front() : std::string();
}

// The engine plays with a recording input open and one track monitoring it. Cutting
// the input off, feeding it from another client and moving the output keep the song
// playing and the input monitored: the monitored signal is heard while it reaches the
// input and silence while nothing does.
TEST(JackDevice, ItsInputsMayBeCutOffAndConnectedAgainWhileItPlaysAndMonitors)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    OnAPrivateServer jack;
    ASSERT_TRUE(jack.started());
    ArrangementEngine& engine = jack.engine;
    const Song song = tests::audioSong(8); // silent but for the monitored input
    ASSERT_TRUE(jack.play(song, playbackAndFirstCapture()));
    engine.setTrackInputs({{song.tracks[1].id, 0, -1, true}});

    tests::JackTestClient patchbay("VelmoraTest", 1, 1, 4 * 48000 / 512);
    ASSERT_TRUE(patchbay.opened());
    patchbay.setSignal(0, tests::uniqueNoise(10 * 48000));
    const std::string capture = "system:capture_1", feed = patchbay.sounder(0), heard = patchbay.listener(0);
    const std::string input = onlyConnection(patchbay, capture), output = onlyConnection(patchbay, "system:playback_1");
    ASSERT_FALSE(input.empty());
    ASSERT_FALSE(output.empty());
    ASSERT_TRUE(patchbay.connect(output, heard));
    patchbay.start();
    engine.play();

    struct Stretch {
        const char* change;
        bool made;
        bool fed; // the test's signal reaches the input afterwards
        std::size_t from = 0, to = 0; // the cycles heard meanwhile
    };
    std::vector<Stretch> stretches;
    const auto thenPlay = [&](const char* change, bool made, bool fed) {
        Stretch stretch{change, made, fed};
        stretch.from = patchbay.cyclesHeard() + 2; // a change takes effect within a cycle or two
        EXPECT_TRUE(runCycles(patchbay, 20)) << change;
        stretch.to = patchbay.cyclesHeard();
        EXPECT_TRUE(made) << change;
        EXPECT_TRUE(engine.playbackError().empty()) << change << ": " << engine.playbackError();
        EXPECT_TRUE(engine.isPlaying()) << change;
        const std::vector<InputMonitoringStatus> status = engine.inputMonitoringStatus();
        EXPECT_TRUE(status.size() == 1 && status[0].live && status[0].message.empty())
            << change << ": " << (status.empty() ? std::string("no route") : status[0].message);
        stretches.push_back(stretch);
    };
    thenPlay("fed beside the capture", patchbay.connect(feed, input), true);
    thenPlay("the capture cut off", patchbay.disconnect(capture, input), true);
    thenPlay("the input cut off", patchbay.disconnect(feed, input), false);
    thenPlay("the output moved", patchbay.disconnect(output, "system:playback_1"), false);
    thenPlay("fed again", patchbay.connect(feed, input), true);
    thenPlay("the capture back", patchbay.connect(capture, input), true);
    const double position = engine.positionSeconds();
    EXPECT_GT(position, 6 * 20 * 512 / 48000.0 * 0.9) << "the song did not play on";
    engine.stop();
    // The device's patch outlives it in this process: the later tests find the default.
    EXPECT_TRUE(patchbay.disconnect(feed, input) && patchbay.connect(output, "system:playback_1"));

    for (const Stretch& stretch : stretches) {
        SCOPED_TRACE(stretch.change);
        std::size_t sounding = 0;
        for (std::size_t c = stretch.from; c < stretch.to; ++c) {
            const float* block = patchbay.heardBy(0).data() + c * patchbay.cycleFrames();
            sounding += std::any_of(block, block + patchbay.cycleFrames(), [](float s) { return s != 0.0f; }) ? 1 : 0;
        }
        const std::size_t cycles = stretch.to - stretch.from;
        if (stretch.fed)
            EXPECT_GE(sounding + static_cast<std::size_t>(patchbay.xruns()), cycles) << "of " << cycles;
        else
            EXPECT_EQ(sounding, 0u) << "of " << cycles;
    }
}

// The connections of one of Velmora's ports, by full names, sorted.
struct PortPatch {
    std::string port;
    std::vector<std::string> ends;
};

std::vector<std::string> sortedConnections(const tests::JackTestClient& patchbay, const std::string& port)
{
    std::vector<std::string> ends = patchbay.connectionsOf(port);
    std::sort(ends.begin(), ends.end());
    return ends;
}

// Patches each port as a patchbay does: its connections cut, then those given made.
bool setPatch(tests::JackTestClient& patchbay, const std::vector<PortPatch>& patch)
{
    bool made = true;
    for (const auto& [port, ends] : patch) {
        const bool sounding = port.find(":out_") != std::string::npos;
        for (const std::string& end : patchbay.connectionsOf(port))
            made = (sounding ? patchbay.disconnect(port, end) : patchbay.disconnect(end, port)) && made;
        for (const std::string& end : ends)
            made = (sounding ? patchbay.connect(port, end) : patchbay.connect(end, port)) && made;
    }
    return made;
}

// The patch, once the graph shows it: a change the device or a program made shows in
// another client's view only from the server's next cycle, which a loaded machine may
// hold up.
void expectPatch(const tests::JackTestClient& patchbay, const std::vector<PortPatch>& patch)
{
    waitFor([&] {
        return std::all_of(patch.begin(), patch.end(),
                           [&](const PortPatch& p) { return sortedConnections(patchbay, p.port) == p.ends; });
    });
    for (const auto& [port, ends] : patch)
        EXPECT_EQ(sortedConnections(patchbay, port), ends) << port;
}

// The user patches Velmora's outputs by hand (one also into another client, one cut
// off); the engine then closes its device and opens it again, as a new song or a
// reconnection does. The ports come back with the user's patch, not the default one,
// and the song is heard where the user sent it.
TEST(JackDevice, ADeviceOpenedAgainTakesBackTheConnectionsTheUserMade)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    OnAPrivateServer jack;
    ASSERT_TRUE(jack.started());
    ArrangementEngine& engine = jack.engine;
    Song song = tests::audioSong(8);
    song.tracks[1].audioClips.push_back(tests::audioClip("noise", tests::uniqueNoiseAsset(8 * 48000), 0, 8 * 48000));
    ASSERT_TRUE(jack.play(song, playbackOnly()));

    tests::JackTestClient patchbay("VelmoraTest", 1, 0, 2 * 48000 / 512);
    ASSERT_TRUE(patchbay.opened());
    const std::string heard = patchbay.listener(0);
    std::string out1 = onlyConnection(patchbay, "system:playback_1");
    std::string out2 = onlyConnection(patchbay, "system:playback_2");
    ASSERT_FALSE(out1.empty());
    ASSERT_FALSE(out2.empty());
    ASSERT_TRUE(patchbay.connect(out1, heard));
    ASSERT_TRUE(patchbay.disconnect(out2, "system:playback_2"));
    // The patch stands until the graph shows it, as a user's does: every client, the
    // device included, sees a change only from the server's next cycle, which a loaded
    // machine may hold up, and a device closed before then keeps the patch it saw.
    ASSERT_TRUE(waitFor([&] {
        return sortedConnections(patchbay, out1) == std::vector<std::string>{heard, "system:playback_1"}
        && patchbay.connectionsOf(out2).empty();
    })) << "the server never showed the patch";

    engine.unload();
    EXPECT_TRUE(tests::waitUntil([&] { return patchbay.connectionsOf(heard).empty(); }))
        << "the ports stayed while the device was closed";
    engine.load(song, true, 48000.0);
    ASSERT_TRUE(engine.isLiveOutputReady());
    out1 = onlyConnection(patchbay, heard);
    ASSERT_FALSE(out1.empty()) << "the user's connection did not come back";
    out2 = out1.substr(0, out1.find(':')) + ":out_2";
    // The output the user cut off stays cut off.
    expectPatch(patchbay, {{out1, {heard, "system:playback_1"}}, {out2, {}}});

    patchbay.start();
    engine.play();
    EXPECT_TRUE(runCycles(patchbay, 30));
    engine.stop();
    const std::size_t cycles = patchbay.cyclesHeard();
    const RenderedStereoAudio render = renderSongRangeToMemory(song, 48000.0, 0, 3 * 48000, 0, false);
    const tests::HeardPlacement placement =
        tests::placeHeardCycles(patchbay.heardBy(0), 0, cycles, patchbay.cycleFrames(), render.left);
    const auto dropped = static_cast<std::size_t>(patchbay.xruns());
    EXPECT_LE(placement.misplaced, 2 * dropped) << placement.firstMisplaced;
    EXPECT_GE(placement.exact + placement.misplaced, 20u) << "the song was not heard where the user sent it";
}

// The device follows the user's patch while it runs, so the patch in place when the
// server went away is the one a reconnection to the restarted server brings back: not
// the default one, nor the patch the device last closed with. At the loss Velmora's
// first output feeds another client beside a moved playback port, its second output
// takes the first playback port, and its input listens to the other client instead of
// the capture.
TEST(JackDevice, AReconnectionAfterTheServerWasLostTakesBackThePatchInPlaceAtTheLoss)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    juce::ScopedJuceInitialiser_GUI messageThread;
    auto server = std::make_unique<tests::PrivateJackServer>();
    ASSERT_TRUE(server->running());
    ArrangementEngine engine;
    ASSERT_TRUE(waitFor([&] { return offersOutput(engine, "system"); }));
    engine.applyAudioDeviceSettings(playbackAndFirstCapture());
    const Song song = tests::audioSong(8);
    engine.load(song, true, 48000.0);
    ASSERT_TRUE(engine.isLiveOutputReady());

    auto patchbay = std::make_unique<tests::JackTestClient>("VelmoraTest", 1, 1, 0);
    ASSERT_TRUE(patchbay->opened());
    const std::string out1 = "Velmora:out_1", out2 = "Velmora:out_2", in1 = "Velmora:in_1";
    const std::string heard = patchbay->listener(0), feed = patchbay->sounder(0);
    const std::vector<PortPatch> closedWith = {{out1, {"system:playback_1"}}, {out2, {}}, {in1, {"system:capture_1"}}};
    const std::vector<PortPatch> atTheLoss = {
        {out1, {heard, "system:playback_2"}}, {out2, {"system:playback_1"}}, {in1, {feed}}};

    patchbay->start();
    // Each patch stands a while, as a user's does, before the device closes or is lost.
    ASSERT_TRUE(setPatch(*patchbay, closedWith));
    ASSERT_TRUE(runCycles(*patchbay, 10));
    engine.unload();
    engine.load(song, true, 48000.0);
    ASSERT_TRUE(engine.isLiveOutputReady());
    expectPatch(*patchbay, closedWith);
    ASSERT_TRUE(setPatch(*patchbay, atTheLoss));
    ASSERT_TRUE(runCycles(*patchbay, 10));

    server->kill();
    ASSERT_TRUE(waitFor([&] { return !engine.isLiveOutputReady(); })) << "The lost JACK server was never noticed.";
    patchbay.reset();
    server.reset();
    server = std::make_unique<tests::PrivateJackServer>();
    ASSERT_TRUE(server->running());
    ASSERT_TRUE(waitFor([&] { return offersOutput(engine, "system"); }));
    patchbay = std::make_unique<tests::JackTestClient>("VelmoraTest", 1, 1, 0);
    ASSERT_TRUE(patchbay->opened());
    ASSERT_TRUE(engine.reconnectAudioDevice());
    ASSERT_TRUE(engine.isLiveOutputReady());
    expectPatch(*patchbay, atTheLoss);

    // The device's patch outlives it in this process: the later tests find the default.
    EXPECT_TRUE(setPatch(*patchbay,
                         {{out1, {"system:playback_1"}}, {out2, {"system:playback_2"}}, {in1, {"system:capture_1"}}}));
}

// Velmora's outputs feed another program, which quits while the server runs on: the
// server cuts its connections and then reports its ports gone. That is not the user's
// unpatching: a reconnection names those connections as not made, and the one after the
// program is back makes them. A connection to it the user cut by hand a while before it
// quit stays cut.
TEST(JackDevice, AConnectionCutBecauseItsProgramQuitIsMadeAgainButOneCutByHandIsNot)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    OnAPrivateServer jack;
    ASSERT_TRUE(jack.started());
    ArrangementEngine& engine = jack.engine;
    ASSERT_TRUE(jack.play(tests::audioSong(8), playbackOnly()));

    tests::JackTestClient patchbay("VelmoraPatchbay", 0, 0, 0);
    ASSERT_TRUE(patchbay.opened());
    auto program = std::make_unique<tests::JackTestClient>("VelmoraTest", 2, 0, 0);
    ASSERT_TRUE(program->opened());
    const std::string out1 = "Velmora:out_1", out2 = "Velmora:out_2";
    const std::string into1 = program->listener(0), into2 = program->listener(1);
    program->start();
    // The user patches it a few seconds after it appeared, as a hand in a patchbay does.
    ASSERT_TRUE(runCycles(*program, 3 * 48000 / 512));
    ASSERT_TRUE(setPatch(patchbay, {{out1, {into1, "system:playback_1"}}, {out2, {into2}}}));
    ASSERT_TRUE(runCycles(*program, 10));
    // By hand, well before the program quits (the server reports a program's ports gone
    // right after it cuts their connections).
    ASSERT_TRUE(patchbay.disconnect(out2, into2));
    ASSERT_TRUE(runCycles(*program, 3 * 48000 / 512));

    program.reset();
    ASSERT_TRUE(waitFor([&] { return patchbay.connectionsOf(out1).size() == 1; }));
    ASSERT_TRUE(engine.reconnectAudioDevice());
    ASSERT_TRUE(engine.isLiveOutputReady());
    using Connections = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(engine.deviceConnectionsNotMade(), (Connections{{out1, into1}}));
    expectPatch(patchbay, {{out1, {"system:playback_1"}}, {out2, {}}});

    program = std::make_unique<tests::JackTestClient>("VelmoraTest", 2, 0, 0);
    ASSERT_TRUE(program->opened());
    ASSERT_TRUE(engine.reconnectAudioDevice());
    EXPECT_TRUE(engine.deviceConnectionsNotMade().empty());
    expectPatch(patchbay, {{out1, {into1, "system:playback_1"}}, {out2, {}}});

    // The device's patch outlives it in this process: the later tests find the default.
    EXPECT_TRUE(setPatch(patchbay, {{out1, {"system:playback_1"}}, {out2, {"system:playback_2"}}}));
}

// Velmora's output fed a program that quit. The program starts again while Velmora
// reconnects: its port is there at once, but it joins the server's cycles a moment
// later, as a program still starting up does, and until then the server refuses to
// connect to it. The other end is not missing: the device asks again and makes the
// connection once the program runs, and names nothing as missing.
TEST(JackDevice, AConnectionToAProgramStillStartingIsMadeOnceItRunsAndNeverNamedMissing)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    OnAPrivateServer jack;
    ASSERT_TRUE(jack.started());
    ArrangementEngine& engine = jack.engine;
    ASSERT_TRUE(jack.play(tests::audioSong(8), playbackOnly()));

    tests::JackTestClient patchbay("VelmoraPatchbay", 0, 0, 0);
    ASSERT_TRUE(patchbay.opened());
    const std::string out1 = "Velmora:out_1", out2 = "Velmora:out_2";
    auto program = std::make_unique<tests::JackTestClient>("VelmoraTest", 1, 0, 0);
    ASSERT_TRUE(program->opened());
    const std::string into = program->listener(0);
    program->start();
    // The user patches it a few seconds after it appeared, as a hand in a patchbay does.
    ASSERT_TRUE(runCycles(*program, 3 * 48000 / 512));
    ASSERT_TRUE(setPatch(patchbay, {{out1, {into, "system:playback_1"}}, {out2, {"system:playback_2"}}}));
    ASSERT_TRUE(runCycles(*program, 10));
    program.reset();
    ASSERT_TRUE(waitFor([&] { return patchbay.connectionsOf(out1).size() == 1; }));

    program = std::make_unique<tests::JackTestClient>("VelmoraTest", 1, 0, 0, true);
    ASSERT_TRUE(program->opened());
    ASSERT_EQ(program->listener(0), into);
    // The program's start-up takes a second, a reconnection less on a machine at rest.
    std::thread startingUp([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        program->activate();
    });
    const bool reconnected = engine.reconnectAudioDevice();
    startingUp.join();
    ASSERT_TRUE(reconnected);
    ASSERT_TRUE(engine.isLiveOutputReady());
    using Connections = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(engine.deviceConnectionsNotMade(), Connections{});
    expectPatch(patchbay, {{out1, {into, "system:playback_1"}}, {out2, {"system:playback_2"}}});

    // The device's patch outlives it in this process: the later tests find the default.
    EXPECT_TRUE(setPatch(patchbay, {{out1, {"system:playback_1"}}, {out2, {"system:playback_2"}}}));
}

// Two programs take Velmora's outputs while the server runs: a meter that connects
// itself to out_2 as it starts, and a recorder the user patches out_1 into by hand a
// while after it started. The device opened again while both run gives each its
// connection back. Once both quit, only the user's patch is Velmora's to restore: the
// reconnections name the recorder's connection as not made, every time, and never the
// meter's, which that program makes itself when it comes back.
TEST(JackDevice, AProgramThatConnectedItselfIsLetGoOnceItQuitsButThePatchTheUserMadeIsKept)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    OnAPrivateServer jack;
    ASSERT_TRUE(jack.started());
    ArrangementEngine& engine = jack.engine;
    ASSERT_TRUE(jack.play(tests::audioSong(8), playbackOnly()));

    const std::string out1 = "Velmora:out_1", out2 = "Velmora:out_2";
    tests::JackTestClient patchbay("VelmoraPatchbay", 0, 0, 0);
    ASSERT_TRUE(patchbay.opened());
    // The default patch, whatever an earlier test of this process left.
    EXPECT_TRUE(setPatch(patchbay, {{out1, {"system:playback_1"}}, {out2, {"system:playback_2"}}}));
    auto recorder = std::make_unique<tests::JackTestClient>("VelmoraRecorder", 1, 0, 0);
    ASSERT_TRUE(recorder->opened());
    recorder->start();
    // The user finds the recorder in the patchbay a few seconds after it appeared.
    ASSERT_TRUE(runCycles(*recorder, 3 * 48000 / 512));
    const std::string recorded = recorder->listener(0);
    ASSERT_TRUE(patchbay.connect(out1, recorded));
    auto meter = std::make_unique<tests::JackTestClient>("VelmoraMeter", 1, 0, 0);
    ASSERT_TRUE(meter->opened());
    const std::string metered = meter->listener(0);
    ASSERT_TRUE(meter->connect(out2, metered)); // as it starts
    meter->start();
    ASSERT_TRUE(runCycles(*meter, 10));

    ASSERT_TRUE(engine.reconnectAudioDevice());
    ASSERT_TRUE(engine.isLiveOutputReady());
    expectPatch(
        patchbay,
        {{out1, {"VelmoraRecorder:in_1", "system:playback_1"}}, {out2, {"VelmoraMeter:in_1", "system:playback_2"}}});

    meter.reset();
    recorder.reset();
    ASSERT_TRUE(
        waitFor([&] { return patchbay.connectionsOf(out1).size() == 1 && patchbay.connectionsOf(out2).size() == 1; }));
    using Connections = std::vector<std::pair<std::string, std::string>>;
    for (int reconnection = 0; reconnection < 2; ++reconnection) {
        ASSERT_TRUE(engine.reconnectAudioDevice());
        ASSERT_TRUE(engine.isLiveOutputReady());
        EXPECT_EQ(engine.deviceConnectionsNotMade(), (Connections{{out1, recorded}}))
            << "reconnection " << reconnection;
        expectPatch(patchbay, {{out1, {"system:playback_1"}}, {out2, {"system:playback_2"}}});
    }

    // The meter comes back and connects itself; nothing else is made twice.
    meter = std::make_unique<tests::JackTestClient>("VelmoraMeter", 1, 0, 0);
    ASSERT_TRUE(meter->opened());
    ASSERT_TRUE(meter->connect(out2, metered));
    expectPatch(patchbay, {{out1, {"system:playback_1"}}, {out2, {"VelmoraMeter:in_1", "system:playback_2"}}});

    // The device's patch outlives it in this process: the later tests find the default.
    meter.reset();
    ASSERT_TRUE(waitFor([&] { return patchbay.connectionsOf(out2).size() == 1; }));
    EXPECT_TRUE(setPatch(patchbay, {{out1, {"system:playback_1"}}, {out2, {"system:playback_2"}}}));
}

// What a 24-bit WAV file keeps of `samples`, read back as the recorder's file is read.
std::vector<float> readMono(juce::InputStream* stream)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream, true));
    if (reader == nullptr || reader->numChannels != 1)
        return {};
    juce::AudioBuffer<float> buffer(1, static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return {buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples()};
}

std::vector<float> through24BitWav(const std::vector<float>& samples)
{
    juce::MemoryBlock file;
    auto* stream = new juce::MemoryOutputStream(file, false);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream, 48000.0, 1, 24, {}, 0));
    if (writer == nullptr) {
        delete stream;
        return {};
    }
    const float* channels[] = {samples.data()};
    writer->writeFromFloatArrays(channels, 1, static_cast<int>(samples.size()));
    writer.reset(); // deletes the stream, which leaves the whole file in `file`
    return readMono(new juce::MemoryInputStream(file, true));
}

// A quick audio take records from the server's capture client while the user cuts its
// input off, feeds it from another client and brings the capture back: the take is
// kept whole, holding the fed signal sample for sample wherever it reached the input
// and silence where nothing did.
TEST(JackDevice, AQuickTakeRecordsOnWhileItsInputIsCutOffAndConnectedAgain)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    juce::ScopedJuceInitialiser_GUI messageThread;
    tests::PrivateJackServer server;
    ASSERT_TRUE(server.running());
    tests::ScratchTemporaryFolder temporary; // where the take is written
    ASSERT_TRUE(waitFor([] {
        for (const auto& [type, name] : enumerateAudioInputDevices())
            if (type == "JACK" && name == "system")
                return true;
        return false;
    }));

    tests::JackTestClient patchbay("VelmoraTest", 0, 1, 0);
    ASSERT_TRUE(patchbay.opened());
    const std::vector<float> signal = tests::uniqueNoise(10 * 48000);
    patchbay.setSignal(0, signal);
    patchbay.start();
    AudioRecorder recorder;
    recorder.setInput({"JACK", "system", 1});
    recorder.startTake(0.0);
    const std::string capture = "system:capture_1", feed = patchbay.sounder(0);
    const std::string input = onlyConnection(patchbay, capture);
    ASSERT_FALSE(input.empty());

    const auto change = [&](const char* what, bool made) {
        EXPECT_TRUE(made) << what;
        EXPECT_TRUE(runCycles(patchbay, 20)) << what;
        EXPECT_TRUE(recorder.isRecording()) << what;
    };
    change("fed beside the capture", patchbay.connect(feed, input));
    change("the capture cut off", patchbay.disconnect(capture, input));
    change("the input cut off", patchbay.disconnect(feed, input));
    change("fed again", patchbay.connect(feed, input));
    change("the capture back", patchbay.connect(capture, input));
    // The device's patch outlives it in this process (the take's end closes it): the
    // later tests find the default.
    EXPECT_TRUE(patchbay.disconnect(feed, input));
    const std::filesystem::path take = recorder.finishTake(); // throws when the take was interrupted

    const std::vector<float> recorded = readMono(new juce::FileInputStream(juce::File(take.string())));
    std::filesystem::remove(take);
    const std::size_t frames = patchbay.cycleFrames();
    const auto dropped = static_cast<std::size_t>(patchbay.xruns());
    // Whole: every cycle of the hundred but those the server dropped.
    ASSERT_GE(recorded.size() / frames + dropped, 90u) << "the server dropped " << dropped << " cycles";
    const tests::HeardPlacement placement =
        tests::placeHeardCycles(recorded, 0, recorded.size() / frames, frames, through24BitWav(signal));
    EXPECT_LE(placement.misplaced, 2 * dropped)
        << placement.firstMisplaced << "; the server dropped " << dropped << " cycles";
    EXPECT_GE(placement.exact + placement.misplaced, 60u) << "the fed signal was not recorded";
    EXPECT_GE(placement.silent, 15u) << "the cut-off input was not recorded as silence";
}

// A quick take from the server's capture while the engine plays on the same server, as
// the quick take button starts one: the engine pauses, the take starts, the song plays.
// The music's start, on the clock the take's start is named on, lies after the take's
// start and within a few cycles of Play, also after an overloaded client held the server
// up and the engine's client lost cycles; a start before the take's would refuse the take.
TEST(JackDevice, AQuickTakeKnowsWhenTheMusicStartedAfterTheServerLostCycles)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    juce::ScopedJuceInitialiser_GUI messageThread;
    tests::PrivateJackServer server;
    ASSERT_TRUE(server.running());
    tests::ScratchTemporaryFolder temporary; // where the take is written
    ArrangementEngine engine;
    ASSERT_TRUE(waitFor([&] { return offersOutput(engine, "system"); }));
    engine.applyAudioDeviceSettings(playbackAndFirstCapture());
    engine.load(tests::audioSong(8), true, 48000.0);
    ASSERT_TRUE(engine.isLiveOutputReady());

    // The test's client feeds the engine's input, so the server runs it first and the
    // engine's cycles wait for it.
    tests::JackTestClient patchbay("VelmoraTest", 0, 1, 0);
    ASSERT_TRUE(patchbay.opened());
    const std::string input = onlyConnection(patchbay, "system:capture_1");
    ASSERT_FALSE(input.empty());
    ASSERT_TRUE(patchbay.connect(patchbay.sounder(0), input));
    patchbay.start();
    engine.play();
    ASSERT_TRUE(runCycles(patchbay, 10));
    for (int i = 0; i < 3; ++i) {
        patchbay.stallOnce(60);
        ASSERT_TRUE(runCycles(patchbay, 10));
    }
    engine.pause();

    AudioRecorder recorder;
    recorder.setInput({"JACK", "system", 1});
    recorder.startTake(0.0);
    const double played = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    engine.seek(0.0);
    engine.play();
    ASSERT_TRUE(waitFor([&] { return engine.positionSeconds() > 0.0; }));
    const double heard = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    ASSERT_TRUE(runCycles(patchbay, 5));
    engine.pause();
    const double musicStart = engine.countInEndTime();
    const double takeStart = recorder.takeStartSeconds();
    std::filesystem::remove(recorder.finishTake());
    const double cycle = static_cast<double>(patchbay.cycleFrames()) / 48000.0;
    EXPECT_GT(musicStart, takeStart) << "the take would be refused";
    EXPECT_GE(musicStart, played) << "the music started " << (played - musicStart) << " s before Play";
    EXPECT_LE(musicStart, heard + 2 * cycle) << "the music started " << (musicStart - heard) << " s after it played";
}

// The user swaps Velmora's two outputs; then a track's input is chosen for the first
// time and the device opens again with an input, which takes its counterpart. Each
// side keeps its own patch: the outputs stay swapped while the input comes and goes, and
// the input's patch comes back with it.
TEST(JackDevice, EachSideKeepsItsPatchWhileTheDeviceGainsAndLosesItsInput)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    OnAPrivateServer jack;
    ASSERT_TRUE(jack.started());
    ArrangementEngine& engine = jack.engine;
    const AudioDeviceSettings outputOnly = playbackOnly();
    ASSERT_TRUE(jack.play(tests::audioSong(8), outputOnly));

    tests::JackTestClient patchbay("VelmoraTest", 0, 1, 0);
    ASSERT_TRUE(patchbay.opened());
    patchbay.start();
    const std::string out1 = "Velmora:out_1", out2 = "Velmora:out_2", in1 = "Velmora:in_1";
    const std::vector<PortPatch> swapped = {{out1, {"system:playback_2"}}, {out2, {"system:playback_1"}}};
    const std::vector<PortPatch> fed = {{in1, {patchbay.sounder(0)}}};
    ASSERT_TRUE(setPatch(patchbay, swapped));
    ASSERT_TRUE(runCycles(patchbay, 10));

    struct Opening {
        const char* step;
        AudioDeviceSettings settings;
        std::vector<PortPatch> then; // the input's patch, beside the swapped outputs
    };
    const Opening openings[] = {
        {"the input chosen for the first time", playbackAndFirstCapture(), {{in1, {"system:capture_1"}}}},
        {"the input given up", outputOnly, {}},
        {"the input chosen again", playbackAndFirstCapture(), fed},
    };
    for (const Opening& opening : openings) {
        SCOPED_TRACE(opening.step);
        engine.applyAudioDeviceSettings(opening.settings);
        ASSERT_TRUE(engine.isLiveOutputReady());
        expectPatch(patchbay, swapped);
        expectPatch(patchbay, opening.then);
        if (&opening == &openings[0]) {
            ASSERT_TRUE(setPatch(patchbay, fed));
            ASSERT_TRUE(runCycles(patchbay, 10));
        }
    }

    // The device's patch outlives it in this process: the later tests find the default.
    EXPECT_TRUE(setPatch(patchbay,
                         {{out1, {"system:playback_1"}}, {out2, {"system:playback_2"}}, {in1, {"system:capture_1"}}}));
}

} // namespace
} // namespace velmora
