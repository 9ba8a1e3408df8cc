#pragma once

// The program's own instrument in three kinds: the sixteen-pad drum synth
// "drumsynth", the poly synth "polysynth" and the FM keys "fmkeys". The
// arrangement engine runs it like a hosted plug-in: it prepares it, feeds it
// MIDI, reads its stereo output (and the drum kit's pad outputs), saves its
// state blob and opens its editor.
//
// Construction, state, presets and setPadOutputsConnected run on the message
// thread (or the worker that builds an offline engine); processBlock and the
// pad-output getters on the audio thread that owns the processor.

#include "instruments/builtin_processor_base.h"
#include "instruments/presets/builtin_state.h"
#include "instruments/drum_pad_output_source.h"
#include "instruments/voices/instrument_parameters.h"
#include "instruments/voices/instrument_voice_engine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace velmora {

class BuiltinInstrumentProcessor : public BuiltinProcessorBase, public DrumPadOutputSource {
public:
    // Throws std::invalid_argument "Unknown Velmora instrument." for any kind
    // other than "drumsynth", "polysynth" and "fmkeys" (exact bytes).
    explicit BuiltinInstrumentProcessor(std::string kind);
    ~BuiltinInstrumentProcessor() override;

    const std::string& kind() const noexcept { return kindText; }
    InstrumentKind instrumentKind() const noexcept { return instrument; }
    // floatParameters(), parameter(id): see BuiltinProcessorBase; legacyParameterCount()
    // is the index of "character".

    // The studio editor's pad audition requests (MIDI note, key down); empty
    // unless the host installs one.
    std::function<void(int, bool)> auditionHandler;

    // The voice engine, read-only, for the editor's meters and the tests.
    const InstrumentVoiceEngine& voiceEngine() const noexcept { return engine; }

    // juce::AudioProcessor
    const juce::String getName() const override;
    // Throws std::invalid_argument "Invalid instrument sample rate." for a rate
    // that is not finite or outside 8,000-192,000 Hz.
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // Audio thread; allocates nothing.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using BuiltinProcessorBase::processBlock;
    double getTailLengthSeconds() const override;
    // Back to the prepared state (voices, noise seeds, LFO phase, smoothers); also on
    // the audio thread between blocks; allocates nothing.
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    void getStateInformation(juce::MemoryBlock& destination) override;
    // Refusals propagate as std::invalid_argument; nothing changes then.
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // DrumPadOutputSource
    int padOutputCount() const override;
    int padOutputNote(int pad) const override;
    const float* padOutputChannel(int pad, int channel) const override;
    int padOutputFrames() const override;
    void setPadOutputsConnected(bool connected) override;

private:
    std::string kindText;
    InstrumentKind instrument;
    LoadedStateValues loadedValues;
    InstrumentVoiceEngine engine;
    std::array<float, ParameterSmoother::maximumParameters> blockValues{}; // audio thread scratch

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BuiltinInstrumentProcessor)
};

// The note of a drum pad (36 + pad for pads 0-15), -1 for any other index.
// Shared by every drum-capable instrument.
int drumPadOutputNote(int pad) noexcept;

} // namespace velmora
