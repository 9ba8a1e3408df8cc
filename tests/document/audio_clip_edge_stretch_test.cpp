// Pitch-preserving edge stretch: the stretched audio is measured (pitch by
// FFT, level by RMS), the clip's geometry checked against the drag, and every
// refusal leaves the song as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "document/audio_clips/audio_clip_edge_stretch.h"
#include "document/audio_clips/clip_processing_history.h"
#include "model/audio/tempo_follow.h"
#include "storage/media/audio_asset.h"
#include "tests/audio_processing/stretch_test_support.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::audioClip;
using tests::audioSong;

// Until the tempo-following renderer is in the build, edits that need a new
// tempo render are refused with this and change nothing.
constexpr const char* noRenderer =
    "Tempo-following clips need a new render before this edit. Render them and try again.";

std::string refusal(const std::function<void()>& action)
{
    return tests::refusalOf<std::exception>(action);
}

// One second at 48 kHz: 440 Hz over the first half, 880 Hz over the second.
std::shared_ptr<const AudioAsset> twoToneAsset(int channels = 1)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "audio-tones";
    asset->name = "Tones";
    asset->sampleRate = 48000;
    asset->channels = channels;
    asset->pcmFloat.resize(48000 * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < 48000; ++i) {
        const double f = i < 24000 ? 440.0 : 880.0;
        for (int c = 0; c < channels; ++c)
            asset->pcmFloat[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / 48000.0));
    }
    return asset;
}

// A song with the two-tone clip at tick 3,840 (2 s); one second is 1,920 ticks.
Song songWithTones(int channels = 1)
{
    Song song = audioSong();
    song.tracks[1].audioClips.push_back(audioClip("clip-a", twoToneAsset(channels), 3840, 48000));
    return song;
}

std::vector<float> channelOf(const AudioAsset& asset, int channel)
{
    const std::uint64_t frames = audioAssetFrameCount(asset);
    std::vector<float> all(frames * static_cast<std::uint64_t>(asset.channels)), out(frames);
    readAudioAssetFrames(asset, 0, frames, all.data());
    for (std::uint64_t i = 0; i < frames; ++i)
        out[i] = all[i * static_cast<std::uint64_t>(asset.channels) + static_cast<std::uint64_t>(channel)];
    return out;
}

// Pitch and level in the middle of each half of a stretched two-tone clip.
void expectTones(const std::vector<float>& x, double first, double second)
{
    const std::size_t n = 4096, half = x.size() / 2;
    EXPECT_NEAR(testing::dominantFrequency(x.data() + half / 2 - n / 2, n, 48000.0), first, 3.0);
    EXPECT_NEAR(testing::dominantFrequency(x.data() + half + half / 2 - n / 2, n, 48000.0), second, 3.0);
    EXPECT_NEAR(testing::rms(x.data() + half / 2 - n / 2, n), 0.5 / std::sqrt(2.0), 0.05);
}

TEST(AudioClipEdgeStretch, TheEndEdgeStretchesWithoutChangingPitch)
{
    struct Case {
        std::int64_t endTick;
        std::uint64_t frames;
    };
    // Twice, exactly half and one and a half times the duration.
    for (const Case c : {Case{3840 + 3840, 96000}, Case{3840 + 960, 24000}, Case{3840 + 2880, 72000}}) {
        Song song = songWithTones();
        AudioClip& clip = song.tracks[1].audioClips[0];
        clip.fadeIn = 0.1;
        clip.fadeOut = 0.2;
        clip.tailFrames = 100;
        const AudioClip before = clip;
        stretchAudioClipEdge(song, 1, "clip-a", c.endTick, false);

        const AudioClip& done = song.tracks[1].audioClips[0];
        EXPECT_EQ(done.id, "clip-a");
        EXPECT_EQ(done.startTick, 3840);
        EXPECT_EQ(done.frameCount, c.frames);
        EXPECT_EQ(done.sourceStartFrame, 0u);
        EXPECT_EQ(done.tailFrames, 0);
        const double ratio = static_cast<double>(c.frames) / 48000.0;
        EXPECT_DOUBLE_EQ(done.fadeIn, 0.1 * ratio);
        EXPECT_DOUBLE_EQ(done.fadeOut, 0.2 * ratio);
        EXPECT_EQ(done.asset->name, "Clip · Tempo render");
        ASSERT_EQ(audioAssetFrameCount(*done.asset), c.frames);
        expectTones(channelOf(*done.asset, 0), 440.0, 880.0);
        ASSERT_EQ(done.processingHistory.size(), 1u);
        EXPECT_EQ(done.processingHistory[0].label, "Pitch-preserving stretch");

        restoreAudioClipProcessing(song, 1, "clip-a");
        AudioClip restored = before;
        restored.tailFrames = 0; // a saved state keeps no tail
        EXPECT_EQ(song.tracks[1].audioClips[0], restored) << "the unstretched clip comes back";
    }
}

TEST(AudioClipEdgeStretch, AReversedClipIsBakedInPlayingOrder)
{
    Song song = songWithTones(2);
    song.tracks[1].audioClips[0].reversed = true;
    song.tracks[1].audioClips[0].sourceStartFrame = 0;
    // The start edge one second earlier: twice as long, ending where it ended.
    stretchAudioClipEdge(song, 1, "clip-a", 1920, true);
    const AudioClip& done = song.tracks[1].audioClips[0];
    EXPECT_FALSE(done.reversed);
    EXPECT_EQ(done.startTick, 1920);
    EXPECT_EQ(done.sourceStartFrame, 0u);
    EXPECT_EQ(done.frameCount, 96000u);
    EXPECT_EQ(done.asset->name, "Clip stretched");
    // Played backwards the clip begins with its 880 Hz half.
    for (int c = 0; c < 2; ++c)
        expectTones(channelOf(*done.asset, c), 880.0, 440.0);
}

TEST(AudioClipEdgeStretch, AnAbsoluteTimeFollowsAMovedStartEdgeOnly)
{
    Song song = songWithTones();
    song.tracks[1].audioClips[0].absoluteStartSeconds = 2.0;
    stretchAudioClipEdge(song, 1, "clip-a", 3840 + 2880, false);
    EXPECT_EQ(song.tracks[1].audioClips[0].absoluteStartSeconds, 2.0);
    stretchAudioClipEdge(song, 1, "clip-a", 3840 - 960, true);
    EXPECT_EQ(song.tracks[1].audioClips[0].startTick, 2880);
    EXPECT_EQ(song.tracks[1].audioClips[0].absoluteStartSeconds, 1.5);
    EXPECT_EQ(song.tracks[1].audioClips[0].frameCount, 96000u);
    EXPECT_EQ(song.tracks[1].audioClips[0].processingHistory.size(), 2u);
}

TEST(AudioClipEdgeStretch, NothingChangesForADragBackToTheEdgeOrARefusal)
{
    Song song = songWithTones();
    const Song before = song;
    stretchAudioClipEdge(song, 1, "clip-a", 3840, true);
    stretchAudioClipEdge(song, 1, "clip-a", 3840 + 1920, false);
    EXPECT_EQ(song, before);

    struct Case {
        long long tick;
        bool startEdge;
        const char* expected;
    };
    for (const Case& c : {
             Case{3840 + 1920 * 2 + 10, false,
                  "Pitch-preserving stretch supports durations from half to twice the "
                  "original."},
             Case{3840 + 900, false, "Pitch-preserving stretch supports durations from half to twice the original."},
             Case{-1, true, "Choose a stretch edge inside the arrangement."},
         }) {
        EXPECT_EQ(refusal([&] { stretchAudioClipEdge(song, 1, "clip-a", c.tick, c.startEdge); }), c.expected) << c.tick;
        EXPECT_EQ(song, before);
    }
    EXPECT_EQ(refusal([&] { stretchAudioClipEdge(song, 1, "clip-x", 100, true); }),
              "The selected audio clip no longer exists.");
}

TEST(AudioClipEdgeStretch, ATempoFollowingClipStretchesMusically)
{
    Song song = songWithTones();
    AudioClip& clip = song.tracks[1].audioClips[0];
    clip.tempoFollow = tests::followState(clip.asset, 1920);
    const Song before = song;
    // The end edge onto the start: no length left.
    EXPECT_EQ(refusal([&] { stretchAudioClipEdge(song, 1, "clip-a", 3840, false); }), "Invalid musical stretch edge.");
    EXPECT_EQ(refusal([&] { stretchAudioClipEdge(song, 1, "clip-a", 3840 + 1920 + 1, true); }),
              "Invalid musical stretch edge.");
    EXPECT_EQ(refusal([&] { stretchAudioClipEdge(song, 1, "clip-a", song.lengthTicks() + 1, false); }),
              "Invalid musical stretch edge.");
    // Dragged back to where it is: nothing to do.
    stretchAudioClipEdge(song, 1, "clip-a", 3840 + 1920, false);
    EXPECT_EQ(song, before);
    // The start edge half a second later: the musical source now spans 1,440
    // ticks from tick 4,320 and renders again.
    const std::string outcome = refusal([&] { stretchAudioClipEdge(song, 1, "clip-a", 3840 + 480, true); });
    if (outcome == noRenderer) {
        EXPECT_EQ(song, before);
        return;
    }
    ASSERT_EQ(outcome, "(no refusal)");
    const AudioClip& done = song.tracks[1].audioClips[0];
    EXPECT_EQ(done.startTick, 4320);
    EXPECT_EQ(done.tempoFollow->lengthTicks, 1440);
    EXPECT_EQ(done.tempoFollow->sourceLengthTicks, 1440);
    EXPECT_TRUE(isTempoFollowRenderCurrent(song, done));
    ASSERT_EQ(done.processingHistory.size(), 1u);
    EXPECT_EQ(done.processingHistory[0].label, "Pitch-preserving tempo stretch");
    EXPECT_EQ(done.processingHistory[0].states[0].startTick, 3840);
}

TEST(AudioClipEdgeStretch, AStaleTempoRenderElsewhereMustBeRenderedFirst)
{
    Song song = songWithTones();
    const auto original = tests::rampAsset("audio-o", 48000);
    AudioClip stale = audioClip("clip-t", original, 11520, 48000);
    stale.tempoFollow = tests::followState(original, 1920);
    song.tracks[1].audioClips.push_back(stale);
    const Song before = song;
    const std::string outcome = refusal([&] { stretchAudioClipEdge(song, 1, "clip-a", 3840 + 3840, false); });
    if (outcome == noRenderer) {
        EXPECT_EQ(song, before);
        return;
    }
    // Rendered in the same commit as the stretch.
    ASSERT_EQ(outcome, "(no refusal)");
    EXPECT_EQ(song.tracks[1].audioClips[0].frameCount, 96000u);
    EXPECT_TRUE(isTempoFollowRenderCurrent(song, song.tracks[1].audioClips[1]));
}

} // namespace
} // namespace velmora
