// The drum kit with all 64 voices sounding (48 on channel 1, 16 on channel 16),
// at 48 kHz in 256-frame blocks, in both sound engines. "realtime_share" is the
// time one block takes over the block's duration: the part of one core's
// real-time budget that the instrument uses.

#include "instruments/builtin_instrument_processor.h"

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

namespace {

constexpr double sampleRate = 48000.0;
constexpr int blockFrames = 256;

void drumKitFullPolyphony(benchmark::State& state)
{
    velmora::BuiltinInstrumentProcessor drums("drumsynth");
    const bool studio = state.range(0) != 0;
    auto& parameters = drums.floatParameters();
    for (int pad = 0; pad < 16; ++pad) {
        // Long decays and no chokes, so that every voice keeps sounding.
        auto* decay = parameters[static_cast<std::size_t>(pad * 10 + 2)];
        decay->setValueNotifyingHost(decay->convertTo0to1(4.0f));
        parameters[static_cast<std::size_t>(pad * 10 + 9)]->setValueNotifyingHost(0.0f);
    }
    parameters[161]->setValueNotifyingHost(studio ? 1.0f : 0.0f);
    drums.prepareToPlay(sampleRate, blockFrames);

    juce::AudioBuffer<float> buffer(2, blockFrames);
    juce::MidiBuffer fill;
    for (int i = 0; i < 64; ++i)
        fill.addEvent(juce::MidiMessage::noteOn(i < 48 ? 1 : 16, 36 + i % 16, static_cast<juce::uint8>(100)), i);
    const juce::MidiBuffer none;
    juce::MidiBuffer empty;

    int block = 0;
    for (auto _ : state) {
        // Every 2 s the 64 voices start again (the oldest are taken over), so
        // that all of them sound throughout.
        if (block++ % 375 == 0)
            drums.processBlock(buffer, fill);
        else
            drums.processBlock(buffer, empty);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    int sounding = 0;
    for (const auto& voice : drums.voiceEngine().voices())
        sounding += voice.sounding() ? 1 : 0;
    state.counters["voices"] = sounding;
    state.counters["realtime_share"] = benchmark::Counter(
        blockFrames / sampleRate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(drumKitFullPolyphony)->Arg(0)->Arg(1)->ArgNames({"studio"})->Unit(benchmark::kMicrosecond);
