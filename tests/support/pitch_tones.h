#pragma once

// Synthetic recordings for the pitch tests: tones of known frequency (sine, or
// a harmonic tone with vibrato) placed as notes in silence, as resident float
// assets.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "storage/media/audio_asset.h"

namespace velmora::testing {

struct ToneNote {
    double startSeconds = 0.0;
    double seconds = 0.0;
    double frequency = 440.0;
    double amplitude = 0.5;
};

struct ToneShape {
    int harmonics = 1; // 1: a pure sine; more: partials k with amplitude 1 / k
    double vibratoCents = 0.0; // depth either way
    double vibratoHz = 5.5;
};

inline double midiOf(double frequency)
{
    return 69.0 + 12.0 * std::log2(frequency / 440.0);
}

// Notes in silence; the right channel of a stereo tone is the left x rightScale.
inline std::shared_ptr<const AudioAsset> toneAsset(double seconds, int rate, const std::vector<ToneNote>& notes,
                                                   ToneShape shape = {}, int channels = 1, double rightScale = 1.0,
                                                   std::string name = "Vocal")
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "pitch-source-" + name;
    asset->name = std::move(name);
    asset->sampleRate = rate;
    asset->channels = channels;
    const auto frames = static_cast<std::uint64_t>(std::llround(seconds * rate));
    asset->pcmFloat.assign(static_cast<std::size_t>(frames * static_cast<std::uint64_t>(channels)), 0.0f);
    for (const ToneNote& note : notes) {
        const auto first = static_cast<std::uint64_t>(std::llround(note.startSeconds * rate));
        const auto count = static_cast<std::uint64_t>(std::llround(note.seconds * rate));
        double phase = 0.0;
        for (std::uint64_t i = 0; i < count && first + i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double cents = shape.vibratoCents * std::sin(2.0 * std::numbers::pi * shape.vibratoHz * t);
            const double f = note.frequency * std::pow(2.0, cents / 1200.0);
            double value = 0.0;
            for (int k = 1; k <= shape.harmonics; ++k)
                value += std::sin(phase * k) / k;
            // A 5 ms fade at each end keeps the edges from clicking.
            const double edge = std::min({1.0, t / 0.005, (static_cast<double>(count - i) / rate) / 0.005});
            const auto sample = static_cast<float>(note.amplitude * edge * value);
            asset->pcmFloat[static_cast<std::size_t>((first + i) * channels)] = sample;
            if (channels == 2)
                asset->pcmFloat[static_cast<std::size_t>((first + i) * channels + 1)] =
                    static_cast<float>(sample * rightScale);
            phase += 2.0 * std::numbers::pi * f / rate;
        }
    }
    return asset;
}

// Frequency of the strongest component of one channel by a Hann-windowed DFT
// search (coarse grid, then golden refinement), between low and high Hz.
inline double strongestFrequency(const std::vector<float>& interleaved, int channels, int channel, std::uint64_t first,
                                 std::uint64_t count, double rate, double low, double high)
{
    auto power = [&](double f) {
        double re = 0.0, im = 0.0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (count - 1));
            const double x = interleaved[static_cast<std::size_t>((first + i) * channels + channel)] * w;
            const double phase = 2.0 * std::numbers::pi * f * static_cast<double>(i) / rate;
            re += x * std::cos(phase);
            im -= x * std::sin(phase);
        }
        return re * re + im * im;
    };
    double best = low, bestPower = -1.0;
    for (double f = low; f <= high; f += 1.0) {
        const double p = power(f);
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    double a = best - 1.0, b = best + 1.0;
    for (int i = 0; i < 40; ++i) {
        const double m1 = a + (b - a) * 0.382, m2 = a + (b - a) * 0.618;
        if (power(m1) > power(m2))
            b = m2;
        else
            a = m1;
    }
    return 0.5 * (a + b);
}

} // namespace velmora::testing
