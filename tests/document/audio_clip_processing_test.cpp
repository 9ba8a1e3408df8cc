// Normalisation, consolidation and the processed-audio budget: the new audio
// is compared sample by sample with a mix computed here from the clips as
// heard, and every refusal leaves the song as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "document/audio_clips/audio_clip_consolidate.h"
#include "document/audio_clips/audio_clip_edge_stretch.h"
#include "document/audio_clips/audio_clip_normalize.h"
#include "document/audio_clips/clip_processing_history.h"
#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "document/document_session.h"
#include "model/audio/audio_clip_history.h"
#include "model/audio/audio_clip_queries.h"
#include "model/audio/tempo_follow.h"
#include "storage/media/audio_asset.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::audioClip;
using tests::audioSong;

// Gives the text of the exception the action throws, or "(no refusal)" when it throws nothing, so
// a test can compare success and failure with the same string check.
std::string refusal(const std::function<void()>& action)
{
    return tests::refusalOf<std::exception>(action);
}

// A resident float asset; sample(f, c) gives its value.
std::shared_ptr<const AudioAsset> floatAsset(std::string id, std::uint64_t frames, int channels, int rate,
                                             const std::function<float(std::uint64_t, int)>& sample)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->name = "Source";
    asset->sampleRate = rate;
    asset->channels = channels;
    // Samples are interleaved and the buffer gets its full size before the loop writes by index:
    // frame 3, channel 1 of a stereo asset lands at 3 * 2 + 1 = 7.
    asset->pcmFloat.resize(frames * static_cast<std::uint64_t>(channels));
    for (std::uint64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            asset->pcmFloat[f * static_cast<std::uint64_t>(channels) + static_cast<std::uint64_t>(c)] = sample(f, c);
    return asset;
}

// Reads the whole asset as interleaved floats whatever form it is stored in, so the result holds
// frames times channels values and is indexed as frame * channels + channel.
std::vector<float> framesOf(const AudioAsset& asset)
{
    std::vector<float> out(audioAssetFrameCount(asset) * static_cast<std::uint64_t>(asset.channels));
    readAudioAssetFrames(asset, 0, audioAssetFrameCount(asset), out.data());
    return out;
}

// What the clip plays at its frame i, channel c, as heard: fade x gain x sample.
double heard(const AudioClip& clip, std::uint64_t i, int c)
{
    const AudioAsset& asset = *clip.asset;
    // A reversed clip counts back from the last frame of its window. With a start of 5,000 and
    // 12,000 frames, i = 0 reads source frame 16,999 and i = 11,999 reads 5,000.
    const std::uint64_t at =
        clip.reversed ? clip.sourceStartFrame + clip.frameCount - 1 - i : clip.sourceStartFrame + i;
    std::vector<float> frame(static_cast<std::size_t>(asset.channels));
    readAudioAssetFrames(asset, at, 1, frame.data());
    // The fade takes the time since the clip starts to sound, not the source position, so on a
    // reversed clip the fade-in covers the end of the source window.
    const double fade = audioClipFadeGain(clip, static_cast<double>(i) / asset.sampleRate);
    // A mono asset has one value per frame, which stands for whichever channel is asked for;
    // indexing it with c = 1 would read past the buffer.
    return fade * clip.gain * frame[static_cast<std::size_t>(asset.channels == 1 ? 0 : c)];
}

// Looks on track 1 alone and returns null for an unknown id. The pointer goes into the song's own
// clip list, so it must not be kept across an edit that adds or removes clips.
const AudioClip* findClip(const Song& song, const std::string& id)
{
    for (const AudioClip& clip : song.tracks[1].audioClips)
        if (clip.id == id)
            return &clip;
    return nullptr;
}

// Marks a tempo-following clip's render as matching the song, as a finished
// render would leave it.
void markRendered(Song& song, AudioClip& clip)
{
    // The clip must already have tempo-follow state, since the optional is dereferenced without a
    // test, and it should be the one stored in the song, because the plan and the key are worked
    // out from both together.
    TempoFollowState& state = *clip.tempoFollow;
    state.renderedLengthTicks = state.lengthTicks;
    state.renderedOffsetTicks = state.offsetTicks;
    state.renderedReversed = clip.reversed;
    state.renderedWarpMarkers = state.warpMarkers;
    state.tempoAnchors = planTempoFollowRender(song, clip);
    // The last anchor gives the length of the render in frames. The length is set before the key
    // is taken, so the key describes the clip in its final state.
    clip.frameCount = state.tempoAnchors.back().frame;
    state.renderedContext = tempoFollowRenderKey(song, clip);
    // A failed ASSERT leaves only this helper, not the test that called it; the caller would go on
    // with a clip whose render is not current.
    ASSERT_TRUE(isTempoFollowRenderCurrent(song, clip));
}

// ---- normalisation ----------------------------------------------------------

TEST(AudioClipNormalize, RefusalsNameTheFaultAndChangeNothing)
{
    Song song = audioSong();
    song.tracks[1].audioClips.push_back(audioClip("clip-a", tests::rampAsset("audio-a", 96000), 3840, 48000));
    // Each sample is zero here, whereas clip-g below has a ramp for its source but a gain of zero.
    // Both must be refused alike, which shows that the peak is taken after the gain.
    AudioClip silentClip =
        audioClip("clip-s", floatAsset("audio-s", 4800, 1, 48000, [](auto, int) { return 0.0f; }), 0, 4800);
    song.tracks[1].audioClips.push_back(silentClip);
    AudioClip muted = audioClip("clip-g", tests::rampAsset("audio-g", 4800), 7680, 4800);
    muted.gain = 0.0f;
    song.tracks[1].audioClips.push_back(muted);

    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string clip;
        float target;
        const char* expected;
    };
    const char* targetRefusal = "Normalization target must be above zero and at most 1.";
    // The targets sit on both sides of the allowed range: 0 is already out, 1.0001 is just out.
    // NaN needs its own case because it compares false with everything, so a test for "too low or
    // too high" alone would let it pass.
    const std::vector<Case> cases{
        {"clip-a", 0.0f, targetRefusal},
        {"clip-a", -0.5f, targetRefusal},
        {"clip-a", 1.0001f, targetRefusal},
        {"clip-a", std::numeric_limits<float>::quiet_NaN(), targetRefusal},
        {"clip-a", inf, targetRefusal},
        {"clip-s", 1.0f, "Silent audio cannot be normalized."},
        {"clip-g", 1.0f, "Silent audio cannot be normalized."},
        {"clip-x", 1.0f, "The selected audio clip no longer exists."},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case pins a change to the case that made it, rather than to a
        // later one.
        const Song before = song;
        EXPECT_EQ(refusal([&] { normalizeAudioClip(song, 1, c.clip, c.target); }), c.expected) << c.clip;
        EXPECT_EQ(song, before);
    }
    // The lock comes after the table because it stays on. The same clip with a target of 1 is used
    // so that the lock is what stands in the way.
    song.tracks[1].locked = true;
    EXPECT_EQ(refusal([&] { normalizeAudioClip(song, 1, "clip-a", 1.0f); }),
              "Unlock the audio track and clip before editing.");
}

TEST(AudioClipNormalize, APlainClipGetsItsHeardPeakAtTheTarget)
{
    Song song = audioSong();
    // Peak sample 0.5 at frame 1,000 of the window; gain 0.5.
    AudioClip clip = audioClip("clip-a",
                               floatAsset("audio-a", 9600, 1, 48000,
                                          [](std::uint64_t f, int) {
                                              return f == 3000
                                                  ? 0.5f
                                                  : 0.25f * static_cast<float>(std::sin(0.01 * static_cast<double>(f)));
                                          }),
                               0, 4800, 2000);
    clip.gain = 0.5f;
    // These are source frames past the window: 2,000 + 4,800 + 2,400 = 9,200, still inside the
    // 9,600 of the asset.
    clip.tailFrames = 2400;
    song.tracks[1].audioClips.push_back(clip);
    normalizeAudioClip(song, 1, "clip-a", 1.0f);

    const AudioClip& done = song.tracks[1].audioClips[0];
    // The gain is now part of the samples. Were it left at 0.5 as well, the clip would play at
    // half the target.
    EXPECT_EQ(done.gain, 1.0f);
    EXPECT_EQ(done.sourceStartFrame, 0u);
    EXPECT_EQ(done.frameCount, 4800u);
    EXPECT_EQ(done.tailFrames, 0) << "the new asset ends with the clip";
    EXPECT_EQ(done.asset->name, "Clip normalized");
    const std::vector<float> samples = framesOf(*done.asset);
    ASSERT_EQ(samples.size(), 4800u);
    // Equality is exact here because 0.5, 0.5 and 4 are powers of two, which floats multiply
    // without rounding. The other samples come from a sine and need a tolerance.
    EXPECT_EQ(samples[1000], 1.0f) << "scaled by 4: the heard peak is exactly the target";
    for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_NEAR(samples[i], 4.0 * heard(clip, i, 0), 1e-6) << i;
    ASSERT_EQ(done.processingHistory.size(), 1u);
    EXPECT_EQ(done.processingHistory[0].label, "Normalize");
    // The history step holds the same asset object as the earlier clip, not a copy of it, and this
    // is what lets the edit be taken back.
    EXPECT_EQ(done.processingHistory[0].states[0].asset, clip.asset);
}

TEST(AudioClipNormalize, AReversedTrimmedFadedClipBecomesAPlainOneThatSoundsTheSame)
{
    Song song = audioSong();
    // The window covers source frames 5,000 to 16,999 of 20,000, played backwards. The channels
    // differ in level and phase, so swapped channels or a wrong direction would show in the
    // comparison.
    AudioClip clip = audioClip("clip-a",
                               floatAsset("audio-a", 20000, 2, 44100,
                                          [](std::uint64_t f, int c) {
                                              return static_cast<float>((c == 0 ? 0.3 : -0.2)
                                                                        * std::sin(0.003 * static_cast<double>(f) + c));
                                          }),
                               960, 12000, 5000);
    clip.reversed = true;
    clip.gain = 1.7f;
    clip.fadeIn = 0.05;
    clip.fadeOut = 0.08;
    clip.fadeInCurve = static_cast<std::int32_t>(AudioFadeCurve::EqualPower);
    clip.fadeOutCurve = static_cast<std::int32_t>(AudioFadeCurve::Fast);
    song.tracks[1].audioClips.push_back(clip);
    normalizeAudioClip(song, 1, "clip-a", defaultNormalizeTarget);

    const AudioClip& done = song.tracks[1].audioClips[0];
    // Direction, fades and curves are all rendered into the new samples, so each must return to
    // its neutral value or it would be applied twice.
    EXPECT_FALSE(done.reversed);
    EXPECT_EQ(done.fadeIn, 0.0);
    EXPECT_EQ(done.fadeOut, 0.0);
    EXPECT_EQ(done.fadeInCurve, 0);
    EXPECT_EQ(done.fadeOutCurve, 0);
    EXPECT_EQ(done.startTick, 960);
    const std::vector<float> samples = framesOf(*done.asset);
    // Only the window is written out: 12,000 frames of two channels give 24,000 samples, not the
    // 40,000 of the source.
    ASSERT_EQ(samples.size(), 24000u);
    // The peak is taken over both channels together, giving one factor for the whole clip; a
    // factor per channel would shift the stereo balance.
    double peak = 0.0;
    for (std::uint64_t i = 0; i < 12000; ++i)
        for (int c = 0; c < 2; ++c)
            peak = std::max(peak, std::abs(heard(clip, i, c)));
    const double scale = defaultNormalizeTarget / peak;
    float loudest = 0.0f;
    for (std::uint64_t i = 0; i < 12000; ++i)
        for (int c = 0; c < 2; ++c) {
            ASSERT_NEAR(samples[i * 2 + c], scale * heard(clip, i, c), 1e-6) << i;
            loudest = std::max(loudest, std::abs(samples[i * 2 + c]));
        }
    // The tolerance above is not enough for the peak itself: the loudest sample must be the target
    // exactly, neither over nor under it.
    EXPECT_EQ(loudest, defaultNormalizeTarget);

    // The earlier clip comes back from the history.
    restoreAudioClipProcessing(song, 1, "clip-a");
    EXPECT_EQ(song.tracks[1].audioClips[0], clip);
}

TEST(AudioClipNormalize, ATempoFollowingClipKeepsItsSettingsAndScalesItsSources)
{
    Song song = audioSong();
    const auto original = floatAsset("audio-o", 48000, 1, 48000, [](std::uint64_t f, int) {
        return static_cast<float>(0.2 * std::sin(0.02 * static_cast<double>(f)));
    });
    AudioClip clip = audioClip("clip-a", original, 0, 48000);
    // The state names the same asset as the clip does, so the render and the original are one
    // object here. The checks after the edit depend on that.
    clip.tempoFollow = tests::followState(original, 1920);
    clip.gain = 0.8f;
    clip.fadeIn = 0.1;
    song.tracks[1].audioClips.push_back(clip);
    // The stored clip is marked, not the local one, because the push made a copy. The snapshot
    // follows the marking, since that may change the frame count the peak loop runs over.
    markRendered(song, song.tracks[1].audioClips[0]);
    const AudioClip before = song.tracks[1].audioClips[0];

    normalizeAudioClip(song, 1, "clip-a", 0.5f);
    const AudioClip& done = song.tracks[1].audioClips[0];
    // Unlike a plain clip, this one keeps its gain and fades live, so they must not also be
    // written into the samples.
    EXPECT_EQ(done.gain, 0.8f);
    EXPECT_EQ(done.fadeIn, 0.1);
    ASSERT_EQ(done.processingHistory.size(), 1u);
    EXPECT_EQ(done.processingHistory[0].label, "Normalize tempo source");
    EXPECT_EQ(done.processingHistory[0].states[0].asset, original);
    EXPECT_EQ(done.asset, done.tempoFollow->asset) << "a render that is the original stays the original";
    EXPECT_NE(done.asset, original);
    EXPECT_EQ(done.asset->name, "Source normalized");
    EXPECT_TRUE(isTempoFollowRenderCurrent(song, done)) << "scaling changes no timing";

    // The peak is still the heard one, with gain and fade. It is about 0.2 * 0.8 = 0.16, so the
    // source is scaled by about 0.5 / 0.16 = 3.1, and the untouched gain of 0.8 then brings the
    // clip to 0.5.
    double peak = 0.0;
    for (std::uint64_t i = 0; i < before.frameCount; ++i)
        peak = std::max(peak, std::abs(heard(before, i, 0)));
    const std::vector<float> scaled = framesOf(*done.asset);
    const std::vector<float> source = framesOf(*original);
    for (std::size_t i = 0; i < source.size(); ++i)
        ASSERT_NEAR(scaled[i], source[i] * 0.5 / peak, 1e-6) << i;
}

TEST(AudioClipNormalize, AStaleTempoRenderElsewhereIsRenderedFirst)
{
    Song song = tests::songWithClip();
    const auto original = tests::rampAsset("audio-o", 48000);
    // This clip is never marked as rendered and is not the one being edited: the edit of clip-a
    // has to deal with it all the same.
    AudioClip stale = audioClip("clip-t", original, 7680, 48000);
    stale.tempoFollow = tests::followState(original, 1920);
    song.tracks[1].audioClips.push_back(stale);
    const Song before = song;
    const std::string outcome = refusal([&] { normalizeAudioClip(song, 1, "clip-a", 1.0f); });
    // Until the tempo-following renderer is in the build such edits are refused
    // and change nothing; with it, the render is brought up to date in the same commit.
    if (outcome == "Tempo-following clips need a new render before this edit. Render them and try again.") {
        EXPECT_EQ(song, before);
        return;
    }
    ASSERT_EQ(outcome, "(no refusal)");
    // Index 1 is clip-t, the clip that was stale; it must be current after an edit that named only
    // clip-a.
    EXPECT_TRUE(isTempoFollowRenderCurrent(song, song.tracks[1].audioClips[1]));
    EXPECT_EQ(song.tracks[1].audioClips[0].processingHistory.back().label, "Normalize");
}

// ---- consolidation ----------------------------------------------------------

TEST(AudioClipConsolidate, RefusalsNameTheFaultAndChangeNothing)
{
    Song song = tests::songWithClip();
    song.tracks[1].audioClips.push_back(audioClip("clip-b", tests::rampAsset("audio-b", 4800), 0, 4800));
    const char* count = "Select between 1 and 256 audio clips to consolidate.";
    struct Case {
        std::vector<std::string> ids;
        const char* expected;
    };
    // The list of 257 equal ids is also full of duplicates, yet the count message is expected, so
    // the count has to be checked before the duplicates are.
    const std::vector<Case> cases{
        {{}, count},
        {std::vector<std::string>(257, "clip-a"), count},
        {{"clip-a", "clip-b", "clip-a"}, "A consolidation selection contains a duplicate clip."},
        {{"clip-a", "clip-z"}, "The selected audio clip no longer exists."},
    };
    for (const Case& c : cases) {
        const Song before = song;
        EXPECT_EQ(refusal([&] { consolidateAudioClips(song, 1, c.ids); }), c.expected);
        EXPECT_EQ(song, before);
    }
    // One locked clip in the selection is enough to refuse the whole edit, although clip-a is
    // free.
    song.tracks[1].audioClips[1].locked = true;
    EXPECT_EQ(refusal([&] {
                  consolidateAudioClips(song, 1, {"clip-a", "clip-b"});
              }),
              "Unlock the audio track and clip before editing.");
    // Track 0 does not hold clip-a either; the expected text shows that the kind of track is
    // checked before the clip is looked up.
    EXPECT_EQ(refusal([&] { consolidateAudioClips(song, 0, {"clip-a"}); }), "Choose an audio track for audio clips.");
}

// The mix at output frame j of the clips, computed as the clips sound.
double reference(const Song& song, const std::vector<AudioClip>& clips, double earliest, double rate, std::int64_t j,
                 int c)
{
    double sum = 0.0;
    for (const AudioClip& clip : clips) {
        if (clip.muted || clip.gain == 0.0f)
            continue;
        // The start is rounded to the nearest output frame and the length is rounded up. At 48 kHz
        // with the earliest clip at 0.5 s, a clip at 0.75 s that lasts 0.5 s covers frames 12,000
        // to 35,999.
        const std::int64_t first = std::llround((audioClipStartSeconds(song, clip) - earliest) * rate);
        const auto length = static_cast<std::int64_t>(std::ceil(audioClipDurationSeconds(clip) * rate));
        if (j < first || j >= first + length)
            continue;
        // Time runs from the rounded start, so the clip's own first frame falls exactly on an
        // output frame and is not interpolated.
        const double t = static_cast<double>(j - first) / rate;
        // Position in source frames, usually between two of them. For a 22,050 Hz clip at 48 kHz,
        // output frame 1 gives p = 0.459, which is 45.9% of the way from frame 0 to frame 1.
        const double p = t * clip.asset->sampleRate;
        const auto n = static_cast<std::uint64_t>(std::floor(p));
        // At the end the neighbour is the last frame itself, so the value is held there instead of
        // sliding towards zero. The clip must have at least one frame, or the unsigned subtraction
        // would wrap.
        const std::uint64_t next = std::min<std::uint64_t>(n + 1, clip.frameCount - 1);
        const AudioAsset& asset = *clip.asset;
        auto raw = [&](std::uint64_t i) -> double {
            // Rounding in the length can add an output frame that lies at the end of the source;
            // it counts as silence.
            if (i >= clip.frameCount)
                return 0.0;
            const std::uint64_t source =
                clip.reversed ? clip.sourceStartFrame + clip.frameCount - 1 - i : clip.sourceStartFrame + i;
            std::vector<float> frame(static_cast<std::size_t>(asset.channels));
            readAudioAssetFrames(asset, source, 1, frame.data());
            return frame[static_cast<std::size_t>(asset.channels == 1 ? 0 : c)];
        };
        const double a = raw(n), b = raw(next);
        // The raw samples are interpolated first, and the fade is then taken at the exact output
        // time, not at the source frames on either side.
        sum += (a + (b - a) * (p - static_cast<double>(n))) * audioClipFadeGain(clip, t) * clip.gain;
    }
    return sum;
}

TEST(AudioClipConsolidate, MixesClipsAsHeardAtTheHighestRate)
{
    Song song = audioSong();
    // A 22,050 Hz mono tone at one beat, faded in, at gain 0.5.
    AudioClip tone = audioClip(
        "clip-t",
        floatAsset("audio-t", 22050, 1, 22050,
                   [](std::uint64_t f, int) {
                       return static_cast<float>(
                           0.6 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(f) / 22050.0));
                   }),
        960, 11025);
    tone.gain = 0.5f;
    tone.fadeIn = 0.1;
    tone.color = 0x112233;
    tone.groupId = "group-1";
    // A reversed, trimmed 48 kHz stereo clip overlapping it, faded out.
    AudioClip noise =
        audioClip("clip-n",
                  floatAsset("audio-n", 48000, 2, 48000,
                             [](std::uint64_t f, int c) {
                                 return static_cast<float>(
                                            ((f * 7919 + static_cast<std::uint64_t>(c) * 104729) % 2001) / 1000.0 - 1.0)
                                     * 0.3f;
                             }),
                  1440, 24000, 10000);
    noise.reversed = true;
    noise.fadeOut = 0.2;
    noise.fadeOutCurve = static_cast<std::int32_t>(AudioFadeCurve::Slow);
    noise.groupId = "group-1";
    // A muted clip later still stretches the span.
    AudioClip quiet = audioClip("clip-m", tests::rampAsset("audio-m", 4800), 2880, 4800);
    quiet.muted = true;
    quiet.groupId = "group-1";
    AudioClip other = audioClip("clip-o", tests::rampAsset("audio-o", 4800), 9600, 4800);
    // The clip that is not selected sits among the selected ones, to show that taking those out
    // leaves it in the list and puts the merged clip after it.
    song.tracks[1].audioClips = {tone, other, noise, quiet};

    // Copies for the reference mix, since the originals leave the track when they are merged.
    const std::vector<AudioClip> clips{tone, noise, quiet};
    const std::string id = consolidateAudioClips(song, 1, {"clip-t", "clip-n", "clip-m"});
    ASSERT_EQ(song.tracks[1].audioClips.size(), 2u);
    EXPECT_EQ(song.tracks[1].audioClips[0].id, "clip-o") << "other clips keep their place";
    const AudioClip& merged = song.tracks[1].audioClips[1];
    EXPECT_EQ(merged.id, id);
    // Searching backwards from position 0 can match only at the start, so this asks whether the id
    // begins with "clip-".
    EXPECT_EQ(id.rfind("clip-", 0), 0u);
    EXPECT_EQ(merged.name, "Consolidated audio");
    EXPECT_EQ(merged.startTick, 960);
    // The colour is that of the tone, which is both the earliest clip and the first one named.
    EXPECT_EQ(merged.color, 0x112233u);
    EXPECT_EQ(merged.groupId, "group-1");
    EXPECT_EQ(merged.gain, 1.0f);
    EXPECT_EQ(merged.asset->sampleRate, 48000);
    EXPECT_EQ(merged.asset->channels, 2);
    EXPECT_EQ(merged.asset->name, "Consolidated audio");
    // From 0.5 s to the end of the muted clip at 1.5 s + 0.1 s: 1.1 s at 48 kHz,
    // which the span's ceiling rounds up by one frame in double precision.
    EXPECT_EQ(merged.frameCount, 52801u);
    ASSERT_EQ(merged.processingHistory.size(), 1u);
    EXPECT_EQ(merged.processingHistory[0].label, "Consolidate");
    // The muted clip is kept in the history too, although it adds nothing to the mix; otherwise a
    // restore would lose it.
    ASSERT_EQ(merged.processingHistory[0].states.size(), 3u);
    EXPECT_EQ(merged.processingHistory[0].states[1].id, "clip-n");

    const std::vector<float> mixed = framesOf(*merged.asset);
    // Tick 960 at 120 BPM, at 960 ticks to the beat.
    const double earliest = 0.5;
    for (std::int64_t j = 0; j < 52801; ++j)
        for (int c = 0; c < 2; ++c)
            ASSERT_NEAR(mixed[static_cast<std::size_t>(j * 2 + c)], reference(song, clips, earliest, 48000.0, j, c),
                        2e-6)
                << j << " " << c;
    // Where only the muted clip lies, the mix is silent.
    for (std::int64_t j = 48000; j < 52801; ++j)
        ASSERT_EQ(mixed[static_cast<std::size_t>(j * 2)], 0.0f);
}

TEST(AudioClipConsolidate, OneClipKeepsItsNameAndHistoryAndRestores)
{
    Song song = audioSong();
    AudioClip clip =
        audioClip("clip-a",
                  floatAsset("audio-a", 22050, 1, 22050,
                             [](std::uint64_t f, int) {
                                 return static_cast<float>(
                                     0.4 * std::sin(2.0 * std::numbers::pi * 500.0 * static_cast<double>(f) / 22050.0));
                             }),
                  3840, 22050);
    clip.name = "Bass";
    // This time wins over the start tick given above: tick 3,840 would be 2.0 s, while 2.25 s at
    // 1,920 ticks a second is tick 4,320.
    clip.absoluteStartSeconds = 2.25;
    clip.processingHistory.push_back(ProcessingStep{"Normalize", {makeAudioClipState(clip)}});
    clip.groupId = "only";
    song.tracks[1].audioClips.push_back(clip);

    const std::string id = consolidateAudioClips(song, 1, {"clip-a"});
    const AudioClip& merged = *findClip(song, id);
    EXPECT_EQ(merged.name, "Bass consolidated");
    EXPECT_EQ(merged.asset->sampleRate, 44100) << "never below 44.1 kHz";
    EXPECT_EQ(merged.frameCount, 44100u);
    EXPECT_EQ(merged.groupId, "only");
    ASSERT_TRUE(merged.absoluteStartSeconds.has_value());
    EXPECT_EQ(*merged.absoluteStartSeconds, 2.25);
    EXPECT_EQ(merged.startTick, 4320) << "the tick of 2.25 s at 120 BPM";
    // The earlier step stays in front and the new one is added behind it, so the steps can be
    // undone from the back.
    ASSERT_EQ(merged.processingHistory.size(), 2u);
    EXPECT_EQ(merged.processingHistory[0].label, "Normalize");
    EXPECT_EQ(merged.processingHistory[1].label, "Consolidate");
    // Resampled by linear interpolation: still a 500 Hz tone.
    const std::vector<float> mixed = framesOf(*merged.asset);
    // An odd step lands on odd and even output frames by turns. At twice the source rate, j = 7 is
    // source position 3.5, halfway between two frames, while j = 14 is exactly frame 7. Channel 1
    // shows that the mono source reaches the right side as well.
    for (std::int64_t j = 0; j < 44100; j += 7)
        ASSERT_NEAR(mixed[static_cast<std::size_t>(j * 2 + 1)], reference(song, {clip}, 2.25, 44100.0, j, 1), 2e-6);

    const std::vector<std::string> back = restoreAudioClipProcessing(song, 1, id);
    ASSERT_EQ(back.size(), 1u);
    AudioClip expected = clip;
    // The restored clip takes over the id of the merged clip, not its former "clip-a"; all else
    // must match the clip as it was.
    expected.id = id;
    EXPECT_EQ(*findClip(song, id), expected);
}

TEST(AudioClipConsolidate, TheSpanMustFitTwoHours)
{
    // 3,700 bars at 120 BPM: 7,400 seconds between two short clips.
    Song longSong = audioSong(3700);
    longSong.tracks[1].audioClips.push_back(audioClip("clip-a", tests::rampAsset("audio-a", 4800), 0, 4800));
    // Bar 3,690 at two seconds a bar is 7,380 s, over the 7,200 s limit. The two clips hold little
    // audio, so it is the distance between them that is refused.
    longSong.tracks[1].audioClips.push_back(
        audioClip("clip-b", tests::rampAsset("audio-b", 4800), 3690LL * 3840, 4800));
    const Song before = longSong;
    EXPECT_EQ(refusal([&] {
                  consolidateAudioClips(longSong, 1, {"clip-a", "clip-b"});
              }),
              "Consolidated audio must fit two hours.");
    EXPECT_EQ(longSong, before);
}

// ---- one undo step each -------------------------------------------------------

TEST(AudioClipProcessing, EachEditCommitsAsOneUndoableStep)
{
    struct Case {
        const char* label;
        std::function<void(Song&)> edit;
    };
    const std::vector<Case> cases{
        {"Consolidate",
         [](Song& s) {
             consolidateAudioClips(s, 1, {"clip-a", "clip-b"});
         }},
        {"Normalize", [](Song& s) { normalizeAudioClip(s, 1, "clip-b", defaultNormalizeTarget); }},
        {"Stretch", [](Song& s) { stretchAudioClipEdge(s, 1, "clip-a", 3840 + 2880, false); }},
    };
    for (const Case& c : cases) {
        // Each case gets its own song and session, so no undo step or edit carries over from the
        // one before.
        Song song = tests::songWithClip();
        song.tracks[1].audioClips.push_back(audioClip("clip-b", tests::rampAsset("audio-b", 24000), 0, 24000));
        song.tempos.push_back(TempoPoint{}); // a saveable song has a tempo
        DocumentSession session(song, std::nullopt, false, nullptr, nullptr);
        // The comparison starts from the document as the session holds it, not from the song
        // passed in.
        const Song original = session.document();
        // The edit context is taken before the draft is copied and handed back at commit. The edit
        // works on the draft, so the session's document stays as it was until then.
        const EditContext context = session.beginEdit();
        Song draft = session.document();
        c.edit(draft);
        // Without this check an edit that did nothing would pass the undo comparison below.
        ASSERT_NE(draft, original) << c.label;
        ASSERT_TRUE(session.commit(draft, context, c.label)) << c.label;
        EXPECT_EQ(session.undoLabel(), c.label);
        EXPECT_EQ(session.document(), draft);
        ASSERT_TRUE(session.undo());
        EXPECT_EQ(session.document(), original) << c.label;
    }
}

// ---- the processed-audio budget ----------------------------------------------

TEST(ProcessedAudioBudget, LimitsOneSourceAndEverythingRetained)
{
    Song song = audioSong(0);
    const char* sourceLimit = "Processed float audio exceeds the project's source size limit.";
    const char* projectLimit = "Processed float audio plus retained originals exceeds the project audio budget. "
                               "Remove unused clips or collect media into a portable project.";
    // 8,388,608 frames * 2 channels * 4 bytes is exactly 64 MiB and is still allowed; one frame
    // more is refused. Zero frames or zero channels get the same refusal.
    EXPECT_EQ(refusal([&] { song.checkProcessedAudioBudget(8388608, 2); }), "(no refusal)");
    EXPECT_EQ(refusal([&] { song.checkProcessedAudioBudget(8388609, 2); }), sourceLimit);
    EXPECT_EQ(refusal([&] { song.checkProcessedAudioBudget(0, 2); }), sourceLimit);
    EXPECT_EQ(refusal([&] { song.checkProcessedAudioBudget(10, 0); }), sourceLimit);

    // One 16-bit asset shared by a clip and its history counts once: 40 MiB
    // retained leaves 40 MiB.
    const auto shared = tests::rampAsset("audio-s", 10485760, 2);
    AudioClip clip = audioClip("clip-a", shared, 0, 1000);
    clip.processingHistory.push_back(ProcessingStep{"Normalize", {makeAudioClipState(clip)}});
    song.tracks[1].audioClips.push_back(clip);
    song.tracks[1].audioClips.push_back(audioClip("clip-b", shared, 0, 1000));
    // 5,242,880 stereo float frames are another 40 MiB and fill the budget of 80 MiB exactly. One
    // frame more goes over it, though it is far below the limit for a single source, hence the
    // other message.
    EXPECT_EQ(refusal([&] { song.checkProcessedAudioBudget(5242880, 2); }), "(no refusal)");
    EXPECT_EQ(refusal([&] { song.checkProcessedAudioBudget(5242881, 2); }), projectLimit);

    Song many = audioSong(8);
    // These assets are tiny but distinct, so the number of assets is what counts, not their bytes:
    // 256 retained plus the new one is 257 and is refused.
    for (int i = 0; i < 256; ++i)
        many.tracks[1].audioClips.push_back(
            audioClip("clip-" + std::to_string(i), tests::rampAsset("audio-" + std::to_string(i), 16), 0, 16));
    EXPECT_EQ(refusal([&] { many.checkProcessedAudioBudget(1, 1); }), projectLimit);
    // With one clip gone, 255 retained plus the new one make 256, which is still allowed.
    many.tracks[1].audioClips.pop_back();
    EXPECT_EQ(refusal([&] { many.checkProcessedAudioBudget(1, 1); }), "(no refusal)");
}

} // namespace
} // namespace velmora
