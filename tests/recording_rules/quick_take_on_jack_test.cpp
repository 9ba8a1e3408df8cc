// The quick take on a real JACK server beside the playing engine: a private server
// with the dummy driver, and clients of the test's own that hear the song, send clicks
// at known server frames and hold the server up, so that cycles are lost.

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/audio_file_import.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/audio_recorder.h"
#include "engine/offline_render/offline_render.h"
#include "recording_rules/quick_take.h"
#include "storage/media/audio_asset.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/clicks_against_music.h"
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

// Lets `cycles` more of the server's cycles pass for `client` with the message loop running.
bool runCycles(const tests::JackTestClient& client, std::size_t cycles)
{
    const std::size_t until = client.cyclesRun() + cycles;
    return tests::pumpUntil([&] { return client.cyclesRun() >= until; });
}

// A quick take from a recorder on the same server as the playing engine, as the quick
// take button starts one, while the server loses cycles: a client held between the
// engine and the recorder makes the recorder miss cycles the engine played, and one
// held before the engine makes the engine miss cycles the server's clock counted. A
// client after the engine hears the song and sends a click in each cycle; each click
// lands in the placed take at the song frame that client heard in the same server
// frame, sample for sample, or is silence where the recorder missed it: nothing shifts.
TEST(QuickTakeOnJack, AClickLandsAtTheMusicHeardWithItWhenEitherClientMissesCycles)
{
    if (!tests::jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    juce::ScopedJuceInitialiser_GUI messageThread;
    tests::PrivateJackServer server;
    ASSERT_TRUE(server.running());
    tests::ScratchTemporaryFolder temporary; // where the take is written
    ArrangementEngine engine;
    ASSERT_TRUE(waitFor([&] { return offersOutput(engine, "system"); }));
    AudioDeviceSettings settings;
    settings.outputDeviceName = "system";
    settings.bufferSize = 512;
    settings.inputDeviceName = "system";
    settings.inputEndpointIdentity = "jack:system";
    settings.inputChannels = {0};
    engine.applyAudioDeviceSettings(settings);
    Song song = tests::audioSong(8);
    song.tracks[1].audioClips.push_back(tests::audioClip("noise", tests::uniqueNoiseAsset(12 * 48000), 0, 12 * 48000));
    engine.load(song, true, 48000.0);
    ASSERT_TRUE(engine.isLiveOutputReady());

    // The order the server runs them in: feed, engine, listener, hold, recorder.
    tests::JackTestClient feed("VelmoraFeed", 0, 1, 0), listener("VelmoraClicks", 1, 2, 1200),
        hold("VelmoraHold", 1, 1, 0);
    ASSERT_TRUE(feed.opened() && listener.opened() && hold.opened());
    ASSERT_EQ(listener.cycleFrames(), tests::clickCycle);
    listener.setSignal(0, tests::clicks());
    ASSERT_TRUE(feed.connect(feed.sounder(0), "Velmora:in_1"));
    ASSERT_TRUE(listener.connect("Velmora:out_1", listener.listener(0)));
    ASSERT_TRUE(listener.connect(listener.sounder(1), hold.listener(0)));

    AudioRecorder recorder;
    recorder.setInput({"JACK", "system", 1});
    recorder.startTake(0.0);
    std::string input; // the recorder's
    ASSERT_TRUE(waitFor([&] {
        for (const std::string& port : listener.connectionsOf("system:capture_1"))
            if (port != "Velmora:in_1")
                input = port;
        return !input.empty();
    })) << "the recorder's input never appeared";
    ASSERT_TRUE(listener.connect(listener.sounder(0), input));
    ASSERT_TRUE(hold.connect(hold.sounder(0), input));
    feed.start();
    hold.start();
    ASSERT_TRUE(runCycles(hold, 10)); // the graph in its order
    engine.collectPlayedServerFrames(); // from before the take
    listener.start();
    engine.seek(0.0);
    engine.play();
    ASSERT_TRUE(runCycles(listener, 40));
    for (int i = 0; i < 4; ++i) {
        hold.stallOnce(40);
        ASSERT_TRUE(runCycles(listener, 25));
        feed.stallOnce(40);
        ASSERT_TRUE(runCycles(listener, 25));
    }
    engine.pause();
    const std::vector<PlayedServerFrames> played = engine.collectPlayedServerFrames();
    const std::optional<std::uint32_t> takeStart = recorder.takeStartFrame();
    const std::filesystem::path take = recorder.finishTake(); // throws when the take was interrupted
    const std::int64_t takeFrames = std::llround(recorder.recordedSeconds() * 48000.0);
    ASSERT_TRUE(takeStart.has_value()) << "the take does not know its server frames";
    const std::vector<AudioImportSpan> spans = quickTakeSpans(*takeStart, takeFrames, played);
    ASSERT_FALSE(spans.empty()) << "the music never sounded during the take";
    const auto asset = loadAudioFileAssetSpans(take, spans, {}, {});
    std::filesystem::remove(take);
    std::vector<float> placed(audioAssetFrameCount(*asset));
    readAudioAssetFrames(*asset, 0, placed.size(), placed.data());
    const RenderedStereoAudio render = renderSongRangeToMemory(song, 48000.0, 0, 12 * 48000, 0, false);
    const tests::ClickPlacement clicks = tests::placeClicks(placed, listener, render.left);
    const auto engineRuns =
        std::count_if(played.begin(), played.end(), [](const PlayedServerFrames& p) { return p.playing; });
    EXPECT_GE(clicks.compared, 100u) << "too few cycles ran in step to compare";
    EXPECT_EQ(clicks.exact + clicks.silent + clicks.lateReads, clicks.compared)
        << clicks.firstMoved << " (" << clicks.exact << " exact, " << clicks.silent << " silent, " << clicks.lateReads
        << " read late of " << clicks.compared << ")";
    EXPECT_GE(clicks.exact, clicks.compared / 2) << clicks.silent << " silent of " << clicks.compared;
    // The held clients did make the clients after them miss cycles.
    EXPECT_GE(clicks.silent, 1u) << "the recorder missed no cycle the listener ran";
    EXPECT_GE(engineRuns, 2) << "the engine missed no cycle";
    // The device's patch outlives it in this process: the later tests find the default.
    EXPECT_TRUE(feed.disconnect(feed.sounder(0), "Velmora:in_1"));
}

} // namespace
} // namespace velmora
