// What one voice of each built-in instrument and one instance of each stock
// effect costs, as a share of one core at 48 kHz in 256-frame blocks
// ("voice_share", "effect_share": time per block over the block's duration).
// Eight voices play at once and start again every half second (after an All
// Sound Off), so that they pass through attack and decay as a song's notes do;
// the share is the eight voices' over eight, the block's fixed costs included.
// Times are this thread's CPU time, so that a busy machine's preemptions do not
// count; run under `taskset -c N`.

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/realtime/fallback_voices.h"
#include "instruments/builtin_instrument_processor.h"
#include "instruments/sampler/sampler_engine.h"
#include "instruments/sampler/sampler_from_source.h"
#include "instruments/sound_lab/sound_lab_patch.h"
#include "instruments/sound_lab/sound_lab_processor.h"
#include "instruments/stock_processor.h"
#include "storage/media/audio_asset.h"

namespace {

using namespace velmora;

// Measures the CPU time that instruments, the sampler, the fallback voices and effects need per
// block, as a fraction of the time the block lasts. Each benchmark sets up its processor and hands
// a callback to one shared helper, which runs warm-up blocks, times the rest and writes the
// counter. Instrument callbacks use the block number they receive to decide when to restart the
// notes; the effect callback ignores it and makes fresh noise. Processors and buffers outlive the
// callback, so their state carries over from block to block and from warm-up into the timed part.
constexpr double rate = 48000.0;
constexpr int blockFrames = 256;
constexpr int voices = 8;
constexpr int restartBlocks = 94; // about half a second

double threadCpuSeconds()
{
    timespec now{};
    // This clock covers the calling thread only, so work done on any other thread would not appear
    // in the shares.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The callback receives a block number counting up from 0. Everything it does is timed, including
// restarting notes, clearing buffers and making noise, so keep extra work in it small.
template <class Block>
void measure(benchmark::State& state, const char* counter, double divisor, Block&& block)
{
    for (int b = 0; b < 200; ++b) // warm up
        block(b);
    // Counting starts again at 0, so the first timed block restarts the notes, wherever the
    // warm-up left off.
    int b = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        block(b++);
        seconds += threadCpuSeconds() - start;
    }
    // The duration of the audio made: 1,000 blocks last 5.33 s. If they took 0.08 s of CPU time,
    // the share is 0.015, and a divisor of 8 gives 0.0019 per voice.
    const double budget = static_cast<double>(state.iterations()) * blockFrames / rate;
    state.counters[counter] = seconds / budget / divisor;
}

juce::MidiBuffer restartNotes(int firstNote, int spacing)
{
    juce::MidiBuffer midi;
    // Added first at sample 0, so it precedes the note-ons at the same position; after them, it
    // would silence the notes just started.
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 120, 0), 0);
    for (int v = 0; v < voices; ++v)
        midi.addEvent(juce::MidiMessage::noteOn(1, firstNote + v * spacing, static_cast<juce::uint8>(100)), 0);
    return midi;
}

// songSound: the poly synth sound of the song benchmark (bench/support/poly_synth_song.h): a saw
// and a square mixed evenly, the filter wide open, no filter envelope, LFO or sub.
void BM_BuiltinInstrumentVoice(benchmark::State& state, std::string kind, bool studio, bool songSound = false)
{
    BuiltinInstrumentProcessor processor(kind);
    auto* character = processor.parameter("character");
    character->setValueNotifyingHost(studio ? 1.0f : 0.0f);
    if (songSound)
        for (const auto& [id, value] :
             {std::pair{"wave1", 1.0f}, std::pair{"wave2", 2.0f}, std::pair{"oscMix", 0.5f}, std::pair{"sub", 0.0f},
              std::pair{"cutoff", 20000.0f}, std::pair{"filterEnv", 0.0f}, std::pair{"lfoDepth", 0.0f}}) {
            // The table holds values in each parameter's own units, while setValueNotifyingHost
            // takes 0 to 1, hence the conversion.
            auto* parameter = processor.parameter(id);
            parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
        }
    processor.prepareToPlay(rate, blockFrames);
    juce::AudioBuffer<float> buffer(2, blockFrames);
    const bool drums = kind == "drumsynth";
    // Drums get the adjacent notes 36 to 43; the other kinds get 48, 53 and so on up to 83.
    const juce::MidiBuffer restart = restartNotes(drums ? 36 : 48, drums ? 1 : 5);
    juce::MidiBuffer none;
    measure(state, "voice_share", voices, [&](int b) {
        // processBlock takes a buffer it may change, so it gets a copy and the restart events stay
        // intact for the next round.
        juce::MidiBuffer midi = b % restartBlocks == 0 ? restart : none;
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    });
}
// The second argument becomes the part of the benchmark's name after the slash, so it must differ
// between captures; the rest are passed to the function.
BENCHMARK_CAPTURE(BM_BuiltinInstrumentVoice, polysynth_studio, "polysynth", true);
BENCHMARK_CAPTURE(BM_BuiltinInstrumentVoice, polysynth_studio_song_sound, "polysynth", true, true);
BENCHMARK_CAPTURE(BM_BuiltinInstrumentVoice, polysynth_classic, "polysynth", false);
BENCHMARK_CAPTURE(BM_BuiltinInstrumentVoice, fmkeys_studio, "fmkeys", true);
BENCHMARK_CAPTURE(BM_BuiltinInstrumentVoice, fmkeys_classic, "fmkeys", false);
BENCHMARK_CAPTURE(BM_BuiltinInstrumentVoice, drumsynth_studio, "drumsynth", true);
BENCHMARK_CAPTURE(BM_BuiltinInstrumentVoice, drumsynth_classic, "drumsynth", false);

void BM_SoundLabVoice(benchmark::State& state, int preset)
{
    AISynthProcessor processor;
    processor.applyPatch(makeSoundLabFactoryPatch(preset));
    processor.prepareToPlay(rate, blockFrames);
    juce::AudioBuffer<float> buffer(2, blockFrames);
    // Presets 0 and 1 get adjacent notes, 36 to 43; higher presets get notes five semitones apart,
    // 36 to 71.
    const juce::MidiBuffer restart = restartNotes(36, preset < 2 ? 1 : 5);
    juce::MidiBuffer none;
    measure(state, "voice_share", voices, [&](int b) {
        juce::MidiBuffer midi = b % restartBlocks == 0 ? restart : none;
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    });
}
BENCHMARK_CAPTURE(BM_SoundLabVoice, drums, 0);
BENCHMARK_CAPTURE(BM_SoundLabVoice, bass, 4);
BENCHMARK_CAPTURE(BM_SoundLabVoice, synth, 6);

void BM_SamplerVoice(benchmark::State& state)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = asset->name = "tone";
    // Differs from the 48 kHz the engine is made for, so source and output rates do not match. The
    // 261.6 Hz tone is middle C, MIDI note 60, the number passed with the asset below.
    asset->sampleRate = 44100;
    asset->channels = 1;
    asset->pcmFloat.resize(44100 * 2);
    for (std::size_t i = 0; i < asset->pcmFloat.size(); ++i)
        asset->pcmFloat[i] =
            static_cast<float>(0.5 * std::sin(6.283185307179586 * 261.6 * static_cast<double>(i) / 44100.0));
    auto engine = makeSamplerEngine(makeSamplerFromSource(asset, 60), rate);
    std::vector<float> left(blockFrames), right(blockFrames);
    measure(state, "voice_share", voices, [&](int b) {
        if (b % restartBlocks == 0) {
            SamplerEngine::allSoundOff(engine);
            for (int v = 0; v < voices; ++v)
                SamplerEngine::noteOn(engine, 48 + v * 5, 100, 1);
        }
        // The vectors still hold the previous block, so they are zeroed to give each render a
        // silent start.
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        SamplerEngine::renderMix(engine, left.data(), right.data(), blockFrames);
        benchmark::DoNotOptimize(left.data());
    });
}
BENCHMARK(BM_SamplerVoice);

void BM_FallbackVoice(benchmark::State& state)
{
    FallbackVoiceBank bank;
    bank.sampleRate = rate;
    bank.role = 5;
    resetFallbackVoices(bank);
    std::vector<float> mono(blockFrames);
    measure(state, "voice_share", voices, [&](int b) {
        // The number b + v keeps rising within a run: 0 to 7 at block 0, then 94 to 101 at block
        // 94.
        if (b % restartBlocks == 0) {
            fallbackVoicesAllSoundOff(bank);
            for (int v = 0; v < voices; ++v)
                fallbackVoiceNoteOn(bank, 48 + v * 5, 100, static_cast<std::uint32_t>(b + v), v);
        }
        // The bank returns one mono sample per call, so this loop makes up the block.
        for (int i = 0; i < blockFrames; ++i)
            mono[static_cast<std::size_t>(i)] = renderFallbackVoices(bank);
        benchmark::DoNotOptimize(mono.data());
    });
}
BENCHMARK(BM_FallbackVoice);

void BM_StockEffect(benchmark::State& state, std::string kind, bool studio)
{
    StockProcessor processor(kind);
    auto* character = processor.parameter("character");
    character->setValueNotifyingHost(studio ? 1.0f : 0.0f);
    processor.prepareToPlay(rate, blockFrames);
    juce::AudioBuffer<float> buffer(2, blockFrames);
    juce::MidiBuffer midi;
    // Kept outside the callback so the noise continues across blocks instead of repeating; the
    // fixed start gives every kind and character the same input.
    std::uint32_t noise = 1;
    measure(state, "effect_share", 1.0, [&](int) {
        // The effect writes its output into this buffer, so without a refill it would process its
        // own result again.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockFrames; ++i) {
                // Unsigned arithmetic wraps at 32 bits by definition. The top 24 bits, which a
                // float holds exactly, are scaled to -0.5 up to but not including 0.5: the first
                // state, 1,015,568,748, gives 3,967,065 after the shift and a sample of about
                // -0.264.
                noise = noise * 1664525u + 1013904223u;
                buffer.setSample(c, i, static_cast<float>(noise >> 8) / 16777216.0f - 0.5f);
            }
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    });
}
// Registers two runs per kind: eq gives eq_studio and eq_classic, both with the string "eq". The
// name is pasted into an identifier, so it must be a valid one. The last line has no semicolon
// because the caller supplies it.
#define STOCK_EFFECT(kind)                                                                                             \
    BENCHMARK_CAPTURE(BM_StockEffect, kind##_studio, #kind, true);                                                     \
    BENCHMARK_CAPTURE(BM_StockEffect, kind##_classic, #kind, false)
STOCK_EFFECT(eq);
STOCK_EFFECT(compressor);
STOCK_EFFECT(saturation);
STOCK_EFFECT(delay);
STOCK_EFFECT(reverb);
STOCK_EFFECT(limiter);
STOCK_EFFECT(chorus);
STOCK_EFFECT(filter);
STOCK_EFFECT(bitcrusher);
STOCK_EFFECT(gate);

} // namespace
