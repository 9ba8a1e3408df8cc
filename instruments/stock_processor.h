#pragma once

// The program's own insert effect in ten kinds ("eq", "compressor",
// "saturation", "delay", "reverb", "limiter", "chorus", "filter", "bitcrusher",
// "gate"). The arrangement engine runs it in insert and master slots exactly as
// it runs hosted plug-ins. Buses: "Input" (stereo, on), "Sidechain" (stereo,
// off; only the compressor accepts it), "Output" (stereo, on).
//
// Construction, state and parameter changes from the editor run on the message
// thread (or the worker that builds an offline engine); processBlock on the
// audio thread that owns the processor.

#include "instruments/builtin_processor_base.h"
#include "instruments/presets/builtin_state.h"
#include "instruments/effects/eq_analyzer_tap.h"
#include "instruments/effects/stock_effect_engine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class StockProcessor : public BuiltinProcessorBase {
public:
    // Throws std::invalid_argument "Unknown Velmora effect." for any other kind
    // (exact bytes: "Eq" is refused).
    explicit StockProcessor(std::string kind);
    ~StockProcessor() override;

    const std::string& kind() const noexcept { return kindText; }
    EffectKind effectKind() const noexcept { return effect; }

    // The EQ's magnitude response in dB at a frequency, from the parameters'
    // current values at the processor's sample rate; 0 for other kinds and for
    // frequencies at or outside 0 and half the rate.
    double eqResponseDb(double frequency) const;
    // The EQ's analyser tap; null for other kinds.
    EqAnalyzerTap* analyzerTap() noexcept { return tap.get(); }
    double currentSampleRate() const noexcept { return engine.sampleRate(); }
    // The largest gain reduction (dB) since the last call, then 0 (compressor, limiter).
    float takeGainReductionPeak() noexcept { return engine.takeGainReductionPeak(); }
    const StockEffectEngine& effectEngine() const noexcept { return engine; }
    // Before prepareToPlay: the slowest tempo the host will play at (StockEffectEngine::setSlowestTempo).
    void setSlowestTempo(double bpm) noexcept { engine.setSlowestTempo(bpm); }

    // juce::AudioProcessor
    const juce::String getName() const override;
    // Throws std::invalid_argument "Invalid effect sample rate." for a rate that
    // is not finite or outside 8,000-192,000 Hz.
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // An effect keeps its state (delay lines, reverb tails) when the host releases it.
    void releaseResources() override {}
    // Audio thread; allocates nothing.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using BuiltinProcessorBase::processBlock;
    double getTailLengthSeconds() const override;
    // Back to the prepared state (delay lines and reverb empty, smoothers settled);
    // also on the audio thread between blocks; allocates nothing.
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    void getStateInformation(juce::MemoryBlock& destination) override;
    // Refusals propagate as std::invalid_argument; nothing changes then.
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

private:
    void gatherValues() noexcept;

    std::string kindText;
    EffectKind effect;
    LoadedStateValues loadedValues;
    StockEffectEngine engine;
    std::unique_ptr<EqAnalyzerTap> tap;
    std::array<float, 16> blockValues{}; // audio thread scratch

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StockProcessor)
};

} // namespace velmora
