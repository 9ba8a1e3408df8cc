#pragma once

// Helpers for the stock effect tests: a prepared effect in a chosen engine, a
// stereo signal run through processBlock in blocks, a host play head with a
// chosen tempo and position, and a direct DFT for measuring responses.

#include "instruments/stock_processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::tests {

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

inline void setPlain(StockProcessor& processor, const std::string& id, float value)
{
    auto* parameter = processor.parameter(id);
    if (parameter == nullptr)
        throw std::runtime_error("no parameter " + id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

inline std::unique_ptr<StockProcessor> makeEffect(const std::string& kind, bool studio,
                                                  std::vector<std::pair<std::string, float>> values = {},
                                                  double sampleRate = 48000.0, int maximumBlock = 512)
{
    auto processor = std::make_unique<StockProcessor>(kind);
    setPlain(*processor, "character", studio ? 1.0f : 0.0f);
    for (const auto& [id, value] : values)
        setPlain(*processor, id, value);
    processor->prepareToPlay(sampleRate, maximumBlock);
    return processor;
}

// Runs the signal through the effect in blocks of `block` frames.
inline Stereo run(StockProcessor& processor, const Stereo& input, int block = 256)
{
    Stereo out = input;
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    const auto total = static_cast<int>(input.left.size());
    for (int start = 0; start < total; start += block) {
        const int length = std::min(block, total - start);
        buffer.setSize(2, length, false, false, true);
        buffer.copyFrom(0, 0, input.left.data() + start, length);
        buffer.copyFrom(1, 0, input.right.data() + start, length);
        processor.processBlock(buffer, midi);
        std::copy_n(buffer.getReadPointer(0), length, out.left.data() + start);
        std::copy_n(buffer.getReadPointer(1), length, out.right.data() + start);
    }
    return out;
}

inline Stereo impulse(std::size_t frames, float height = 1.0f, std::size_t at = 0)
{
    Stereo signal{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    signal.left[at] = height;
    signal.right[at] = height;
    return signal;
}

inline Stereo sine(std::size_t frames, double frequency, double amplitude, double sampleRate)
{
    Stereo signal{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t i = 0; i < frames; ++i)
        signal.left[i] = signal.right[i] = static_cast<float>(
            amplitude * std::sin(6.283185307179586 * frequency * static_cast<double>(i) / sampleRate));
    return signal;
}

// The magnitude of the signal's DFT at a frequency (rectangular window).
inline double dftMagnitude(const std::vector<float>& samples, double frequency, double sampleRate)
{
    std::complex<double> sum = 0.0;
    const double w = -6.283185307179586 * frequency / sampleRate;
    for (std::size_t i = 0; i < samples.size(); ++i)
        sum += static_cast<double>(samples[i]) * std::polar(1.0, w * static_cast<double>(i));
    return std::abs(sum);
}

// Index of the largest magnitude.
inline std::size_t peakIndex(const std::vector<float>& samples, std::size_t from = 0)
{
    std::size_t best = from;
    for (std::size_t i = from; i < samples.size(); ++i)
        if (std::abs(samples[i]) > std::abs(samples[best]))
            best = i;
    return best;
}

// A host play head reporting a fixed tempo and, when given, a position that
// the test advances between blocks.
class TestPlayHead : public juce::AudioPlayHead {
public:
    std::optional<double> bpm;
    std::optional<double> quarterNotes;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm(*bpm);
        if (quarterNotes)
            info.setPpqPosition(*quarterNotes);
        return info;
    }
};

} // namespace velmora::tests
