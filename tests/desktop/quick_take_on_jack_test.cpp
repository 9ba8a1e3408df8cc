// The quick take button on a real JACK server: the workspace's engine plays on a
// private server with the dummy driver and its quick recorder records from it, while a
// client of the test's own holds the server up between the two, so that the recorder
// misses cycles the engine played.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "desktop/workspace/controls/controls.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "engine/offline_render/offline_render.h"
#include "storage/media/audio_asset.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/clicks_against_music.h"
#include "tests/support/heard_cycles.h"
#include "tests/support/jack_test_client.h"
#include "tests/support/private_jack_server.h"
#include "tests/support/private_temporary_folder.h"
#include "tests/support/setup_skip.h"
#include "tests/support/waits.h"

namespace velmora::tests {
namespace {

bool runCycles(const JackTestClient& client, std::size_t cycles)
{
    const std::size_t until = client.cyclesRun() + cycles;
    return pumpUntil([&] { return client.cyclesRun() >= until; });
}

// A take started and stopped with the button while a client held between the engine
// and the recorder makes the recorder miss cycles: the new track's clip holds each
// click that a client after the engine sent at the song frame it heard in the same
// server frame, or silence where the recorder missed it.
TEST(QuickTakeOnJack, TheButtonsTakeLandsAtTheMusicHeardWithItWhenTheRecorderMissesCycles)
{
    if (!jackdInstalled())
        VELMORA_SKIP_WITHOUT_SETUP() << "jackd is not installed (scripts/setup installs jackd2).";
    PrivateJackServer server;
    ASSERT_TRUE(server.running());
    ScratchTemporaryFolder temporary; // where the take is written
    DesktopWorkspace rig;
    desktop::Workspace& ws = rig.ws();
    ArrangementEngine& engine = ws.arrangementEngine();
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const AudioOutputDevice& output : engine.availableAudioOutputs())
                if (output.name == "system")
                    return true;
            return false;
        },
        eventDeadline, std::chrono::milliseconds(20)));
    AudioDeviceSettings settings;
    settings.outputDeviceName = "system";
    settings.bufferSize = 512;
    engine.applyAudioDeviceSettings(settings);
    ws.audioDeviceInCheck = true;
    Song song = makeBlankSong("", SongSettings{});
    addAudioClip(song, addAudioTrack(song, "Noise"), uniqueNoiseAsset(12 * 48000), 0, 0, 0);
    ws.session().open(song, std::nullopt, true, nullptr, nullptr);
    ws.refresh();
    ws.quickRecorder().setInput({"JACK", "system", 1});
    ws.setSize(1300, 800);
    rig.show();
    ws.ensureAudioEngineReady();
    engine.seek(0.0);

    // The order the server runs them in: engine, listener, hold, recorder.
    JackTestClient listener("VelmoraClicks", 1, 2, 1200), hold("VelmoraHold", 1, 1, 0);
    ASSERT_TRUE(listener.opened() && hold.opened());
    ASSERT_EQ(listener.cycleFrames(), clickCycle);
    listener.setSignal(0, clicks());
    ASSERT_TRUE(listener.connect("Velmora:out_1", listener.listener(0)));
    ASSERT_TRUE(listener.connect(listener.sounder(1), hold.listener(0)));
    listener.start();
    hold.start();
    ASSERT_TRUE(runCycles(listener, 10));

    clickThroughPeer(ws.toolbar().quickTakeButton);
    ASSERT_TRUE(ws.quickRecorder().isRecording()) << rig.status();
    std::string input; // the recorder's
    ASSERT_TRUE(waitUntil([&] {
        for (const std::string& port : listener.connectionsOf("system:capture_1"))
            input = port;
        return !input.empty();
    })) << "the recorder's input never appeared";
    ASSERT_TRUE(listener.connect(listener.sounder(0), input));
    ASSERT_TRUE(hold.connect(hold.sounder(0), input));
    ASSERT_TRUE(runCycles(listener, 40));
    for (int i = 0; i < 4; ++i) {
        hold.stallOnce(40);
        ASSERT_TRUE(runCycles(listener, 30));
    }
    clickThroughPeer(ws.toolbar().quickTakeButton);
    EXPECT_FALSE(ws.quickRecorder().isRecording());
    ASSERT_TRUE(pumpUntil([&] { return !ws.isJobRunning(); })) << rig.status();
    pumpFor(20);
    ASSERT_EQ(rig.status(), "Recorded audio added. Undo removes the take.");

    const Track& track = ws.currentSong().tracks.back();
    ASSERT_EQ(track.name, "Audio take");
    ASSERT_EQ(track.audioClips.size(), 1u);
    EXPECT_EQ(track.audioClips[0].startTick, 0);
    const AudioAsset& asset = *track.audioClips[0].asset;
    std::vector<float> placed(audioAssetFrameCount(asset));
    readAudioAssetFrames(asset, 0, placed.size(), placed.data());
    const RenderedStereoAudio render = renderSongRangeToMemory(song, 48000.0, 0, 12 * 48000, 0, false);
    const ClickPlacement clicks = placeClicks(placed, listener, render.left);
    EXPECT_GE(clicks.compared, 100u) << "too few cycles ran in step to compare";
    EXPECT_EQ(clicks.exact + clicks.silent + clicks.lateReads, clicks.compared)
        << clicks.firstMoved << " (" << clicks.exact << " exact, " << clicks.silent << " silent, " << clicks.lateReads
        << " read late of " << clicks.compared << ")";
    EXPECT_GE(clicks.exact, clicks.compared / 2) << clicks.silent << " silent of " << clicks.compared;
    EXPECT_GE(clicks.silent, 1u) << "the recorder missed no cycle the listener ran";
}

} // namespace
} // namespace velmora::tests
