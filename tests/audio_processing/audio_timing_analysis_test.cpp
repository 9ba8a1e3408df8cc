// Beat analysis finds the pulse of synthetic click tracks, measured against the
// tempo they were made at, and says so when there is none to find.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "audio_processing/beat/audio_timing_analysis.h"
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

TEST(AudioTimingAnalysis, FindsThePulseOfClickTracks)
{
    struct Case {
        double bpm;
        int rate;
        int channels;
    };
    const std::vector<Case> cases = {
        {128.0, 44100, 2}, {90.0, 48000, 1}, {174.0, 96000, 2}, {120.0, 22050, 1}, {100.5, 44100, 2}};
    const std::atomic<bool> running{false};
    for (const Case& c : cases) {
        const AudioAsset asset = clickTrack(c.bpm, c.rate, 12.0, c.channels);
        const AudioTimingAnalysis analysis = analyzeAudioTiming(asset, 0, 12 * std::uint64_t(c.rate), running);
        EXPECT_EQ(analysis.status, AudioTimingStatus::Reliable) << c.bpm;
        EXPECT_NEAR(analysis.bpm, c.bpm, 0.25) << c.rate;
        EXPECT_GT(analysis.confidence, 0.45);
        EXPECT_EQ(analysis.sourceId, "audio-clicks");
    }
}

// Kick and snare on the beats, quiet closed hats on the eighths between them: the
// beat, not the eighth-note grid, is the pulse.
TEST(AudioTimingAnalysis, TakesTheBeatOfAGrooveWithQuietEighths)
{
    const std::atomic<bool> running{false};
    for (const double bpm : {92.0, 100.0, 118.0}) {
        const int rate = 44100;
        AudioAsset asset = clickTrack(bpm, rate, 15.0, 1);
        const double eighth = 30.0 * rate / bpm;
        for (std::size_t f = 0; f < asset.pcmFloat.size(); ++f) {
            const double step = std::floor(f / eighth);
            const double since = (f - step * eighth) / rate;
            if (static_cast<long long>(step) % 2 == 1 && since < 0.01)
                asset.pcmFloat[f] += static_cast<float>(0.15 * std::exp(-since * 400.0) * std::sin(40000.0 * since));
        }
        const AudioTimingAnalysis analysis = analyzeAudioTiming(asset, 0, 15 * std::uint64_t(rate), running);
        EXPECT_NE(analysis.status, AudioTimingStatus::NoPulse) << bpm;
        EXPECT_NEAR(analysis.bpm, bpm, 0.25) << bpm;
    }
}

TEST(AudioTimingAnalysis, ReportsShortSilentAndCancelledAnalyses)
{
    const std::atomic<bool> running{false};
    const AudioAsset clicks = clickTrack(120.0, 44100, 12.0);
    EXPECT_EQ(analyzeAudioTiming(clicks, 0, 44100, running).status, AudioTimingStatus::TooShort);
    // A range past the end is clipped to the asset.
    EXPECT_EQ(analyzeAudioTiming(clicks, 11 * 44100, 10 * 44100, running).status, AudioTimingStatus::TooShort);

    AudioAsset silence = clicks;
    std::fill(silence.pcmFloat.begin(), silence.pcmFloat.end(), 0.0f);
    const AudioTimingAnalysis quiet = analyzeAudioTiming(silence, 0, 12 * 44100, running);
    EXPECT_EQ(quiet.status, AudioTimingStatus::NoPulse);
    EXPECT_EQ(quiet.bpm, 0.0);

    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(analyzeAudioTiming(clicks, 0, 12 * 44100, cancelled).status, AudioTimingStatus::Cancelled);
}

} // namespace
} // namespace velmora
