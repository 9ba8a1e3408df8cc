/*
 * Creates a prepared instrument, renders timed MIDI through it and measures the resulting samples.
 * Event positions count from the start of one render() call, which converts them to offsets inside
 * each block, so one event list can be rendered with different block sizes and compared. render()
 * does not prepare the processor itself, so makeInstrument() or an equivalent prepareToPlay call
 * has to come first. The processor keeps its state between calls, while positions start again at
 * zero.
 */
#pragma once

// Rendering helpers for the built-in instrument tests: a MIDI sequence placed at
// absolute sample positions, rendered through processBlock in blocks of a chosen
// size, with the main mix and (for the drum kit) every pad output collected.

#include "instruments/builtin_instrument_processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

namespace velmora::tests {

// Events need not be sorted, because render() scans the whole list for each block. One placed at
// or after the rendered length is never delivered.
struct MidiAt {
    std::int64_t sample;
    juce::MidiMessage message;
};

inline MidiAt noteOnAt(std::int64_t sample, int note, int velocity = 100, int channel = 1)
{
    // The cast selects JUCE's 0 to 127 velocity overload rather than the one taking a float from 0
    // to 1. Channels count from 1.
    return {sample, juce::MidiMessage::noteOn(channel, note, static_cast<juce::uint8>(velocity))};
}

inline MidiAt noteOffAt(std::int64_t sample, int note, int channel = 1)
{
    return {sample, juce::MidiMessage::noteOff(channel, note)};
}

inline MidiAt controllerAt(std::int64_t sample, int controller, int value, int channel = 1)
{
    return {sample, juce::MidiMessage::controllerEvent(channel, controller, value)};
}

struct Rendered {
    std::vector<float> left;
    std::vector<float> right;
    // Indexed by pad, then by frame, with the same frame index as the main mix.
    std::vector<std::vector<float>> padLeft; // 16 pads, empty for other kinds
    std::vector<std::vector<float>> padRight;
};

// Sets a parameter by id to a plain value through the notifying setter.
inline void setPlain(BuiltinInstrumentProcessor& processor, const std::string& id, float value)
{
    auto* parameter = processor.parameter(id);
    if (parameter == nullptr)
        throw std::runtime_error("no parameter " + id);
    // The setter expects a normalised 0 to 1 value, so the plain value is first mapped through the
    // parameter's own range.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// The engine is chosen before prepareToPlay, so preparation already sees it. Block sizes later
// given to render() should not exceed maximumBlock.
inline std::unique_ptr<BuiltinInstrumentProcessor> makeInstrument(const std::string& kind, bool studio,
                                                                  double sampleRate = 48000.0, int maximumBlock = 512)
{
    auto processor = std::make_unique<BuiltinInstrumentProcessor>(kind);
    setPlain(*processor, "character", studio ? 1.0f : 0.0f);
    processor->prepareToPlay(sampleRate, maximumBlock);
    return processor;
}

// Renders `frames` frames in blocks of the given sizes (repeated cyclically).
inline Rendered render(BuiltinInstrumentProcessor& processor, const std::vector<MidiAt>& events, std::int64_t frames,
                       std::vector<int> blockSizes = {512})
{
    Rendered out;
    out.left.assign(static_cast<std::size_t>(frames), 0.0f);
    out.right.assign(static_cast<std::size_t>(frames), 0.0f);
    const int pads = processor.padOutputCount();
    out.padLeft.assign(static_cast<std::size_t>(pads), std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
    out.padRight = out.padLeft;

    juce::AudioBuffer<float> buffer(2, 16384);
    juce::MidiBuffer midi;
    std::int64_t position = 0;
    std::size_t blockIndex = 0;
    while (position < frames) {
        // Sizes {100, 28} over 200 frames give blocks of 100, 28 and 72, the last one cut to what
        // remains. The list must not be empty and its sizes must be positive, or the loop cannot
        // advance.
        const int length =
            static_cast<int>(std::min<std::int64_t>(blockSizes[blockIndex++ % blockSizes.size()], frames - position));
        // Reuses the allocated storage without clearing it, so processBlock is handed old samples
        // and has to overwrite them.
        buffer.setSize(2, length, false, false, true);
        midi.clear();
        // The block range is half open: with blocks of 512, an event at sample 512 lands in the
        // second block at offset 0, never in both.
        for (const auto& event : events)
            if (event.sample >= position && event.sample < position + length)
                midi.addEvent(event.message, static_cast<int>(event.sample - position));
        processor.processBlock(buffer, midi);
        for (int i = 0; i < length; ++i) {
            out.left[static_cast<std::size_t>(position + i)] = buffer.getSample(0, i);
            out.right[static_cast<std::size_t>(position + i)] = buffer.getSample(1, i);
        }
        // Pad audio is copied only when the processor reports exactly this block's length;
        // otherwise the zeros assigned at the start stay in place.
        if (processor.padOutputFrames() == length) {
            for (int pad = 0; pad < pads; ++pad)
                for (int i = 0; i < length; ++i) {
                    out.padLeft[static_cast<std::size_t>(pad)][static_cast<std::size_t>(position + i)] =
                        processor.padOutputChannel(pad, 0)[i];
                    out.padRight[static_cast<std::size_t>(pad)][static_cast<std::size_t>(position + i)] =
                        processor.padOutputChannel(pad, 1)[i];
                }
        }
        position += length;
    }
    return out;
}

// Index of the first sample whose magnitude is above zero, or -1.
inline std::int64_t firstSound(const std::vector<float>& samples, std::int64_t from = 0)
{
    // Compares with exact zero, so even the faintest sample counts as sound. A start beyond the
    // end skips the loop and gives -1.
    for (std::size_t i = static_cast<std::size_t>(from); i < samples.size(); ++i)
        if (samples[i] != 0.0f)
            return static_cast<std::int64_t>(i);
    return -1;
}

// Covers from up to but not including to, and stops at the end of the samples. An empty range
// counts as silent.
inline bool silentFrom(const std::vector<float>& samples, std::int64_t from, std::int64_t to)
{
    for (std::int64_t i = from; i < to && i < static_cast<std::int64_t>(samples.size()); ++i)
        if (samples[static_cast<std::size_t>(i)] != 0.0f)
            return false;
    return true;
}

// Unlike silentFrom(), this does not clip to the vector, so to must not exceed its size. Samples
// 0.5 and -0.5 sum to 0.5 when squared, average 0.25 and give 0.5; an empty range gives 0 instead
// of dividing by zero.
inline double rms(const std::vector<float>& samples, std::int64_t from, std::int64_t to)
{
    double sum = 0.0;
    for (std::int64_t i = from; i < to; ++i)
        sum += static_cast<double>(samples[static_cast<std::size_t>(i)]) * samples[static_cast<std::size_t>(i)];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

} // namespace velmora::tests
