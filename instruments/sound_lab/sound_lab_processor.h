#pragma once

// The built-in Sound Lab instrument: a sixteen-pad drum kit or a melodic voice
// (808, Bass, Synth), chosen by its "mode" parameter, with one float parameter per
// row of the Sound Lab table. Patches are applied whole on the message thread; the
// audio thread takes a consistent snapshot of them at each block.

#include "instruments/builtin_processor_base.h"
#include "instruments/drum_pad_output_source.h"
#include "instruments/sound_lab/sound_lab_patch.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace velmora {

class SoundLabEngine;

class AISynthProcessor : public BuiltinProcessorBase, public DrumPadOutputSource {
public:
    AISynthProcessor();
    ~AISynthProcessor() override;

    const juce::String getName() const override { return "Velmora Sound Lab"; }
    // Throws std::invalid_argument "Invalid Sound Lab audio settings." for a rate
    // outside 8-192 kHz or a block size outside 1-1,048,576.
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    using BuiltinProcessorBase::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override { return 8.0; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    // Back to the prepared voices and controllers; also on the audio thread between
    // blocks; allocates nothing.
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    // The state blob: magic, version, seed, name, then every parameter by id.
    void getStateInformation(juce::MemoryBlock& destination) override;
    // Reads a state blob and applies it; throws std::invalid_argument with the
    // reason, changing nothing.
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    int padOutputCount() const override;
    int padOutputNote(int pad) const override;
    const float* padOutputChannel(int pad, int channel) const override;
    int padOutputFrames() const override;
    void setPadOutputsConnected(bool connected) override;

    // Validates and applies a whole patch; throws std::invalid_argument on refusal,
    // before any parameter changes.
    void applyPatch(const SoundLabPatch& patch);
    SoundLabPatch currentPatch() const;
    // Starts or stops an audition note at the next block; notes outside 0-127 are ignored.
    void setAudition(int note, bool on);
    bool padOutputsConnected() const;
    int lastPlayedNote() const;

    juce::AudioParameterFloat* parameterAt(std::size_t position) const;
    SoundLabEngine& engine() { return *soundEngine; }

private:
    std::unique_ptr<SoundLabEngine> soundEngine;
    std::string soundName = "Midnight Sub";
};

// Encodes a patch as the Sound Lab state blob (also the preset file's contents).
juce::MemoryBlock writeSoundLabStateBlob(const SoundLabPatch& patch);
// Decodes and validates a state blob; throws std::invalid_argument with the reason.
SoundLabPatch readSoundLabStateBlob(const void* data, std::size_t size);

} // namespace velmora
