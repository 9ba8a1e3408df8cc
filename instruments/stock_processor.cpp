/*
 * Runs one built-in stereo effect as a JUCE processor. The parameters are JUCE objects whose
 * values are copied into a plain array once per block; that array goes to the engine with the
 * host's tempo and position, and the engine works on the buffer in place. The kind given at
 * construction fixes the parameter list, the analyser tap, the reported tail and the accepted
 * buses. prepareToPlay has to come before processing, as it hands the engine its sample rate and
 * the host its latency.
 */
#include "instruments/stock_processor.h"

#include "instruments/presets/builtin_state.h"
#include "instruments/editor/studio_editor.h"

#include <cmath>
#include <stdexcept>

namespace velmora {
namespace {

// Called from the constructor's initialiser list, so an unrecognised text throws before a
// processor of that kind can exist.
EffectKind requireKind(const std::string& kind)
{
    if (const auto known = effectKindFromText(kind))
        return *known;
    throw std::invalid_argument("Unknown Velmora effect.");
}

} // namespace

// The base class is initialised before the members, so it reads kind before the text is moved into
// kindText. effect is then looked up from kindText and engine is built from effect, so those
// members must stay declared in that order.
StockProcessor::StockProcessor(std::string kind)
    : BuiltinProcessorBase(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withInput("Sidechain", juce::AudioChannelSet::stereo(), false)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true),
                           {"velmora.stock." + juce::String(kind), juce::String(kind), "2.0", false, "Default"}),
      kindText(std::move(kind)),
      effect(requireKind(kindText)),
      engine(effect)
{
    if (effect == EffectKind::eq)
        tap = std::make_unique<EqAnalyzerTap>();
    legacyCount = effectLegacyParameterCount(effect);
    // The order of the specs fixes each parameter's index, and gatherValues and eqResponseDb both
    // go by index. Interval 0 and skew 1 make every range continuous and linear.
    for (const auto& spec : effectParameterSpecs(effect))
        addFloatParameter(spec.id, spec.name, juce::NormalisableRange<float>(spec.minimum, spec.maximum, 0.0f, 1.0f),
                          spec.defaultValue);
}

StockProcessor::~StockProcessor() = default;

const juce::String StockProcessor::getName() const
{
    return juce::String("Velmora ") + effectDisplayName(effect);
}

void StockProcessor::gatherValues() noexcept
{
    // Stops at the shorter of the two lists: blockValues has to grow before an effect can use more
    // than sixteen parameters.
    for (std::size_t i = 0; i < parameters.size() && i < blockValues.size(); ++i)
        blockValues[i] = parameters[i]->get();
}

void StockProcessor::prepareToPlay(double sampleRate, int)
{
    gatherValues();
    engine.prepare(sampleRate,
                   std::span<const float>(blockValues.data(), std::min(parameters.size(), blockValues.size())));
    // Asked only after prepare, when the engine knows the rate and the current values.
    setLatencySamples(engine.latencySamples());
}

void StockProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals; // decaying tails stay off the slow path
    const int frames = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    float* const* data = buffer.getArrayOfWritePointers();
    // Decided once per block, so an editor that attaches halfway through cannot cause an output
    // capture without its input. The input is captured first because the engine overwrites the
    // same buffer.
    const bool tapping = tap != nullptr && tap->attached.load(std::memory_order_acquire) > 0;
    if (tapping)
        tap->capture(tap->input, data, channels, frames);

    gatherValues();
    // A flag is set only beside a value the host really gave, and tempo and position are
    // independent: a host may report one without the other.
    EffectBlockTiming timing;
    if (auto* head = getPlayHead()) {
        if (const auto position = head->getPosition()) {
            if (const auto bpm = position->getBpm()) {
                timing.bpm = *bpm;
                timing.hasTempo = true;
            }
            if (const auto ppq = position->getPpqPosition()) {
                timing.quarterNotes = *ppq;
                timing.hasPosition = true;
            }
        }
    }
    const auto* sidechain = getBus(true, 1);
    const bool sidechainEnabled = sidechain != nullptr && sidechain->isEnabled();
    engine.process(data, channels, frames,
                   std::span<const float>(blockValues.data(), std::min(parameters.size(), blockValues.size())), timing,
                   sidechainEnabled);

    if (tapping) {
        tap->capture(tap->output, data, channels, frames);
        tap->publish(frames);
    }
}

double StockProcessor::getTailLengthSeconds() const
{
    switch (effect) {
    case EffectKind::reverb:
    case EffectKind::delay:
        return 10.0;
    case EffectKind::chorus:
        return 0.05;
    default:
        return 0.0;
    }
}

void StockProcessor::reset()
{
    engine.reset();
}

// The callbacks capture this, so the editor must not outlive the processor. Reading the gain
// reduction also resets it, so a second reader would take peaks away from the editor's meter.
juce::AudioProcessorEditor* StockProcessor::createEditor()
{
    std::function<float()> gainReduction;
    if (effect == EffectKind::compressor || effect == EffectKind::limiter)
        gainReduction = [this] { return takeGainReductionPeak(); };
    auto* editor = new StudioEditor(*this, kindText, nullptr, std::move(gainReduction));
    if (effect == EffectKind::eq)
        editor->attachEqDisplay(
            tap.get(), [this](double frequency) { return eqResponseDb(frequency); },
            [this] { return currentSampleRate(); });
    return editor;
}

void StockProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    writeBuiltinState(kindText, parameters, destination, &loadedValues);
}

void StockProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // A negative size counts as empty; cast directly, it would become a huge unsigned length.
    readBuiltinState(kindText, parameters, data, sizeInBytes < 0 ? 0 : static_cast<std::size_t>(sizeInBytes), true,
                     &loadedValues);
}

bool StockProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mainOutput =
        layouts.outputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.outputBuses.getReference(0);
    const auto mainInput = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.inputBuses.getReference(0);
    if (mainOutput != stereo || mainInput != stereo)
        return false;
    // A disabled sidechain has size 0 and passes for every kind. An enabled one passes only on the
    // compressor, and only in stereo.
    if (layouts.inputBuses.size() > 1 && layouts.inputBuses.getReference(1).size() > 0)
        return effect == EffectKind::compressor && layouts.inputBuses.getReference(1) == stereo;
    return true;
}

double StockProcessor::eqResponseDb(double frequency) const
{
    using namespace effect_parameter::eq;
    const double fs = engine.sampleRate();
    // The negated comparison turns away NaN as well as zero and negative frequencies.
    if (effect != EffectKind::eq || !(frequency > 0.0) || frequency >= fs / 2.0)
        return 0.0;
    const auto value = [this](int index) {
        return static_cast<double>(parameters[static_cast<std::size_t>(index)]->get());
    };
    // The three bands are in series, so their magnitudes multiply. The limits keep each corner
    // below half the rate: at 48,000 Hz the high shelf sits at 7,000 Hz, at 16,000 Hz it moves
    // down to 6,400 Hz.
    const double magnitude =
        biquadMagnitude(makeShelfCoefficients(std::min(0.3 * fs, 120.0), value(low), fs, false), frequency, fs)
        * biquadMagnitude(
            makePeakCoefficients(std::min(0.4 * fs, value(effect_parameter::eq::frequency)), value(mid), fs), frequency,
            fs)
        * biquadMagnitude(makeShelfCoefficients(std::min(0.4 * fs, 7000.0), value(high), fs, true), frequency, fs);
    // The floor keeps the logarithm away from zero and bounds the result at -180 dB.
    return 20.0 * std::log10(std::max(magnitude, 1e-9));
}

} // namespace velmora
