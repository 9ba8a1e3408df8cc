// Beat analysis finds the tempo and the beats of synthetic click tracks, measured
// against the clicks it was made from, and says so when there is none to find.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "audio_processing/beat/audio_timing_analysis.h"
#include "model/audio/audio_clip.h"
#include "storage/media/audio_asset.h"

namespace velmora {
namespace {

// Short decaying 1 kHz clicks on every beat, the downbeat louder, over low noise.
AudioAsset clickTrack(double bpm, int rate, double seconds, int channels = 2)
{
    AudioAsset asset;
    asset.id = "audio-clicks";
    asset.sampleRate = rate;
    asset.channels = channels;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    asset.pcmFloat.assign(frames * static_cast<std::size_t>(channels), 0.0f);
    std::uint32_t noise = 12345;
    const double beatFrames = 60.0 * rate / bpm;
    for (std::size_t f = 0; f < frames; ++f) {
        noise = noise * 1664525u + 1013904223u;
        double value = 0.01 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);
        const double beat = std::floor(f / beatFrames);
        const double since = (f - beat * beatFrames) / rate;
        if (since < 0.03) {
            const double level = static_cast<long long>(beat) % 4 == 0 ? 0.9 : 0.6;
            value += level * std::exp(-since * 150.0) * std::sin(2.0 * M_PI * 1000.0 * since);
        }
        for (int c = 0; c < channels; ++c)
            asset.pcmFloat[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(value);
    }
    return asset;
}

// The envelope runs at rate / D / H frames per second (D the decimation, H the hop).
double envelopeRate(int rate)
{
    const int d = (rate + 22049) / 22050;
    const double ra = double(rate) / d;
    return ra / std::max(64.0, std::round(ra * 0.01));
}

TEST(AudioTimingAnalysis, TracksTheBeatsOfClickTracks)
{
    struct Case {
        double bpm;
        int rate;
        int channels;
        double seconds;
    };
    // 120 BPM at 44.1 kHz: 50 envelope frames of 221 x 2 source frames a beat.
    const std::vector<Case> cases = {{120.0, 44100, 2, 6.0},
                                     {119.7, 44100, 1, 8.0},
                                     {90.0, 48000, 1, 10.0},
                                     {128.0, 96000, 2, 8.0},
                                     {100.0, 22050, 1, 10.0}};
    for (const Case& c : cases) {
        const AudioAsset asset = clickTrack(c.bpm, c.rate, c.seconds, c.channels);
        const AudioTimingAnalysis analysis = analyzeAudioTiming(asset, 0, 0, nullptr);
        ASSERT_EQ(analysis.status, AudioTimingStatus::Detected) << c.bpm;
        EXPECT_EQ(analysis.sourceId, "audio-clicks");
        EXPECT_EQ(analysis.frameCount, std::uint64_t(c.seconds * c.rate));
        // The beat interval is a whole number of envelope frames: within one of the true period.
        const double fr = envelopeRate(c.rate);
        EXPECT_LE(std::abs(60.0 / analysis.bpm - 60.0 / c.bpm), 1.0 / fr + 1e-9) << c.bpm;
        EXPECT_GE(analysis.confidence, 0.55);
        ASSERT_FALSE(analysis.tempoCandidates.empty());
        EXPECT_NEAR(analysis.tempoCandidates[0].bpm, c.bpm, c.bpm * 0.02) << c.bpm;
        // Each tracked beat lies on a click, within the envelope's resolution
        // (two and a half envelope frames: the flux peaks as the click enters the window).
        const double beatFrames = 60.0 * c.rate / c.bpm;
        const double slack = 2.5 * c.rate / fr;
        ASSERT_GE(analysis.beats.size(), std::size_t(c.seconds * c.bpm / 60.0) - 2) << c.bpm;
        for (const std::uint64_t beat : analysis.beats) {
            const double k = std::round(double(beat) / beatFrames);
            EXPECT_LE(std::abs(double(beat) - k * beatFrames), slack) << c.bpm << " beat " << beat;
        }
        EXPECT_TRUE(std::is_sorted(analysis.onsets.begin(), analysis.onsets.end()));
    }

    // Six seconds of clicks at 119.7 BPM (exactly 50 envelope frames a beat at
    // 44.1 kHz): 119.7 BPM, beats 22,100 frames apart, the half tempo second.
    const double bpm = 60.0 * 22050.0 / 221.0 / 50.0;
    const AudioAsset asset = clickTrack(bpm, 44100, 6.0);
    const AudioTimingAnalysis analysis = analyzeAudioTiming(asset, 0, 0, nullptr);
    ASSERT_EQ(analysis.status, AudioTimingStatus::Detected);
    EXPECT_NEAR(analysis.bpm, 119.7, 0.05);
    EXPECT_NEAR(analysis.bpm, bpm, 1e-9);
    EXPECT_GE(analysis.beats.size(), 10u);
    // The first frame's flux rises from nothing, so the first beat sits on frame 0
    // and the next on the envelope peak just before the second click.
    for (std::size_t i = 2; i < analysis.beats.size(); ++i)
        EXPECT_EQ(analysis.beats[i] - analysis.beats[i - 1], 22100u) << i;
    ASSERT_GE(analysis.tempoCandidates.size(), 2u);
    EXPECT_NEAR(analysis.tempoCandidates[1].bpm, 60.0, 1.5);
}

TEST(AudioTimingAnalysis, PositionsAreAbsoluteAssetFrames)
{
    const AudioAsset asset = clickTrack(120.0, 44100, 8.0, 1);
    const AudioTimingAnalysis analysis = analyzeAudioTiming(asset, 100000, 0, nullptr);
    ASSERT_EQ(analysis.status, AudioTimingStatus::Detected);
    EXPECT_EQ(analysis.sourceStart, 100000u);
    EXPECT_EQ(analysis.frameCount, 8u * 44100u - 100000u);
    ASSERT_FALSE(analysis.beats.empty());
    EXPECT_GE(analysis.onsets.front(), 100000u);
    EXPECT_GE(analysis.beats.front(), 100000u);
    // Clicks sit on multiples of 22,050 frames.
    for (const std::uint64_t beat : analysis.beats) {
        const double k = std::round(double(beat) / 22050.0);
        EXPECT_LE(std::abs(double(beat) - k * 22050.0), 2.5 * 442.0) << beat;
    }
}

TEST(AudioTimingAnalysis, GatesRefuseUnsupportedAndShortSources)
{
    struct Case {
        int rate;
        int channels;
        std::uint64_t start;
        std::uint64_t count;
        AudioTimingStatus status;
        std::uint64_t frameCount;
    };
    const std::vector<Case> cases = {
        {7999, 1, 0, 0, AudioTimingStatus::Unsupported, 0},
        {192001, 1, 0, 0, AudioTimingStatus::Unsupported, 0},
        {8000, 3, 0, 0, AudioTimingStatus::Unsupported, 0},
        {8000, 1, 3 * 8000, 0, AudioTimingStatus::Unsupported, 0}, // start at the frame count
        // A window past the end is refused, but the record keeps the count it was asked for.
        {8000, 1, 0, 3 * 8000 + 1, AudioTimingStatus::Unsupported, 3 * 8000 + 1},
        {8000, 1, 8000, 2 * 8000 + 1, AudioTimingStatus::Unsupported, 2 * 8000 + 1},
        {8000, 1, 0, 2 * 8000 - 1, AudioTimingStatus::TooShort, 2 * 8000 - 1},
        {8000, 1, 8000 + 1, 0, AudioTimingStatus::TooShort, 2 * 8000 - 1},
    };
    for (const Case& c : cases) {
        const AudioAsset asset = clickTrack(120.0, c.rate, 3.0, c.channels);
        const AudioTimingAnalysis analysis = analyzeAudioTiming(asset, c.start, c.count, nullptr);
        EXPECT_EQ(analysis.status, c.status) << c.rate << " " << c.channels << " " << c.start;
        EXPECT_EQ(analysis.frameCount, c.frameCount) << c.rate;
        EXPECT_EQ(analysis.bpm, 0.0);
        EXPECT_TRUE(analysis.onsets.empty() && analysis.beats.empty());
    }
    // Exactly two seconds is analysed.
    const AudioAsset asset = clickTrack(120.0, 8000, 3.0, 1);
    const AudioTimingAnalysis twoSeconds = analyzeAudioTiming(asset, 0, 16000, nullptr);
    EXPECT_NE(twoSeconds.status, AudioTimingStatus::TooShort);
    EXPECT_FALSE(twoSeconds.onsets.empty());
}

TEST(AudioTimingAnalysis, SilenceSingleClicksAndCancelHaveNoPulse)
{
    AudioAsset silence = clickTrack(120.0, 44100, 4.0);
    std::fill(silence.pcmFloat.begin(), silence.pcmFloat.end(), 0.0f);
    const AudioTimingAnalysis quiet = analyzeAudioTiming(silence, 0, 0, nullptr);
    EXPECT_EQ(quiet.status, AudioTimingStatus::NoPulse);
    EXPECT_EQ(quiet.bpm, 0.0);

    // One click in four seconds: fewer than four onsets.
    AudioAsset single = clickTrack(120.0, 44100, 4.0, 1);
    for (std::size_t f = 22050; f < single.pcmFloat.size(); ++f)
        single.pcmFloat[f] = 0.0f;
    const AudioTimingAnalysis one = analyzeAudioTiming(single, 0, 0, nullptr);
    EXPECT_EQ(one.status, AudioTimingStatus::NoPulse);
    EXPECT_LT(one.onsets.size(), 4u);

    // A set flag is seen before the asset is read: even an unreadable asset says Cancelled.
    AudioAsset broken = silence;
    broken.sampleRate = 0;
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(analyzeAudioTiming(broken, 0, 0, &cancelled).status, AudioTimingStatus::Cancelled);
    const std::atomic<bool> running{false};
    EXPECT_EQ(analyzeAudioTiming(broken, 0, 0, &running).status, AudioTimingStatus::Unsupported);
}

TEST(AudioTimingAnalysis, ClipsAnalyseTheWindowTheyPlay)
{
    auto asset = std::make_shared<AudioAsset>(clickTrack(120.0, 44100, 8.0, 1));
    AudioClip clip;
    clip.asset = asset;
    clip.sourceStartFrame = 44100;
    clip.frameCount = 5 * 44100;
    AudioTimingAnalysis analysis = analyzeAudioClipTiming(clip, nullptr);
    EXPECT_EQ(analysis.status, AudioTimingStatus::Detected);
    EXPECT_EQ(analysis.sourceStart, 44100u);
    EXPECT_EQ(analysis.frameCount, 5u * 44100u);

    // Following tempo: the original's window, not the rendered audio.
    clip.tempoFollow = TempoFollowState{};
    clip.tempoFollow->asset = asset;
    clip.tempoFollow->sourceStartFrame = 22050;
    clip.tempoFollow->sourceFrameCount = 6 * 44100;
    clip.tempoFollow->sourceLengthTicks = 12 * 960;
    clip.tempoFollow->lengthTicks = 12 * 960;
    clip.asset = nullptr;
    analysis = analyzeAudioClipTiming(clip, nullptr);
    EXPECT_EQ(analysis.status, AudioTimingStatus::Detected);
    EXPECT_EQ(analysis.sourceStart, 22050u);
    EXPECT_EQ(analysis.frameCount, 6u * 44100u);

    clip.tempoFollow.reset();
    EXPECT_EQ(analyzeAudioClipTiming(clip, nullptr), AudioTimingAnalysis{AudioTimingStatus::Unsupported});
}

} // namespace
} // namespace velmora
