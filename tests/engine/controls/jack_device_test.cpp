// The engine on a real JACK server: a private server with the dummy driver, started
// and stopped by the test, so no sound card is needed.

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/private_jack_server.h"

namespace velmora {
namespace {

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool offersOutput(ArrangementEngine& engine, const std::string& name)
{
    for (const AudioOutputDevice& output : engine.availableAudioOutputs())
        if (output.name == name)
            return true;
    return false;
}

TEST(JackDevice, PlaysOnTheServerAndSurvivesItsLoss)
{
    if (!tests::jackdInstalled())
        GTEST_SKIP() << "jackd is not installed (scripts/setup installs jackd2).";
    juce::ScopedJuceInitialiser_GUI messageThread; // this thread is the message thread
    tests::PrivateJackServer server;
    ASSERT_TRUE(server.running());

    ArrangementEngine engine;
    // The engine's own device types list JACK beside ALSA; the server's playback
    // client "system" appears once the server has started.
    ASSERT_TRUE(waitFor([&] { return offersOutput(engine, "system"); }, std::chrono::seconds(10)))
        << "The JACK server's output never appeared.";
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
    ASSERT_TRUE(waitFor([&] { return engine.positionSeconds() > 0.1; }, std::chrono::seconds(10)))
        << "The playhead did not move on the JACK server.";
    EXPECT_TRUE(engine.playbackError().empty());

    // The server goes away mid-play: the engine reports the lost output and stops.
    server.kill();
    ASSERT_TRUE(waitFor([&] { return !engine.playbackError().empty(); }, std::chrono::seconds(10)))
        << "The lost JACK server was never reported.";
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

} // namespace
} // namespace velmora
