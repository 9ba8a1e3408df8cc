// Each stock effect on a stereo signal at 48 kHz in 256-frame blocks, in both
// sound engines. "realtime_share" is the time one block takes over the block's
// duration: the part of one core's real-time budget that one instance uses.
// Poly synth and FM keys with eight held notes are measured alike.

#include "instruments/builtin_instrument_processor.h"
#include "instruments/stock_processor.h"

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>

namespace {

constexpr double sampleRate = 48000.0;
constexpr int blockFrames = 256;

constexpr std::array<const char*, 10> kinds{"eq",      "compressor", "saturation", "delay",      "reverb",
                                            "limiter", "chorus",     "filter",     "bitcrusher", "gate"};

void setRealtimeShare(benchmark::State& state)
{
    state.counters["realtime_share"] = benchmark::Counter(
        blockFrames / sampleRate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void stockEffect(benchmark::State& state)
{
    const char* kind = kinds[static_cast<std::size_t>(state.range(0))];
    const bool studio = state.range(1) != 0;
    velmora::StockProcessor effect(kind);
    auto* character = effect.parameter("character");
    character->setValueNotifyingHost(studio ? 1.0f : 0.0f);
    effect.prepareToPlay(sampleRate, blockFrames);
    state.SetLabel(std::string(kind) + (studio ? " studio" : " classic"));

    // A full-scale stereo mix of two tones, refilled every block so that
    // nothing decays to silence (or denormals) over the run.
    juce::AudioBuffer<float> source(2, blockFrames * 64);
    for (int i = 0; i < source.getNumSamples(); ++i) {
        const double t = i / sampleRate;
        source.setSample(
            0, i,
            static_cast<float>(0.6 * std::sin(6.283185307 * 110.0 * t) + 0.3 * std::sin(6.283185307 * 1830.0 * t)));
        source.setSample(
            1, i,
            static_cast<float>(0.6 * std::sin(6.283185307 * 164.0 * t) + 0.3 * std::sin(6.283185307 * 2710.0 * t)));
    }
    juce::AudioBuffer<float> buffer(2, blockFrames);
    juce::MidiBuffer midi;
    int block = 0;
    for (auto _ : state) {
        const int offset = (block++ % 64) * blockFrames;
        buffer.copyFrom(0, 0, source, 0, offset, blockFrames);
        buffer.copyFrom(1, 0, source, 1, offset, blockFrames);
        effect.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    setRealtimeShare(state);
}

void synthChord(benchmark::State& state)
{
    const char* kind = state.range(0) == 0 ? "polysynth" : "fmkeys";
    const bool studio = state.range(1) != 0;
    velmora::BuiltinInstrumentProcessor synth(kind);
    synth.parameter("character")->setValueNotifyingHost(studio ? 1.0f : 0.0f);
    synth.prepareToPlay(sampleRate, blockFrames);
    state.SetLabel(std::string(kind) + (studio ? " studio, 8 notes" : " classic, 8 notes"));
    juce::AudioBuffer<float> buffer(2, blockFrames);
    juce::MidiBuffer chord;
    for (int i = 0; i < 8; ++i)
        chord.addEvent(juce::MidiMessage::noteOn(1, 48 + 3 * i, static_cast<juce::uint8>(100)), i);
    juce::MidiBuffer empty;
    // The keys stay down: eight voices sound at their sustain level throughout.
    synth.processBlock(buffer, chord);
    for (auto _ : state) {
        synth.processBlock(buffer, empty);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    int sounding = 0;
    for (const auto& voice : synth.voiceEngine().voices())
        sounding += voice.sounding() ? 1 : 0;
    state.counters["voices"] = sounding;
    setRealtimeShare(state);
}

} // namespace

BENCHMARK(stockEffect)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 9, 1), {0, 1}})
    ->ArgNames({"kind", "studio"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(synthChord)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"fmkeys", "studio"})->Unit(benchmark::kMicrosecond);
