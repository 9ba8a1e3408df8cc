/*
 * Drives the engine's audio device settings against synthetic outputs, so that refusals,
 * reconnections and lost devices can be staged without a sound card. Each test builds a LiveRig,
 * whose engine owns the fake device type while the rig keeps a pointer to it, and changes what
 * that type offers or fails to start between calls. Audio advances only when a test runs blocks
 * through the current device, which makes every expected position a matter of counting frames.
 * Tests that play must load a song live first, since loading opens the device.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/arrangement/engine_impl.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::FakeDevice;
using tests::FakeDeviceType;

// A beat lasts 0.5 s and holds 960 ticks, so this is about 0.52 ms. It is the tolerance wherever a
// position has been carried across a reopened device.
constexpr double oneTick = 0.5 / 960.0; // seconds at 120 BPM: positions come back by tick

// The clip covers only the first 96,000 frames; the eight bars are there so that a seek to 5 s
// still falls inside the song.
Song longSong()
{
    Song song;
    song.arrangementBars = 8; // 16 s at 120 BPM
    Track track = tests::audioTrack("audio");
    track.audioClips.push_back(tests::audioClip("ramp", tests::rampAsset("ramp", 96000), 0, 96000));
    song.tracks.push_back(track);
    return song;
}

// An engine on two synthetic outputs offering 44.1 and 48 kHz and three buffer sizes.
struct LiveRig {
    ArrangementEngine engine;
    // Borrowed: the engine takes ownership in the constructor, so this may be used only while the
    // engine keeps the type.
    FakeDeviceType* type = nullptr;
    // A slot shared with the device type, read afresh on each use, so after a reconnection the rig
    // drives the new device and not the closed one.
    std::shared_ptr<FakeDevice*> lastDevice;

    LiveRig()
    {
        auto made = std::make_unique<FakeDeviceType>(std::vector<std::string>{"Out A", "Out B"}, 44100.0);
        made->rates = {44100.0, 48000.0};
        made->buffers = {128, 256, 512};
        // The pointer and the shared slot must be taken before the move below, which leaves `made`
        // null.
        type = made.get();
        lastDevice = made->lastDevice;
        engine.useSyntheticDeviceType(std::move(made));
    }
    // Dereferences without a check, so a device must have been opened before this is called.
    FakeDevice& device() { return **lastDevice; }
    // Each block has the device's current buffer size: two blocks on a 512-frame device are 1,024
    // frames.
    void run(int blocks)
    {
        std::vector<std::vector<float>> buffers(2);
        for (int b = 0; b < blocks; ++b)
            device().run(buffers, device().getCurrentBufferSizeSamples());
    }
};

// Input fields keep their defaults, so comparing with this result also checks that no input was
// chosen.
AudioDeviceSettings settingsFor(const std::string& output, double rate, int buffer)
{
    AudioDeviceSettings s;
    s.outputDeviceName = output;
    s.sampleRate = rate;
    s.bufferSize = buffer;
    return s;
}

TEST(AudioDeviceSettings, RefusalsChangeNothing)
{
    LiveRig rig;
    const AudioDeviceSettings before = rig.engine.audioDeviceSettings();
    const char* rateOrBuffer = "Choose a valid audio sample rate and a buffer of 32–8192 samples.";
    const char* order = "Audio input channels must be unique, ascending physical indices from 0 to 127.";
    // No input called "Mic" can be found here, yet bad channel lists are expected to fail with
    // their own message: channels are checked before the name is looked up.
    const auto withChannels = [](std::vector<std::int32_t> channels) {
        AudioDeviceSettings s = settingsFor("", 0.0, 256);
        s.inputChannels = std::move(channels);
        s.inputDeviceName = "Mic";
        return s;
    };
    // Holds 0 to 127 and then 0 again (128 % 128). The last entry also breaks the ascending order,
    // so the expected message shows that the count is checked first.
    std::vector<std::int32_t> many(129);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<std::int32_t>(i % 128);
    struct Case {
        AudioDeviceSettings settings;
        const char* message;
    };
    // Same name and channel as the case before it in the table; with an identity set, the refusal
    // concerns that exact endpoint instead of an ambiguous name.
    AudioDeviceSettings byIdentity = withChannels({0});
    byIdentity.inputEndpointIdentity = "alsa:no-such-device";
    // The numeric cases sit just outside each limit. NaN needs its own case because it compares
    // false with any bound, so a plain "below or above" test would let it through.
    const Case cases[] = {
        {settingsFor("", 0.0, 31), rateOrBuffer},
        {settingsFor("", 0.0, 8193), rateOrBuffer},
        {settingsFor("", 7999.9, 256), rateOrBuffer},
        {settingsFor("", 192000.1, 256), rateOrBuffer},
        {settingsFor("", std::numeric_limits<double>::quiet_NaN(), 256), rateOrBuffer},
        {withChannels({0, 0}), order},
        {withChannels({3, 2}), order},
        {withChannels({128}), order},
        {withChannels(many), "At most 128 physical audio inputs can be enabled."},
        {settingsFor("Out C", 0.0, 256), "The selected audio output is not connected."},
        {settingsFor("Out A", 96000.0, 256), "The selected output does not support this sample rate."},
        {settingsFor("Out A", 48000.0, 1024), "The selected output does not support this buffer size."},
        {withChannels({0}),
         "The input name is unavailable or ambiguous. Choose its exact device again in Audio Settings."},
        {byIdentity, "The selected audio input is not connected. Choose it again in Audio Settings."},
    };
    // Settings are compared after every case, so a partly applied refusal is pinned to the case
    // that caused it.
    for (const Case& c : cases) {
        EXPECT_EQ(tests::refusalOf([&] { rig.engine.applyAudioDeviceSettings(c.settings); }), c.message);
        EXPECT_EQ(rig.engine.audioDeviceSettings(), before) << c.message;
    }
    // Rate 0 (the device's own) with the default buffer and no output name is accepted.
    rig.engine.applyAudioDeviceSettings(settingsFor("", 0.0, 256));
    rig.engine.applyAudioDeviceSettings(settingsFor("Out B", 48000.0, 512));
    EXPECT_EQ(rig.engine.audioDeviceSettings(), settingsFor("Out B", 48000.0, 512));
}

TEST(AudioDeviceSettings, OutputsListWhatTheyOfferWithinTheRanges)
{
    LiveRig rig;
    // The lowest and highest rates, and the 16 and 16,384 buffers, lie outside the accepted ranges
    // and must be missing from the list.
    rig.type->rates = {4000.0, 44100.0, 48000.0, 384000.0};
    rig.type->buffers = {16, 128, 16384};
    const std::vector<AudioOutputDevice> outputs = rig.engine.availableAudioOutputs();
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[1], (AudioOutputDevice{"Out B", {44100.0, 48000.0}, {128}}));
    // A device that reports no buffer sizes takes any buffer in range.
    rig.type->buffers = {};
    // No expectation is needed: a refusal is thrown and would fail the test.
    rig.engine.applyAudioDeviceSettings(settingsFor("Out A", 48000.0, 333));
}

TEST(AudioDeviceSettings, ApplyingToALiveArrangementReconnectsAtTheSamePositionWithTheLoop)
{
    LiveRig rig;
    rig.engine.load(longSong(), true, 44100.0);
    rig.engine.setLoop(true, 1.0, 3.0);
    rig.engine.seek(2.0);
    rig.engine.setMetronomeEnabled(true);
    rig.engine.play();
    rig.run(4); // 1,024 frames at 44.1 kHz
    const double before = rig.engine.positionSeconds();
    EXPECT_NEAR(before, 2.0 + 1024 / 44100.0, 1e-9);

    // Offline engines only keep the settings for their next load.
    ArrangementEngine offline;
    offline.load(longSong(), false, 48000.0);
    AudioDeviceSettings kept = settingsFor("", 0.0, 1024);
    offline.applyAudioDeviceSettings(kept);
    EXPECT_EQ(offline.audioDeviceSettings(), kept);
    EXPECT_TRUE(offline.isLoaded());

    rig.engine.applyAudioDeviceSettings(settingsFor("Out B", 48000.0, 512));
    EXPECT_EQ(rig.engine.audioDeviceSettings(), settingsFor("Out B", 48000.0, 512));
    EXPECT_DOUBLE_EQ(rig.engine.sampleRate(), 48000.0);
    EXPECT_TRUE(rig.engine.isPlaying());
    EXPECT_NEAR(rig.engine.positionSeconds(), before, oneTick); // the same musical position, by tick
    EXPECT_TRUE(rig.engine.isMetronomeEnabled()); // a new device, not a new song
    rig.run(2);
    EXPECT_TRUE(rig.engine.isPlaying());
    EXPECT_EQ(rig.engine.playbackError(), "");
    // Two blocks of 512 frames add about 21.3 ms at the new rate; the tick of tolerance covers the
    // rounding of the restored position.
    EXPECT_NEAR(rig.engine.positionSeconds(), before + 1024 / 48000.0, oneTick);
    // The loop came back: seeking outside it lands on its start.
    rig.engine.seek(5.0);
    EXPECT_DOUBLE_EQ(rig.engine.positionSeconds(), 1.0);

    // Paused, a reconnection keeps it paused.
    rig.engine.pause();
    // A block this long would move a playing song by about 10.7 ms, some twenty ticks, so the
    // position check at the end also shows that the pause held.
    rig.run(1);
    // Switched off this time, so that the reconnection is seen to keep either state and not merely
    // to turn the click on.
    rig.engine.setMetronomeEnabled(false);
    EXPECT_TRUE(rig.engine.reconnectAudioDevice());
    EXPECT_FALSE(rig.engine.isPlaying());
    EXPECT_FALSE(rig.engine.isMetronomeEnabled());
    EXPECT_NEAR(rig.engine.positionSeconds(), 1.0, oneTick);
}

TEST(AudioDeviceSettings, ADeviceLostMidPlayAndRestoredResumesAtTheSamePosition)
{
    LiveRig rig;
    rig.engine.load(longSong(), true, 44100.0);
    rig.engine.seek(1.5);
    rig.engine.play();
    rig.run(8);
    const double position = rig.engine.positionSeconds();

    // The device goes away while playing.
    rig.device().stop();
    rig.type->names = {"Out B"};
    EXPECT_EQ(rig.engine.playbackError(), "The audio output changed or stopped; reload playback to reconnect.");
    EXPECT_FALSE(rig.engine.isPlaying());
    // Exact, because nothing has been reopened yet and the position has not been rounded to a
    // tick.
    EXPECT_DOUBLE_EQ(rig.engine.positionSeconds(), position);

    // It comes back; reconnecting plays on from where it stopped.
    rig.type->names = {"Out A", "Out B"};
    EXPECT_TRUE(rig.engine.reconnectAudioDevice());
    EXPECT_EQ(rig.engine.playbackError(), "");
    // Playback resumes although the engine reported itself stopped during the loss; it was playing
    // when the device went.
    EXPECT_TRUE(rig.engine.isPlaying());
    EXPECT_NEAR(rig.engine.positionSeconds(), position, oneTick);
    rig.run(1);
    EXPECT_GT(rig.engine.positionSeconds(), position);
}

TEST(AudioDeviceSettings, ANewDeviceThatCannotStartFallsBackToThePreviousOne)
{
    LiveRig rig;
    rig.engine.load(longSong(), true, 44100.0);
    rig.engine.seek(1.0);
    rig.engine.setMetronomeEnabled(true);
    rig.engine.play();
    // "Out B" stays listed and only its start fails, so the settings pass the checks and the
    // engine has to recover from a failed opening.
    rig.type->failing = {"Out B"};
    EXPECT_EQ(tests::refusalOf([&] { rig.engine.applyAudioDeviceSettings(settingsFor("Out B", 48000.0, 256)); }),
              "The device is busy.");
    EXPECT_EQ(rig.engine.audioDeviceSettings().outputDeviceName, "Out A");
    EXPECT_TRUE(rig.engine.isPlaying());
    EXPECT_TRUE(rig.engine.isMetronomeEnabled());
    // Exact even after the fallback: no block has run since the seek, and 1 s is a whole 1,920
    // ticks.
    EXPECT_DOUBLE_EQ(rig.engine.positionSeconds(), 1.0);

    // Both failing: the engine is left unloaded and says why.
    rig.type->failing = {"Out A", "Out B"};
    EXPECT_EQ(tests::refusalOf([&] { rig.engine.reconnectAudioDevice(); }),
              "The new audio device could not start, and the previous device could not be restored: The device is "
              "busy.");
    EXPECT_FALSE(rig.engine.isLoaded());
    // With nothing loaded the call returns false; it does not try the outputs, which are both
    // still set to fail and would make it throw.
    EXPECT_FALSE(rig.engine.reconnectAudioDevice());
}

} // namespace
} // namespace velmora
