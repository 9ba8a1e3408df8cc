// Every built-in instrument and effect, after reset(), plays the same material
// exactly as it did fresh from prepareToPlay, whatever it played in between, and
// reset() allocates nothing. The arrangement engine resets them on the audio
// thread whenever the playhead jumps, so that a second Play from the start sounds
// like the first one and like the offline render.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "instruments/builtin_instrument_processor.h"
#include "instruments/sound_lab/sound_lab_processor.h"
#include "instruments/stock_processor.h"
#include "tests/support/allocation_counter.h"

namespace velmora {
namespace {

constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int frames = 188 * block; // a second: the notes or the signal, then their tails

struct Output {
    std::vector<float> left, right;
};

// The notes an instrument plays: drum pads and pitches in one range, with a sustain
// pedal and overlapping voices, all within the first half second.
juce::MidiBuffer notes()
{
    juce::MidiBuffer midi;
    const int pitches[] = {36, 42, 38, 46, 48, 43, 40, 45};
    for (int i = 0; i < 8; ++i) {
        const int at = i * 2400;
        midi.addEvent(juce::MidiMessage::noteOn(1, pitches[i], static_cast<juce::uint8>(70 + 7 * i)), at);
        midi.addEvent(juce::MidiMessage::noteOff(1, pitches[i]), at + 4000);
    }
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 6000);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 0), 20000);
    return midi;
}

// What an effect hears: a chirp with a little noise-like harmonic content for a
// quarter of a second, then silence for its tail.
std::vector<float> signal(int channel)
{
    std::vector<float> samples(static_cast<std::size_t>(frames), 0.0f);
    for (int i = 0; i < frames / 4; ++i) {
        const double t = i / rate;
        const double phase = 2.0 * juce::MathConstants<double>::pi * (110.0 + 900.0 * t) * t;
        samples[static_cast<std::size_t>(i)] =
            static_cast<float>(0.5 * std::sin(phase * (channel + 1)) + 0.2 * std::sin(phase * 7.3));
    }
    return samples;
}

Output play(juce::AudioProcessor& processor, const juce::MidiBuffer& events)
{
    const std::vector<float> inLeft = signal(0), inRight = signal(1);
    Output out{std::vector<float>(static_cast<std::size_t>(frames)),
               std::vector<float>(static_cast<std::size_t>(frames))};
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < frames; start += block) {
        buffer.copyFrom(0, 0, inLeft.data() + start, block);
        buffer.copyFrom(1, 0, inRight.data() + start, block);
        midi.clear();
        midi.addEvents(events, start, block, -start);
        processor.processBlock(buffer, midi);
        std::copy_n(buffer.getReadPointer(0), block, out.left.data() + start);
        std::copy_n(buffer.getReadPointer(1), block, out.right.data() + start);
    }
    return out;
}

void setPlain(juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::AudioParameterFloat*>(parameter); ranged && ranged->paramID == id)
            ranged->setValueNotifyingHost(ranged->convertTo0to1(value));
}

struct Case {
    std::string name;
    std::function<std::unique_ptr<juce::AudioPluginInstance>()> make;
};

std::vector<Case> cases()
{
    std::vector<Case> list;
    for (const float character : {0.0f, 1.0f}) {
        const std::string engine = character > 0.5f ? " (studio)" : " (classic)";
        for (const char* kind : {"drumsynth", "polysynth", "fmkeys"})
            list.push_back({kind + engine, [kind, character] {
                                auto instrument = std::make_unique<BuiltinInstrumentProcessor>(kind);
                                setPlain(*instrument, "character", character);
                                // Audible modulation: the poly synth's LFO and noise.
                                setPlain(*instrument, "lfoDepth", 0.6f);
                                setPlain(*instrument, "noise", 0.3f);
                                return instrument;
                            }});
        for (const char* kind :
             {"eq", "compressor", "saturation", "delay", "reverb", "limiter", "chorus", "filter", "bitcrusher", "gate"})
            list.push_back({kind + engine, [kind, character] {
                                auto effect = std::make_unique<StockProcessor>(kind);
                                setPlain(*effect, "character", character);
                                setPlain(*effect, "mix", 1.0f);
                                return effect;
                            }});
    }
    list.push_back({"Sound Lab", [] { return std::make_unique<AISynthProcessor>(); }});
    return list;
}

TEST(BuiltinReset, EveryProcessorPlaysAfterAResetAsItDidFresh)
{
    const juce::MidiBuffer events = notes();
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto processor = c.make();
        processor->setRateAndBufferSizeDetails(rate, block);
        processor->prepareToPlay(rate, block);
        const Output fresh = play(*processor, events);
        ASSERT_GT(juce::FloatVectorOperations::findMaximum(fresh.left.data(), frames)
                      - juce::FloatVectorOperations::findMinimum(fresh.left.data(), frames),
                  1e-3f);

        // Half of it again, stopped with voices, tails and modulation running.
        juce::MidiBuffer firstHalf;
        firstHalf.addEvents(events, 0, frames / 2, 0);
        play(*processor, firstHalf);
        std::size_t allocations = 0;
        {
            test::AllocationCounter counter;
            processor->reset();
            allocations = counter.count();
        }
        EXPECT_EQ(allocations, 0u);
        const Output again = play(*processor, events);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < fresh.left.size(); ++i)
            differing += fresh.left[i] != again.left[i] || fresh.right[i] != again.right[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u);
    }
}

} // namespace
} // namespace velmora
