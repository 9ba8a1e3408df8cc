// The Sound Lab with 16 voices sounding at 48 kHz in 256-frame blocks: the drum
// kit (all sixteen pads, long decays) and the polyphonic synth (sixteen held
// notes). "realtime_share" is the time one block takes over the block's duration:
// the part of one core's real-time budget that the instrument uses.

#include "instruments/sound_lab/sound_lab_engine.h"
#include "instruments/sound_lab/sound_lab_processor.h"

#include <benchmark/benchmark.h>

namespace {

constexpr double sampleRate = 48000.0;
constexpr int blockFrames = 256;

void soundLabSixteenVoices(benchmark::State& state)
{
    const bool drums = state.range(0) == 0;
    velmora::AISynthProcessor processor;
    processor.applyPatch(velmora::makeSoundLabFactoryPatch(drums ? 0 : 6));
    if (drums)
        for (int pad = 0; pad < 16; ++pad) {
            auto* decay = processor.parameterAt(27 + 13 * pad + 3);
            decay->setValueNotifyingHost(decay->convertTo0to1(decay->getNormalisableRange().end));
            processor.parameterAt(27 + 13 * pad + 10)->setValueNotifyingHost(0.0f); // no chokes
        }
    else
        processor.parameterAt(22)->setValueNotifyingHost(0.0f); // polyphonic
    processor.prepareToPlay(sampleRate, blockFrames);

    juce::AudioBuffer<float> buffer(2, blockFrames);
    juce::MidiBuffer fill;
    fill.addEvent(juce::MidiMessage::allSoundOff(1), 0); // the previous sixteen stop first
    for (int i = 0; i < 16; ++i)
        fill.addEvent(juce::MidiMessage::noteOn(1, (drums ? 36 : 48) + i, static_cast<juce::uint8>(100)), i);
    juce::MidiBuffer empty;
    int block = 0;
    for (auto _ : state) {
        // Every second the sixteen notes start afresh, so that exactly sixteen sound throughout.
        processor.processBlock(buffer, block++ % 187 == 0 ? fill : empty);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    int sounding = 0;
    for (int i = 0; i < velmora::SoundLabEngine::voiceCount; ++i)
        sounding += processor.engine().voice(i).note != -1 ? 1 : 0;
    state.counters["voices"] = sounding;
    state.counters["realtime_share"] = benchmark::Counter(
        blockFrames / sampleRate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(soundLabSixteenVoices)->Arg(0)->Arg(1)->ArgNames({"synth"})->Unit(benchmark::kMicrosecond);
