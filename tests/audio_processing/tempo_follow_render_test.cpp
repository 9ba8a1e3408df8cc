// Tempo-following clips rendered to the song's tempo: measured by the onsets of
// the clicks they carry, and by which renders are written, kept or shared.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "model/audio/tempo_follow.h"
#include "storage/media/audio_asset.h"
#include "tests/audio_processing/tempo_render_test_support.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using testing::channelOf;
using testing::clickAsset;
using testing::detectOnsets;
using testing::onsetError;

constexpr int rate = 48000;
constexpr std::uint64_t originalFrames = 4 * 48000; // eight beats at 120 BPM
constexpr std::int64_t musicalLength = 8 * 960;

std::shared_ptr<const AudioAsset> original(std::string id = "audio-original", int channels = 1, double first = 2400.0)
{
    return clickAsset(std::move(id), rate, originalFrames, 24000.0, channels, first);
}

// A clip following tempo over the whole original, eight beats long, not yet rendered.
AudioClip following(std::string id, std::int64_t tick, std::shared_ptr<const AudioAsset> source = original())
{
    AudioClip clip = tests::audioClip(std::move(id), source, tick, originalFrames);
    clip.tempoFollow = tests::followState(source, musicalLength);
    return clip;
}

Song songWith(std::vector<AudioClip> clips, double bpm = 120.0)
{
    Song song = tests::audioSong(16);
    song.tempos = {TempoPoint{.tick = 0, .bpm = bpm}};
    song.tracks[1].audioClips = std::move(clips);
    return song;
}

const AudioClip& clipOf(const Song& song, std::size_t index = 0, std::size_t track = 1)
{
    return song.tracks[track].audioClips[index];
}

// Onsets of what the clip plays, in frames from its start.
std::vector<double> playedOnsets(const AudioClip& clip)
{
    return detectOnsets(channelOf(*clip.asset, clip.sourceStartFrame, clip.frameCount), rate);
}

// Onsets of the original, scaled to the played length.
std::vector<double> expectedOnsets(const AudioAsset& source, double scale)
{
    std::vector<double> onsets = detectOnsets(channelOf(source, 0, audioAssetFrameCount(source)), rate);
    for (double& onset : onsets)
        onset *= scale;
    return onsets;
}

std::string refusal(const std::function<void()>& action)
{
    return tests::refusalOf<std::exception>(action, "accepted");
}

TEST(TempoFollowRender, ATempoChangeStretchesTheClipOntoTheNewBeats)
{
    Song song = songWith({following("clip-a", 3840)});
    refreshTempoAudioClips(song, {});
    // At the source tempo the clip plays its original: no media is written.
    EXPECT_EQ(clipOf(song).asset, clipOf(song).tempoFollow->asset);
    EXPECT_EQ(clipOf(song).frameCount, originalFrames);
    EXPECT_TRUE(isTempoFollowRenderCurrent(song, clipOf(song)));

    song.tempos = {TempoPoint{.tick = 0, .bpm = 90.0}};
    refreshTempoAudioClips(song, {});
    const AudioClip& clip = clipOf(song);
    EXPECT_NE(clip.asset, clip.tempoFollow->asset);
    EXPECT_EQ(clip.frameCount, originalFrames * 4 / 3);
    EXPECT_EQ(clip.sourceStartFrame, 0u);
    const auto found = playedOnsets(clip);
    EXPECT_EQ(found.size(), 8u);
    EXPECT_LE(onsetError(found, expectedOnsets(*clip.tempoFollow->asset, 4.0 / 3.0)), 0.005 * rate);
    EXPECT_TRUE(isTempoFollowRenderCurrent(song, clip));
    EXPECT_EQ(clip.tempoFollow->renderedContext, tempoFollowRenderKey(song, clip));
}

TEST(TempoFollowRender, ATrimmedClipRendersItsWholeSourceAroundIt)
{
    // The clip shows beats 2 and 3 (ticks 960 to 2,880) of its eight-beat source
    // at tick 10,000: the render covers ticks 9,040 to 16,720, the whole source.
    AudioClip clip = following("clip-a", 10000);
    clip.tempoFollow->offsetTicks = 960;
    clip.tempoFollow->lengthTicks = 1920;
    Song song = songWith({clip}, 90.0);
    EXPECT_EQ(tempoFollowRenderRange(song, clip), (TempoFollowRenderRange{9040, 16720}));
    refreshTempoAudioClips(song, {});
    const AudioClip& rendered = clipOf(song);
    EXPECT_EQ(audioAssetFrameCount(*rendered.asset), originalFrames * 4 / 3);
    EXPECT_EQ(rendered.sourceStartFrame, 32000u);
    EXPECT_EQ(rendered.frameCount, 64000u);
    // What it plays is the original's frames 24,000 to 72,000, stretched by 4/3.
    const auto source = channelOf(*rendered.tempoFollow->asset, 24000, 48000);
    std::vector<double> expected = detectOnsets(source, rate, 0.2);
    for (double& e : expected)
        e *= 4.0 / 3.0;
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_LE(onsetError(playedOnsets(rendered), expected), 0.005 * rate);
}

TEST(TempoFollowRender, ReversedClipsAreStoredInSourceOrder)
{
    AudioClip clip = following("clip-a", 3840);
    clip.reversed = true;
    Song song = songWith({clip}, 90.0);
    refreshTempoAudioClips(song, {});
    const AudioClip& rendered = clipOf(song);
    EXPECT_TRUE(rendered.reversed);
    EXPECT_EQ(rendered.frameCount, originalFrames * 4 / 3);
    // Read backwards (as the clip plays it), the render is the original read backwards, stretched.
    auto backwards = [](std::vector<float> x) {
        std::reverse(x.begin(), x.end());
        return x;
    };
    const auto& source = *rendered.tempoFollow->asset;
    std::vector<double> expected = detectOnsets(backwards(channelOf(source, 0, originalFrames)), rate);
    for (double& e : expected)
        e *= 4.0 / 3.0;
    const auto found =
        detectOnsets(backwards(channelOf(*rendered.asset, rendered.sourceStartFrame, rendered.frameCount)), rate);
    EXPECT_LE(onsetError(found, expected), 0.005 * rate);
}

TEST(TempoFollowRender, IdentityRendersPlayTheOriginal)
{
    struct Case {
        double bpm;
        bool identity;
    };
    // 120.0001 BPM moves the end by 0.16 frames (rounds away); 120.001 by 1.6 frames.
    for (const Case c : {Case{120.0, true}, Case{120.0001, true}, Case{120.001, false}}) {
        Song song = songWith({following("clip-a", 960)}, c.bpm);
        // A clip showing the middle of its source starts inside the original.
        TempoFollowState& state = *song.tracks[1].audioClips[0].tempoFollow;
        state.offsetTicks = 960;
        state.lengthTicks = 3840;
        song.tracks[1].audioClips[0].startTick = 1920;
        refreshTempoAudioClips(song, {});
        const AudioClip& clip = clipOf(song);
        EXPECT_EQ(clip.asset == clip.tempoFollow->asset, c.identity) << c.bpm;
        if (c.identity) {
            EXPECT_EQ(clip.sourceStartFrame, 24000u) << c.bpm;
            EXPECT_EQ(clip.frameCount, 96000u) << c.bpm;
        }
    }
}

TEST(TempoFollowRender, OnlyStaleClipsRenderAndEqualRequestsShareOneRender)
{
    // Two unlinked clips of one original at 90 BPM: one render serves both.
    Song song = songWith({following("clip-a", 0), following("clip-b", 15360)}, 90.0);
    song.tracks[1].audioClips[1].tempoFollow->asset = clipOf(song).tempoFollow->asset;
    song.tracks[1].audioClips[1].asset = clipOf(song).tempoFollow->asset;
    refreshTempoAudioClips(song, {});
    const SharedAudioAsset first = clipOf(song, 0).asset;
    EXPECT_NE(first, clipOf(song, 0).tempoFollow->asset);
    EXPECT_EQ(clipOf(song, 1).asset, first);

    // A tempo change under the second clip only: the first keeps its render.
    const Song before = song;
    song.tempos.push_back(TempoPoint{.tick = 15360, .bpm = 100.0});
    refreshTempoAudioClips(song, {});
    EXPECT_EQ(clipOf(song, 0), clipOf(before, 0));
    EXPECT_NE(clipOf(song, 1).asset, first);
    EXPECT_EQ(clipOf(song, 1).frameCount, originalFrames * 120 / 100);
    EXPECT_LE(onsetError(playedOnsets(clipOf(song, 1)), expectedOnsets(*clipOf(song, 1).tempoFollow->asset, 1.2)),
              0.005 * rate);

    // Going back to the earlier song (as undo does) finds every clip current:
    // nothing is copied, asked or rendered.
    Song undone = before;
    int asked = 0;
    refreshTempoAudioClips(undone, [&] { return ++asked > 0 && false; });
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(undone, before);
}

TEST(TempoFollowRender, TrimsInsideTheRenderKeepItsAudio)
{
    // Trim one beat off the clip's left edge: 960 ticks at 90 BPM are 32,000 frames.
    // Forwards that beat is the musical source's first; reversed it is its last,
    // and the source start counts from the far end of the stored render.
    for (const bool reversed : {false, true}) {
        AudioClip clip = following("clip-a", 3840);
        clip.reversed = reversed;
        Song song = songWith({clip}, 90.0);
        refreshTempoAudioClips(song, {});
        const AudioClip rendered = clipOf(song);
        AudioClip& trimmed = song.tracks[1].audioClips[0];
        trimmed.startTick += 960;
        if (!reversed)
            trimmed.tempoFollow->offsetTicks += 960;
        trimmed.tempoFollow->lengthTicks -= 960;
        refreshTempoAudioClips(song, {});
        EXPECT_EQ(clipOf(song).asset, rendered.asset) << reversed;
        EXPECT_EQ(clipOf(song).sourceStartFrame, reversed ? 0u : 32000u);
        EXPECT_EQ(clipOf(song).frameCount, rendered.frameCount - 32000);
        EXPECT_TRUE(isTempoFollowRenderCurrent(song, clipOf(song)));
    }
}

TEST(TempoFollowRender, FadesKeepTheirShareWhenTheWindowStays)
{
    AudioClip clip = following("clip-a", 3840);
    Song song = songWith({clip});
    refreshTempoAudioClips(song, {});
    song.tracks[1].audioClips[0].fadeIn = 0.5;
    song.tracks[1].audioClips[0].fadeOut = 3.9;
    song.tracks[1].audioClips[0].tailFrames = 100;
    song.tempos = {TempoPoint{.tick = 0, .bpm = 60.0}};
    refreshTempoAudioClips(song, {});
    // Four seconds become eight: the fades double, the longer one cut to the clip.
    EXPECT_DOUBLE_EQ(clipOf(song).fadeIn, 1.0);
    EXPECT_DOUBLE_EQ(clipOf(song).fadeOut, 7.8);
    EXPECT_EQ(clipOf(song).tailFrames, 0);
}

TEST(TempoFollowRender, LinkedStemsRenderTogether)
{
    Song song = songWith({following("clip-drums", 3840)}, 90.0);
    song.tracks.push_back(tests::audioTrack("audio-track-2"));
    song.tracks[2].audioClips.push_back(following("clip-bass", 3840, original("audio-bass", 2, 14400.0)));
    song.tracks[1].audioClips[0].timingLinkId = "group-1";
    song.tracks[2].audioClips[0].timingLinkId = "group-1";
    refreshTempoAudioClips(song, {});
    for (std::size_t track : {1u, 2u}) {
        const AudioClip& clip = clipOf(song, 0, track);
        EXPECT_EQ(clip.frameCount, originalFrames * 4 / 3);
        EXPECT_LE(onsetError(playedOnsets(clip), expectedOnsets(*clip.tempoFollow->asset, 4.0 / 3.0)), 0.005 * rate)
            << track;
    }

    // Stems whose timing differs are refused as a group, and nothing changes.
    Song moved = song;
    moved.tracks[2].audioClips[0].startTick = 4800;
    moved.tempos = {TempoPoint{.tick = 0, .bpm = 100.0}};
    const Song movedBefore = moved;
    EXPECT_EQ(refusal([&] { refreshTempoAudioClips(moved, {}); }),
              "Linked stem timing differs. Unlink or realign these clips before processing.");
    EXPECT_EQ(moved, movedBefore);

    Song warped = song;
    warped.tempos = {TempoPoint{.tick = 0, .bpm = 100.0}};
    warped.tracks[1].audioClips[0].tempoFollow->warpMarkers = {{"warp-start", 0, 0, true},
                                                               {"warp-mid", 48000, 1920, false},
                                                               {"warp-end", originalFrames, musicalLength, true}};
    EXPECT_EQ(refusal([&] { refreshTempoAudioClips(warped, {}); }), "Linked stems have different warp markers.");
}

TEST(TempoFollowRender, StretchBeyondSixteenTimesIsRefused)
{
    // Warp markers squeeze the first beat's 24,000 output frames out of n source frames.
    for (const std::uint64_t n : {1500ull, 1499ull}) {
        AudioClip clip = following("clip-a", 3840);
        clip.tempoFollow->warpMarkers = {{"warp-start", 0, 0, true},
                                         {"warp-beat", n, 960, false},
                                         {"warp-end", originalFrames, musicalLength, true}};
        Song song = songWith({clip});
        const std::string outcome = refusal([&] { refreshTempoAudioClips(song, {}); });
        EXPECT_EQ(outcome,
                  n == 1500 ? "accepted" : "Tempo-follow stretch exceeds 16 times faster or slower than the source.")
            << n;
    }
}

TEST(TempoFollowRender, CancelLeavesTheSongAsItWas)
{
    Song song = songWith({following("clip-a", 3840)}, 90.0);
    const Song before = song;
    EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { refreshTempoAudioClips(song, [] { return true; }); }),
              "Tempo-follow rendering cancelled.");
    EXPECT_EQ(song, before);
    // Cancelled inside the render.
    int asked = 0;
    EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { refreshTempoAudioClips(song, [&] { return ++asked > 30; }); }),
              "Audio processing cancelled.");
    EXPECT_EQ(song, before);
}

} // namespace
} // namespace velmora
