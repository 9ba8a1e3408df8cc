/*
 * Checks the stock effects from the outside: parameters, buses, description, saved state, the
 * analyzer tap and processing without allocation. The first group of tests builds a StockProcessor
 * directly, or through makeEffect where a prepared one is needed. The second group starts from a
 * PluginState, passes it through parseBuiltinIdentity and uses asEffect to reach the effect behind
 * the returned pointer. Parameter order matters as much as the ids, because first-generation state
 * stores values by position, and "character" at 0 stands for the classic engine. Refusals are
 * compared with their exact sentences, so rewording an error breaks these tests.
 */
#include "instruments/stock_processor.h"

#include "instruments/builtin_processor_factory.h"
#include "instruments/presets/builtin_state.h"
#include "tests/instruments/effect_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velmora {
namespace {

using tests::makeEffect;
using tests::refusalOf;
using tests::setPlain;

// Kept by hand. A new kind has to be added here and to the case table below, or the loops over all
// kinds pass without testing it.
const std::vector<std::string> allKinds{"eq",      "compressor", "saturation", "delay",      "reverb",
                                        "limiter", "chorus",     "filter",     "bitcrusher", "gate"};

// Returns the ids in parameter order, so comparing the lists also fixes each parameter's position.
std::vector<std::string> ids(const StockProcessor& processor)
{
    std::vector<std::string> out;
    for (const auto* parameter : processor.floatParameters())
        out.push_back(parameter->getParameterID().toStdString());
    return out;
}

TEST(StockProcessor, EachKindHasItsParametersNameTailAndLatency)
{
    // The legacy field counts the first-generation parameters. They must stay in front and in
    // order; newer ones may only follow, as knee, mix and sidechainHP do after the compressor's
    // first five and "character".
    struct Case {
        const char* kind;
        std::vector<std::string> ids;
        int legacy;
        const char* name;
        double tail;
        int latency;
    };
    const std::vector<Case> cases{
        {"eq", {"low", "mid", "high", "frequency", "character"}, 4, "Velmora EQ", 0.0, 0},
        {"compressor",
         {"threshold", "ratio", "attack", "release", "makeup", "character", "knee", "mix", "sidechainHP"},
         5,
         "Velmora Compressor",
         0.0,
         0},
        {"saturation", {"drive", "mix", "output", "character"}, 3, "Velmora Saturation", 0.0, 1},
        {"delay", {"time", "feedback", "mix", "sync", "division", "character"}, 5, "Velmora Delay", 10.0, 0},
        {"reverb", {"size", "damping", "mix", "width", "character"}, 4, "Velmora Reverb", 10.0, 0},
        {"limiter", {"ceiling", "release", "character"}, 2, "Velmora Limiter", 0.0, 64},
        {"chorus", {"rate", "depth", "mix", "character"}, 3, "Velmora Chorus", 0.05, 0},
        {"filter", {"mode", "cutoff", "resonance", "mix", "character"}, 4, "Velmora Filter", 0.0, 0},
        {"bitcrusher", {"bits", "downsample", "mix", "character"}, 3, "Velmora Bitcrusher", 0.0, 0},
        {"gate", {"division", "depth", "duty", "offset", "smooth", "character"}, 5, "Velmora Rhythmic Gate", 0.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        StockProcessor processor(c.kind);
        EXPECT_EQ(ids(processor), c.ids);
        EXPECT_EQ(processor.legacyParameterCount(), c.legacy);
        // "character" sits directly behind the legacy parameters. For the EQ the count is 4, so
        // index 4 must be "character".
        EXPECT_EQ(processor.floatParameters()[static_cast<std::size_t>(c.legacy)]->getParameterID(), "character");
        // The free function gives the same count from the kind alone and must agree with the
        // processor.
        EXPECT_EQ(firstGenerationParameterCount(c.kind), c.legacy);
        EXPECT_EQ(processor.getName(), c.name);
        EXPECT_EQ(processor.getTailLengthSeconds(), c.tail);
        EXPECT_FALSE(processor.acceptsMidi());
        EXPECT_FALSE(processor.producesMidi());
        // The name does not depend on a matching program: index 3 is answered with "Default" too.
        EXPECT_EQ(processor.getProgramName(3), "Default");
        // A newly built effect starts on the studio engine; only old state selects the classic
        // one.
        EXPECT_EQ(processor.parameter("character")->get(), 1.0f);
        processor.prepareToPlay(44100.0, 256);
        // Latency is read after prepareToPlay. It is a number of samples and not a time, so the
        // limiter reports 64 at 44100 Hz as well.
        EXPECT_EQ(processor.getLatencySamples(), c.latency);
    }
}

TEST(StockProcessor, ParametersAreContinuousWithTheirRangesAndDefaults)
{
    StockProcessor compressor("compressor");
    const auto* ratio = compressor.parameter("ratio");
    EXPECT_EQ(ratio->getName(64), "Ratio");
    EXPECT_EQ(ratio->getNormalisableRange().start, 1.0f);
    EXPECT_EQ(ratio->getNormalisableRange().end, 20.0f);
    // An interval of 0 means that JUCE does not snap values to steps.
    EXPECT_EQ(ratio->getNormalisableRange().interval, 0.0f);
    EXPECT_EQ(ratio->get(), 4.0f);
    EXPECT_EQ(compressor.parameter("sidechainHP")->getName(64), "Detector highpass (Hz)");

    StockProcessor gate("gate");
    EXPECT_EQ(gate.parameter("division")->getName(128), "Division (whole/half/quarter/eighth/16th/triplet/dotted)");
    EXPECT_NEAR(gate.parameter("duty")->getNormalisableRange().start, 0.05f, 1e-7f);
    // "division" is continuous: a value between two choices is kept as it is.
    setPlain(gate, "division", 2.4f);
    // The value passes through the normalised 0 to 1 range and back, so a small rounding error is
    // allowed.
    EXPECT_NEAR(gate.parameter("division")->get(), 2.4f, 1e-5f);
}

TEST(StockProcessor, RefusesKindsItDoesNotHaveAndBadSampleRates)
{
    // Kinds are matched exactly: another case, an empty name, a trailing space or the full
    // identifier are all refused.
    for (const char* kind : {"Eq", "", "tremolo", "velmora.stock.eq", "eq "})
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { StockProcessor processor(kind); }), "Unknown Velmora effect.")
            << kind;

    StockProcessor delay("delay");
    // Prepared with a good rate first, so that the refusals below have a working state which they
    // must leave alone.
    delay.prepareToPlay(48000.0, 256);
    const auto ring = delay.effectEngine().ringLength();
    // The first two rates lie just outside the accepted 8000 to 192000. NaN needs its own entry
    // because it compares false with everything, so a test for too low or too high would let it
    // through.
    for (double rate : {7999.0, 192001.0, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()})
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { delay.prepareToPlay(rate, 256); }),
                  "Invalid effect sample rate.")
            << rate;
    EXPECT_EQ(delay.currentSampleRate(), 48000.0); // nothing changed
    EXPECT_EQ(delay.effectEngine().ringLength(), ring);
    // Twelve seconds of delay plus 128 extra samples: 12 x 48000 + 128 = 576128.
    EXPECT_EQ(ring, static_cast<std::size_t>(std::ceil(12.0 * 48000.0)) + 128);

    // Both limits are themselves valid; either call would throw if the range excluded its ends.
    delay.prepareToPlay(8000.0, 256);
    delay.prepareToPlay(192000.0, 256);
    EXPECT_EQ(delay.effectEngine().ringLength(), 12u * 192000u + 128u);
    StockProcessor chorus("chorus");
    chorus.prepareToPlay(44100.0, 256);
    // The chorus needs far less memory: 0.05 s at 44100 Hz is 2205 samples, plus the same 128.
    EXPECT_EQ(chorus.effectEngine().ringLength(), 2205u + 128u);
}

TEST(StockProcessor, BusesAreInputSidechainAndOutputAndOnlyTheCompressorTakesASidechain)
{
    StockProcessor compressor("compressor");
    ASSERT_EQ(compressor.getBusCount(true), 2);
    EXPECT_EQ(compressor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(compressor.getBus(true, 1)->getName(), "Sidechain");
    EXPECT_FALSE(compressor.getBus(true, 1)->isEnabled());
    EXPECT_EQ(compressor.getBus(false, 0)->getName(), "Output");
    // Only the main bus counts here, because the sidechain exists but starts disabled.
    EXPECT_EQ(compressor.getTotalNumInputChannels(), 2);

    const auto stereo = juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout plain;
    plain.inputBuses.add(stereo);
    plain.outputBuses.add(stereo);
    // Each variant is a copy of the plain stereo layout with one second input bus added, so that
    // bus is the only difference.
    auto withSidechain = plain;
    withSidechain.inputBuses.add(stereo);
    auto disabledSidechain = plain;
    disabledSidechain.inputBuses.add(juce::AudioChannelSet::disabled());
    auto monoSidechain = plain;
    monoSidechain.inputBuses.add(juce::AudioChannelSet::mono());
    juce::AudioProcessor::BusesLayout monoInput;
    monoInput.inputBuses.add(juce::AudioChannelSet::mono());
    monoInput.outputBuses.add(stereo);
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add(stereo);

    for (const auto& kind : allKinds) {
        SCOPED_TRACE(kind);
        StockProcessor processor(kind);
        // The layout rule itself: a missing or disabled second bus is accepted.
        EXPECT_TRUE(processor.isBusesLayoutSupported(plain));
        EXPECT_TRUE(processor.isBusesLayoutSupported(disabledSidechain));
        // Even for the compressor the sidechain has to be stereo; the mono one below is refused
        // for every kind.
        EXPECT_EQ(processor.isBusesLayoutSupported(withSidechain), kind == "compressor");
        EXPECT_FALSE(processor.isBusesLayoutSupported(monoSidechain));
        EXPECT_FALSE(processor.isBusesLayoutSupported(monoInput));
        EXPECT_FALSE(processor.isBusesLayoutSupported(noInput));
        // Through the framework, which also asks for all three buses.
        EXPECT_TRUE(processor.checkBusesLayoutSupported(disabledSidechain));
        EXPECT_EQ(processor.checkBusesLayoutSupported(withSidechain), kind == "compressor");
        // Enabling every bus switches the sidechain on, so it can succeed only where a stereo
        // sidechain is accepted.
        EXPECT_EQ(processor.enableAllBuses(), kind == "compressor");
    }
}

TEST(StockProcessor, DescribesItselfAsAVelmoraEffect)
{
    StockProcessor processor("bitcrusher");
    juce::PluginDescription description;
    processor.fillInPluginDescription(description);
    EXPECT_EQ(description.name, "Velmora Bitcrusher");
    EXPECT_EQ(description.descriptiveName, "Velmora Bitcrusher");
    EXPECT_EQ(description.pluginFormatName, "Velmora");
    EXPECT_EQ(description.manufacturerName, "Velmora");
    EXPECT_EQ(description.version, "2.0");
    // The identifier is a fixed prefix plus the kind, the same form that effectSlot builds further
    // down.
    EXPECT_EQ(description.fileOrIdentifier, "velmora.stock.bitcrusher");
    EXPECT_FALSE(description.isInstrument);
    EXPECT_EQ(description.numInputChannels, 2);
    EXPECT_EQ(description.numOutputChannels, 2);
    std::int32_t hash = 0;
    // The expected id is h = 31 h + c over the characters of the kind. For "eq" that is 31 x 101 +
    // 113 = 3244. The sum runs unsigned because longer names overflow 32 bits, and signed overflow
    // would be undefined. A different hash would give each effect a new id.
    for (const char c : std::string("bitcrusher"))
        hash = static_cast<std::int32_t>(31u * static_cast<std::uint32_t>(hash) + static_cast<std::uint32_t>(c));
    EXPECT_EQ(description.uniqueId, hash);
}

TEST(StockProcessor, StateBlobRoundTripsAndFirstGenerationBlobsPlayClassic)
{
    StockProcessor source("delay");
    setPlain(source, "time", 512.0f);
    setPlain(source, "division", 5.0f);
    juce::MemoryBlock blob;
    source.getStateInformation(blob);

    StockProcessor copy("delay");
    copy.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    // Compares every parameter and not just the two that were set, so a value stored at the wrong
    // position is noticed.
    for (std::size_t i = 0; i < source.floatParameters().size(); ++i)
        EXPECT_FLOAT_EQ(copy.floatParameters()[i]->get(), source.floatParameters()[i]->get()) << i;

    // Version 1: the first five values by position; "character" starts at 0.
    juce::MemoryOutputStream first;
    first.writeInt(1);
    // Six bytes are the five letters and the terminating zero, which is part of the format.
    first.write("delay", 6);
    first.writeInt(5);
    // The order is time, feedback, mix, sync, division, so the third value sets mix to 1.
    for (float value : {0.5f, 0.0f, 1.0f, 0.0f, 0.5f})
        first.writeFloat(value);
    StockProcessor legacy("delay");
    legacy.setStateInformation(first.getData(), static_cast<int>(first.getDataSize()));
    EXPECT_EQ(legacy.parameter("mix")->get(), 1.0f);
    // The blob holds no value for "character". It has to become 0 although a new delay starts at
    // 1, or old projects would change their sound.
    EXPECT_EQ(legacy.parameter("character")->get(), 0.0f);

    // A single byte is too short for the integer that a blob begins with, so loading must throw.
    EXPECT_THROW(legacy.setStateInformation("\x02", 1), std::invalid_argument);
}

TEST(StockProcessor, ProcessingAllocatesNothingInAnyKindOrEngine)
{
    for (const auto& kind : allKinds)
        for (const bool studio : {false, true}) {
            SCOPED_TRACE(kind + (studio ? " studio" : " classic"));
            auto processor = makeEffect(kind, studio, {}, 48000.0, 256);
            // A moving tempo and a position between beats give the synced effects something to
            // work with while allocations are counted.
            tests::TestPlayHead head;
            head.bpm = 133.0;
            head.quarterNotes = 7.25;
            processor->setPlayHead(&head);
            // Attaching to the tap makes the EQ do its copying for the display, so that path is
            // counted as well. Kinds without a tap return null.
            if (auto* tap = processor->analyzerTap())
                tap->attached.fetch_add(1);
            juce::AudioBuffer<float> buffer(4, 256);
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(c, i, static_cast<float>(std::sin(i * 0.1 + c)) * 0.9f);
            juce::AudioBuffer<float> mono(1, 256);
            juce::MidiBuffer midi;
            // The counter starts only after the processor, buffers and trace text exist, since all
            // of these allocate.
            test::AllocationCounter counter;
            for (int b = 0; b < 6; ++b) {
                if (b == 3) // a change mid-way: the studio engine ramps it
                    processor->floatParameters()[0]->setValueNotifyingHost(0.8f);
                processor->processBlock(buffer, midi);
                // The one-channel buffer takes the early way out for short blocks, which must not
                // allocate either.
                processor->processBlock(mono, midi);
            }
            (void)processor->takeGainReductionPeak();
            EXPECT_EQ(counter.count(), 0u);
            // The play head is declared after the processor and is destroyed first, so the pointer
            // to it is cleared before the scope ends.
            processor->setPlayHead(nullptr);
        }
}

TEST(StockProcessor, ShortOrUnpreparedBlocksPassUnchanged)
{
    for (const auto& kind : allKinds) {
        SCOPED_TRACE(kind);
        // This processor never sees prepareToPlay, so it has no sample rate to work with and must
        // hand the audio back untouched.
        StockProcessor unprepared(kind);
        juce::AudioBuffer<float> buffer(2, 64);
        for (int i = 0; i < 64; ++i)
            buffer.setSample(0, i, 0.9f), buffer.setSample(1, i, -0.9f);
        juce::MidiBuffer midi;
        unprepared.processBlock(buffer, midi);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(buffer.getSample(0, i), 0.9f);

        // Here the processor is ready but the buffer has one channel instead of two.
        auto prepared = makeEffect(kind, true);
        juce::AudioBuffer<float> mono(1, 64);
        mono.clear();
        mono.setSample(0, 10, 1.0f);
        prepared->processBlock(mono, midi);
        // The impulse must stay at sample 10 even for the limiter and saturation, whose latency
        // would otherwise move it to 74 or 11.
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(mono.getSample(0, i), i == 10 ? 1.0f : 0.0f);
    }
}

TEST(StockProcessor, EqTapCopiesInputAndOutputOnlyWhileADisplayIsAttached)
{
    auto eq = makeEffect("eq", false, {{"low", 12.0f}});
    // The EQ has a tap, while the gate returns null, so callers have to check the pointer.
    ASSERT_NE(eq->analyzerTap(), nullptr);
    EXPECT_EQ(StockProcessor("gate").analyzerTap(), nullptr);
    auto& tap = *eq->analyzerTap();
    const auto signal = tests::sine(512, 100.0, 0.5, 48000.0);
    tests::run(*eq, signal);
    // With no display attached the write counter stays at zero, although audio has been processed.
    EXPECT_EQ(tap.written.load(), 0u);

    // The field is a count of attached displays and not a flag; the allocation test raises it by
    // adding one.
    tap.attached.store(1);
    auto input = signal;
    // Silencing the right channel tells the mean of both channels apart from a copy of the left:
    // the tap must hold exactly half of the left.
    std::fill(input.right.begin(), input.right.end(), 0.0f);
    const auto output = tests::run(*eq, input);
    EXPECT_EQ(tap.written.load(), 512u);
    for (std::size_t i = 0; i < 512; i += 37) {
        // Processing overwrites the buffer, so this value is only right if the tap takes the input
        // before the EQ runs.
        EXPECT_EQ(tap.input[i].load(), input.left[i] / 2.0f) << i;
        // Compared with what this run returned, because the EQ still carries state from the first
        // pass.
        EXPECT_EQ(tap.output[i].load(), (output.left[i] + output.right[i]) / 2.0f) << i;
    }
}

// The factory's effect cases, now that the effects exist.
PluginState effectSlot(const std::string& kind, const std::string& description)
{
    PluginState state;
    state.id = "slot-1";
    state.format = "Velmora";
    // The kind appears both here and in the XML description. The two arguments are separate so
    // that a test can make them disagree.
    state.identifier = "velmora.stock." + kind;
    state.descriptionXml = description;
    state.instrument = false;
    return state;
}

StockProcessor& asEffect(const std::unique_ptr<juce::AudioPluginInstance>& processor)
{
    // The pointer keeps ownership, so the returned reference is valid only while the caller holds
    // it. A processor of another type, or none, throws here and fails the test instead of crashing
    // it.
    auto* effect = dynamic_cast<StockProcessor*>(processor.get());
    if (effect == nullptr)
        throw std::runtime_error("not a stock effect");
    return *effect;
}

TEST(StockEffectFactory, BuildsEveryKindWithDefaultsOrItsPreset)
{
    for (const auto& kind : allKinds) {
        SCOPED_TRACE(kind);
        const auto processor =
            parseBuiltinIdentity(effectSlot(kind, "<VELMORA soundVersion=\"2\" effect=\"" + kind + "\"/>"));
        StockProcessor defaults(kind);
        auto& effect = asEffect(processor);
        EXPECT_EQ(effect.kind(), kind);
        for (std::size_t i = 0; i < defaults.floatParameters().size(); ++i)
            EXPECT_EQ(effect.floatParameters()[i]->get(), defaults.floatParameters()[i]->get()) << i;

        // Without soundVersion: first generation, the classic engine.
        const auto legacy = parseBuiltinIdentity(effectSlot(kind, "<VELMORA effect=\"" + kind + "\"/>"));
        EXPECT_EQ(asEffect(legacy).parameter("character")->get(), 0.0f);
    }

    const auto preset = parseBuiltinIdentity(
        effectSlot("compressor", "<VELMORA soundVersion=\"2\" effect=\"compressor\" preset=\"compressor-1\"/>"));
    // Only the ids listed in the preset are compared. The tolerance covers the conversion to the
    // normalised range and back.
    for (const auto& [id, value] : factoryPresetValues("compressor-1"))
        EXPECT_NEAR(asEffect(preset).parameter(id)->get(), value, 1e-4f) << id;
}

TEST(StockEffectFactory, RefusesEffectFaultsWithTheirSentences)
{
    const auto refusal = [](const PluginState& state) {
        return refusalOf<std::invalid_argument>([&] { parseBuiltinIdentity(state); });
    };
    // The identifier says "eq" and the description says "delay". Neither wins; the state is
    // refused.
    EXPECT_EQ(refusal(effectSlot("eq", "<VELMORA effect=\"delay\"/>")), "Mismatched Velmora built-in description.");
    // Both places agree on "Eq" here, so the comparison passes and the unknown kind is the reason
    // given.
    EXPECT_EQ(refusal(effectSlot("Eq", "<VELMORA effect=\"Eq\"/>")), "Unknown Velmora effect.");
    // The preset exists but belongs to another kind, which has its own sentence.
    EXPECT_EQ(refusal(effectSlot("eq", "<VELMORA effect=\"eq\" preset=\"compressor-1\"/>")),
              "Mismatched factory preset identity.");
    // The ratio ends at 20, so 25 is refused while the attack of 5 is fine. The message names the
    // parameter at fault.
    EXPECT_EQ(refusal(effectSlot("compressor",
                                 "<VELMORA effect=\"compressor\"><PARAM id=\"attack\" value=\"5\"/>"
                                 "<PARAM id=\"ratio\" value=\"25\"/></VELMORA>")),
              "Invalid factory parameter: ratio");

    // The same map on a live compressor changes nothing, not even "attack", which sorts first.
    StockProcessor compressor("compressor");
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] {
                  applyFactoryParameters(compressor, {{"attack", 5.0f}, {"ratio", 25.0f}});
              }),
              "Invalid factory parameter: ratio");
    // Attack still has its default of 10, so all values must be checked before the first one is
    // applied. Setting them while checking would leave the effect half changed.
    EXPECT_EQ(compressor.parameter("attack")->get(), 10.0f);
}

TEST(StockEffectFactory, WetMakesOnlyDelayAndReverbFullyWetAndComesLast)
{
    struct Case {
        const char* kind;
        const char* wet;
        float expectedMix;
    };
    // "1", "true" and "yes" switch wet on, "0" and "false" leave the mix as set. Chorus and
    // bitcrusher have a mix too but ignore the attribute, so they keep 0.1.
    const Case cases[]{{"delay", "1", 1.0f},     {"reverb", "true", 1.0f},  {"delay", "yes", 1.0f},
                       {"delay", "0", 0.1f},     {"reverb", "false", 0.1f}, {"chorus", "1", 0.1f},
                       {"bitcrusher", "1", 0.1f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " wet=" + c.wet);
        // The PARAM entry sets mix 0.1 first; the wet rule then overrides it.
        const auto processor =
            parseBuiltinIdentity(effectSlot(c.kind,
                                            std::string("<VELMORA soundVersion=\"2\" effect=\"") + c.kind + "\" wet=\""
                                                + c.wet + "\"><PARAM id=\"mix\" value=\"0.1\"/></VELMORA>"));
        // For the delay with wet "1" the mix goes from 0.1 to 1. If the parameters were applied
        // after the wet rule, it would end at 0.1.
        EXPECT_NEAR(asEffect(processor).parameter("mix")->get(), c.expectedMix, 1e-6f);
    }
}

} // namespace
} // namespace velmora
