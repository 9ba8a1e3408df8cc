/*
 * Feeds in-memory audio through a SpectralStretcher and measures what comes out. stretchWhole()
 * primes a stretcher that the caller has prepared, walks a VectorReader block by block and returns
 * planar output, which dominantFrequency() and rms() reduce to a pitch and a level. The reader
 * carries the shared state: it keeps the extent of the indices asked for, so a test can check
 * where the stretcher looked. It must outlive the calls that use it, because the sources hold its
 * address.
 */
#pragma once

#include "audio_processing/time_stretch/fft.h"
#include "audio_processing/time_stretch/stretcher.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace velmora::testing {

// An in-memory planar source; reads outside it give 0. Records the range read.
class VectorReader final : public StretchSampleReader {
public:
    explicit VectorReader(std::vector<std::vector<float>> channels) : data(std::move(channels)) {}

    float sample(std::int64_t index, int channel) override
    {
        // The range is updated before the bounds checks, so a request for a missing channel or a
        // negative index counts as a read too.
        if (index < lowestRead)
            lowestRead = index;
        if (index > highestRead)
            highestRead = index;
        if (channel < 0 || static_cast<std::size_t>(channel) >= data.size())
            return 0.0f;
        const auto& row = data[static_cast<std::size_t>(channel)];
        return index >= 0 && index < static_cast<std::int64_t>(row.size()) ? row[static_cast<std::size_t>(index)]
                                                                           : 0.0f;
    }

    // The first channel alone sets the length; the rows are not compared with each other.
    std::int64_t frames() const { return data.empty() ? 0 : static_cast<std::int64_t>(data[0].size()); }
    void clearReadRange()
    {
        // Inverted extremes stand for "nothing read": the first index asked for replaces both.
        lowestRead = INT64_MAX;
        highestRead = INT64_MIN;
    }

    std::vector<std::vector<float>> data;
    std::int64_t lowestRead = INT64_MAX;
    std::int64_t highestRead = INT64_MIN;
};

inline std::vector<float> sine(std::size_t frames, double frequency, double rate, double amplitude, double phase = 0.0)
{
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate + phase));
    return x;
}

// Drives a prepared stretcher over a whole source at a constant time ratio
// (output length / source length), primed the way the tempo renders prime it.
// Returns planar output of round(sourceFrames * ratio) frames per channel.
// primeAtLatency primes like the timing render: at inputLead plus the source
// position of output position outputLatency, so the output lines up with the
// source; otherwise at inputLead, so the output trails by outputLatency.
inline std::vector<std::vector<float>> stretchWhole(SpectralStretcher& stretcher, VectorReader& reader, double ratio,
                                                    std::size_t outputBlock = 512, bool primeAtLatency = true)
{
    const int channels = stretcher.channelCount();
    std::vector<StretchChannelSource> sources;
    for (int c = 0; c < channels; ++c)
        sources.push_back({&reader, c});
    const std::int64_t lead = static_cast<std::int64_t>(stretcher.inputLead());
    // Source frames that match outputLatency output frames: at ratio 2.0 a latency of 2,646 needs
    // 1,323 frames of pre-roll.
    const std::int64_t preRoll =
        primeAtLatency ? std::llround(static_cast<double>(stretcher.outputLatency()) / ratio) : 0;
    StretchInput input{0, sources};
    stretcher.prime(input, lead + preRoll);

    const std::int64_t sourceFrames = reader.frames();
    const std::int64_t outputFrames = std::llround(static_cast<double>(sourceFrames) * ratio);
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels),
                                        std::vector<float>(static_cast<std::size_t>(outputFrames)));
    std::vector<float> block(outputBlock * static_cast<std::size_t>(channels));
    std::int64_t produced = 0, consumed = 0;
    // The last block may be shorter. outputBlock must be above zero, or produced would never grow.
    while (produced < outputFrames) {
        const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(outputBlock), outputFrames - produced);
        // Rounded from the total output so far, not from this block alone, so rounding errors do
        // not add up. At ratio 1.25 with 512-frame blocks the targets are 410 and 819, which gives
        // advances of 410 and then 409.
        const std::int64_t target = std::llround(static_cast<double>(produced + n) / ratio);
        const std::int64_t advance = target - consumed;
        // Each span starts where priming and the earlier blocks stopped, so the source is fed
        // without gaps or overlaps.
        input.startOffset = lead + preRoll + consumed;
        stretcher.process(input, advance, StretchOutput::interleaved(block.data(), static_cast<std::size_t>(channels)),
                          static_cast<std::size_t>(n));
        for (std::int64_t j = 0; j < n; ++j)
            for (int c = 0; c < channels; ++c)
                out[static_cast<std::size_t>(c)][static_cast<std::size_t>(produced + j)] =
                    block[static_cast<std::size_t>(j) * static_cast<std::size_t>(channels)
                          + static_cast<std::size_t>(c)];
        produced += n;
        consumed = target;
    }
    return out;
}

// Frequency of the strongest component of a stretch of audio: Hann window,
// packed real FFT, parabolic interpolation of the peak's log magnitude.
inline double dominantFrequency(const float* x, std::size_t n, double rate)
{
    SpectralFft fft;
    fft.preparePackedReal(n);
    std::vector<float> windowed(n), spectrum(n);
    for (std::size_t i = 0; i < n; ++i)
        windowed[i] =
            x[i]
            * static_cast<float>(
                0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
    fft.forwardReal(windowed.data(), spectrum.data());
    std::size_t peak = 1;
    double peakMagnitude = 0;
    std::vector<double> magnitude(n / 2);
    // Bin 0 is skipped and its magnitude stays 0. If every bin is silent, peak stays 1 and the
    // result is one bin width.
    for (std::size_t k = 1; k < n / 2; ++k) {
        magnitude[k] = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
        if (magnitude[k] > peakMagnitude) {
            peakMagnitude = magnitude[k];
            peak = k;
        }
    }
    double offset = 0;
    // The parabola needs a measured neighbour on both sides, which rules out bin 1 and the last
    // bin.
    if (peak > 1 && peak + 1 < n / 2) {
        // The tiny addend keeps the logarithm finite for a bin of exactly zero.
        const double a = std::log(magnitude[peak - 1] + 1e-30), b = std::log(magnitude[peak] + 1e-30),
                     c = std::log(magnitude[peak + 1] + 1e-30);
        const double denominator = a - 2 * b + c;
        // Three equal values have no vertex, so the offset stays 0.
        if (denominator != 0)
            offset = 0.5 * (a - c) / denominator;
    }
    // With n = 16,384 at 44,100 Hz a bin is about 2.69 Hz wide and 440 Hz lies near bin 163.47.
    // Bin 163 alone would read 438.7 Hz, too coarse for a 1 Hz tolerance.
    return (static_cast<double>(peak) + offset) * rate / static_cast<double>(n);
}

inline double rms(const float* x, std::size_t n)
{
    // Summed in double so that long stretches lose little precision; an empty stretch gives 0.
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

} // namespace velmora::testing
