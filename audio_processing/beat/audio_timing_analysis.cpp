#include "audio_processing/beat/audio_timing_analysis.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "storage/media/audio_asset.h"

namespace velmora {
namespace {

constexpr double hopSeconds = 0.005;
constexpr double shortestSeconds = 2.0;
constexpr double slowestBpm = 40.0;
constexpr double fastestBpm = 240.0;
// Tempos far from the usual range need clearer evidence than those near it,
// which keeps a half- or double-time reading from winning by a hair.
constexpr double preferredBpm = 120.0;
constexpr double preferenceOctaves = 1.4;
constexpr double reliableConfidence = 0.45;
constexpr double uncertainConfidence = 0.15;
constexpr std::uint64_t readBlockFrames = 65536;

// Parabolic peak of three neighbouring values: the offset from the middle, -0.5 to 0.5.
double peakOffset(double left, double middle, double right)
{
    const double curvature = left - 2.0 * middle + right;
    if (curvature >= 0.0)
        return 0.0;
    return std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5);
}

} // namespace

AudioTimingAnalysis analyzeAudioTiming(const AudioAsset& asset, std::uint64_t startFrame, std::uint64_t frameCount,
                                       const std::atomic<bool>& cancelled)
{
    AudioTimingAnalysis result;
    result.sourceId = asset.id;
    const std::uint64_t total = audioAssetFrameCount(asset);
    startFrame = std::min(startFrame, total);
    frameCount = std::min(frameCount, total - startFrame);
    const int channels = std::max(asset.channels, 1);
    const double rate = asset.sampleRate;
    if (rate <= 0.0 || asset.channels <= 0 || static_cast<double>(frameCount) < rate * shortestSeconds) {
        result.status = AudioTimingStatus::TooShort;
        return result;
    }

    // Energy of each hop of the mono mix.
    const std::uint64_t hop = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(rate * hopSeconds)));
    std::vector<double> energy(static_cast<std::size_t>(frameCount / hop), 0.0);
    std::vector<float> block;
    for (std::uint64_t done = 0; done < energy.size() * hop;) {
        if (cancelled.load(std::memory_order_acquire)) {
            result.status = AudioTimingStatus::Cancelled;
            return result;
        }
        const std::uint64_t count = std::min(readBlockFrames, energy.size() * hop - done);
        block.resize(static_cast<std::size_t>(count * channels));
        readAudioAssetFrames(asset, startFrame + done, count, block.data());
        for (std::uint64_t f = 0; f < count; ++f) {
            double mono = 0.0;
            for (int c = 0; c < channels; ++c)
                mono += block[static_cast<std::size_t>(f * channels + c)];
            mono /= channels;
            energy[static_cast<std::size_t>((done + f) / hop)] += std::isfinite(mono) ? mono * mono : 0.0;
        }
        done += count;
    }

    // Onsets: the rise of each hop's RMS level, half-wave rectified. Level rather than
    // log energy, so quiet ghost notes between the beats do not weigh like the beats.
    std::vector<double> onset(energy.size(), 0.0);
    for (std::size_t i = 1; i < energy.size(); ++i)
        onset[i] = std::max(0.0, std::sqrt(energy[i] / hop) - std::sqrt(energy[i - 1] / hop));
    // A 20 ms triangle spreads each onset, so a beat that falls between two hops
    // still gives one clear correlation peak.
    {
        constexpr int halfWidth = 4;
        std::vector<double> smooth(onset.size(), 0.0);
        for (std::size_t i = 0; i < onset.size(); ++i)
            for (int k = -halfWidth; k <= halfWidth; ++k) {
                const auto j = static_cast<std::ptrdiff_t>(i) + k;
                if (j >= 0 && j < static_cast<std::ptrdiff_t>(onset.size()))
                    smooth[i] += onset[static_cast<std::size_t>(j)] * (halfWidth + 1 - std::abs(k));
            }
        onset = std::move(smooth);
    }
    const double mean = std::accumulate(onset.begin(), onset.end(), 0.0) / static_cast<double>(onset.size());
    for (double& value : onset)
        value -= mean;

    const double hopsPerMinute = 60.0 * rate / static_cast<double>(hop);
    const std::size_t shortestLag = static_cast<std::size_t>(std::floor(hopsPerMinute / fastestBpm));
    // A period needs to repeat at least once inside the range to be measured.
    const std::size_t longestLag =
        std::min(static_cast<std::size_t>(std::ceil(hopsPerMinute / slowestBpm)), onset.size() / 2);
    if (longestLag < shortestLag + 4) {
        result.status = AudioTimingStatus::TooShort;
        return result;
    }
    auto correlation = [&](std::size_t lag) {
        double sum = 0.0;
        for (std::size_t i = lag; i < onset.size(); ++i)
            sum += onset[i] * onset[i - lag];
        return sum / static_cast<double>(onset.size() - lag);
    };
    const double zeroLag = correlation(0);
    if (!(zeroLag > 0.0)) {
        result.status = AudioTimingStatus::NoPulse;
        return result;
    }
    const std::size_t lastLag = std::min(4 * longestLag + 1, onset.size() - 2);
    std::vector<double> r(lastLag + 1, 0.0);
    for (std::size_t lag = 1; lag <= lastLag; ++lag) {
        if (lag % 64 == 0 && cancelled.load(std::memory_order_acquire)) {
            result.status = AudioTimingStatus::Cancelled;
            return result;
        }
        r[lag] = correlation(lag) / zeroLag;
    }

    std::size_t bestLag = 0;
    double bestScore = 0.0;
    for (std::size_t lag = std::max<std::size_t>(shortestLag, 2); lag <= longestLag; ++lag) {
        if (r[lag] < r[lag - 1] || r[lag] < r[lag + 1])
            continue;
        const double octaves = std::log2(hopsPerMinute / static_cast<double>(lag) / preferredBpm) / preferenceOctaves;
        const double score = r[lag] * std::exp(-0.5 * octaves * octaves);
        if (score > bestScore) {
            bestScore = score;
            bestLag = lag;
        }
    }
    if (bestLag == 0 || r[bestLag] <= 0.0) {
        result.status = AudioTimingStatus::NoPulse;
        return result;
    }

    // When every pulse is as strong as every other, the beat is the fastest of them:
    // a peak at half the lag that is nearly as high means the lag spans two beats.
    for (;;) {
        const std::size_t half = bestLag / 2;
        if (half < std::max<std::size_t>(shortestLag, 2))
            break;
        std::size_t peak = half;
        for (std::size_t lag = half - 1; lag <= half + 1; ++lag)
            if (r[lag] > r[peak])
                peak = lag;
        if (r[peak] < 0.8 * r[bestLag])
            break;
        bestLag = peak;
    }

    // The period, refined from the peaks at one to four beats.
    double periodSum = 0.0;
    double weightSum = 0.0;
    for (std::size_t k = 1; k <= 4 && k * bestLag + k + 1 <= lastLag; ++k) {
        std::size_t peak = k * bestLag;
        for (std::size_t lag = k * bestLag - std::min(k * bestLag - 1, k);
             lag <= std::min(lastLag - 1, k * bestLag + k); ++lag)
            if (r[lag] > r[peak])
                peak = lag;
        if (peak + 1 > lastLag || r[peak] <= 0.0)
            continue;
        const double exact = static_cast<double>(peak) + peakOffset(r[peak - 1], r[peak], r[peak + 1]);
        periodSum += r[peak] * exact / static_cast<double>(k);
        weightSum += r[peak];
    }
    const double period = weightSum > 0.0 ? periodSum / weightSum : static_cast<double>(bestLag);
    result.bpm = hopsPerMinute / period;
    result.confidence = std::clamp(r[bestLag], 0.0, 1.0);
    if (result.confidence >= reliableConfidence)
        result.status = AudioTimingStatus::Reliable;
    else if (result.confidence >= uncertainConfidence)
        result.status = AudioTimingStatus::Uncertain;
    else {
        result.status = AudioTimingStatus::NoPulse;
        result.bpm = 0.0;
    }
    return result;
}

} // namespace velmora
