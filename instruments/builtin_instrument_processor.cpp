/*
 * Joins the host-visible parameter list, the voice engine and the state blob into one playable
 * instrument. The constructor settles the kind and adds that kind's parameters. On each block
 * processBlock copies their current values into a plain array and hands it to the engine with the
 * MIDI, and the drum-pad getters read from that same engine. prepareToPlay has to run before any
 * audio, since it gives the engine its sample rate and block size.
 */
#include "instruments/builtin_instrument_processor.h"

#include "instruments/presets/builtin_state.h"
#include "instruments/editor/studio_editor.h"

#include <stdexcept>

namespace velmora {
namespace {

InstrumentKind requireKind(const std::string& kind)
{
    if (const auto known = instrumentKindFromText(kind))
        return *known;
    throw std::invalid_argument("Unknown Velmora instrument.");
}

} // namespace

int drumPadOutputNote(int pad) noexcept
{
    return pad >= 0 && pad < drumPadCount ? drumFirstNote + pad : -1;
}

// The base is built first and copies the kind, so kindText can take the string by move afterwards.
// Members initialise in declaration order, which is why kindText must stay declared ahead of
// instrument, and instrument ahead of engine.
BuiltinInstrumentProcessor::BuiltinInstrumentProcessor(std::string kind)
    : BuiltinProcessorBase(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true),
                           {"velmora.instrument." + juce::String(kind), juce::String(kind), "2.0", true, "Default"}),
      kindText(std::move(kind)),
      instrument(requireKind(kindText)),
      engine(instrument)
{
    legacyCount = instrumentLegacyParameterCount(instrument);
    // The spec order is a contract: parameter i becomes blockValues[i] in processBlock, and the
    // engine gets the values by position, without ids.
    for (const auto& spec : instrumentParameterSpecs(instrument))
        addFloatParameter(spec.id, spec.name,
                          juce::NormalisableRange<float>(spec.minimum, spec.maximum, spec.step, 1.0f),
                          spec.defaultValue);
    reset();
}

BuiltinInstrumentProcessor::~BuiltinInstrumentProcessor() = default;

const juce::String BuiltinInstrumentProcessor::getName() const
{
    switch (instrument) {
    case InstrumentKind::polySynth:
        return "Velmora Poly Synth";
    case InstrumentKind::fmKeys:
        return "Velmora FM Keys";
    case InstrumentKind::drumSynth:
        break;
    }
    return "Velmora Drum Synth";
}

void BuiltinInstrumentProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine.prepare(sampleRate, maximumExpectedSamplesPerBlock);
    setLatencySamples(0);
}

void BuiltinInstrumentProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals; // decaying filters and envelopes stay off the slow path
    // Taking the smaller size keeps the copy inside the fixed array, and the span tells the engine
    // how many values were filled. A parameter changed after this copy is heard from the next
    // block.
    const std::size_t count = std::min(parameters.size(), blockValues.size());
    for (std::size_t i = 0; i < count; ++i)
        blockValues[i] = parameters[i]->get();
    engine.process(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(), midi,
                   std::span<const float>(blockValues.data(), count));
}

double BuiltinInstrumentProcessor::getTailLengthSeconds() const
{
    return instrument == InstrumentKind::drumSynth ? 8.0 : 6.0;
}

void BuiltinInstrumentProcessor::reset()
{
    engine.reset();
}

juce::AudioProcessorEditor* BuiltinInstrumentProcessor::createEditor()
{
    // Pads audition only through the hook a host installs; without one they stay silent.
    auto forward = [this](int note, bool down) {
        // Tested at each request, so a handler installed after the editor opens still works. The
        // lambda captures this, so the editor must be gone before the processor is.
        if (auditionHandler)
            auditionHandler(note, down);
    };
    return new StudioEditor(*this, kindText, std::move(forward), nullptr);
}

void BuiltinInstrumentProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    writeBuiltinState(kindText, parameters, destination, &loadedValues);
}

void BuiltinInstrumentProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // A negative size would become a huge unsigned one, so it is passed on as zero. The false
    // keeps out first-generation blobs.
    readBuiltinState(kindText, parameters, data, sizeInBytes < 0 ? 0 : static_cast<std::size_t>(sizeInBytes), false,
                     &loadedValues);
}

bool BuiltinInstrumentProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return isStereoInstrumentLayout(layouts);
}

int BuiltinInstrumentProcessor::padOutputCount() const
{
    return instrument == InstrumentKind::drumSynth ? drumPadCount : 0;
}

int BuiltinInstrumentProcessor::padOutputNote(int pad) const
{
    return drumPadOutputNote(pad);
}

const float* BuiltinInstrumentProcessor::padOutputChannel(int pad, int channel) const
{
    return engine.padOutputChannel(pad, channel);
}

int BuiltinInstrumentProcessor::padOutputFrames() const
{
    return engine.padOutputFrames();
}

void BuiltinInstrumentProcessor::setPadOutputsConnected(bool connected)
{
    engine.setPadOutputsConnected(connected);
}

} // namespace velmora
