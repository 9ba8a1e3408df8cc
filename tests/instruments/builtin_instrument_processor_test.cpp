/*
 * Pins down what a host sees of the three built-in instruments: parameters, description, buses,
 * pad outputs and accepted sample rates. Most tests build a fresh processor from its kind string
 * and compare it with literal values, so a change to an id, an order or a default fails here. The
 * audio tests follow the order prepareToPlay, then processBlock, then the pad getters, because pad
 * audio exists only after a block has been rendered. Refusals are compared by their exact text
 * through refusalOf.
 */
#include "instruments/builtin_instrument_processor.h"

#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace velmora {
namespace {

using tests::refusalOf;

// One row for each kind. characterIndex serves two checks: the place of the "character" parameter
// and the legacy parameter count.
struct KindCase {
    const char* kind;
    int parameters;
    int characterIndex;
    const char* first;
    const char* name;
    double tail;
};

// For the drum synth, 16 pads with 10 parameters each fill indices 0 to 159, the master gain is
// 160 and "character" is 161, 162 in all. In the other two kinds more parameters follow
// "character": seven in the poly synth and four in the FM keys.
const KindCase kinds[]{
    {"drumsynth", 162, 161, "pad0.engine", "Velmora Drum Synth", 8.0},
    {"polysynth", 26, 18, "wave1", "Velmora Poly Synth", 6.0},
    {"fmkeys", 15, 10, "ratio", "Velmora FM Keys", 6.0},
};

TEST(BuiltinInstrumentProcessor, EachKindHasItsParameterSetNameAndTail)
{
    for (const auto& c : kinds) {
        SCOPED_TRACE(c.kind);
        BuiltinInstrumentProcessor processor(c.kind);
        const auto& parameters = processor.floatParameters();
        // ASSERT and not EXPECT, because the lines below index into both lists and would read out
        // of bounds if a size were wrong.
        ASSERT_EQ(static_cast<int>(parameters.size()), c.parameters);
        ASSERT_EQ(processor.getParameters().size(), c.parameters);
        EXPECT_EQ(parameters.front()->getParameterID(), c.first);
        EXPECT_EQ(parameters[static_cast<std::size_t>(c.characterIndex)]->getParameterID(), "character");
        // The legacy parameters are those placed before "character", so inserting a new one ahead
        // of it would break this count as well as the index check.
        EXPECT_EQ(processor.legacyParameterCount(), c.characterIndex);
        EXPECT_EQ(parameters[static_cast<std::size_t>(c.characterIndex)]->get(), 1.0f);
        EXPECT_EQ(processor.getName(), c.name);
        EXPECT_EQ(processor.getTailLengthSeconds(), c.tail);
        EXPECT_TRUE(processor.acceptsMidi());
        EXPECT_FALSE(processor.producesMidi());
        EXPECT_EQ(processor.getNumPrograms(), 1);
        // Index 3 lies beyond the single program, and the name is still expected to be "Default".
        EXPECT_EQ(processor.getProgramName(3), "Default");
        // The framework's parameter list holds the same objects in the same order.
        for (int i = 0; i < c.parameters; ++i)
            EXPECT_EQ(processor.getParameters()[i], parameters[static_cast<std::size_t>(i)]);
    }
}

TEST(BuiltinInstrumentProcessor, ParametersCarryTheirRangesDefaultsAndNames)
{
    struct Case {
        const char* kind;
        int index;
        const char* id;
        const char* name;
        float minimum, maximum, defaultValue, step;
    };
    // Drum indices are pad * 10 plus an offset within the pad: pad10.decay is 10 * 10 + 2 = 102
    // and pad6.choke is 6 * 10 + 9 = 69. A step of 0 marks a continuous parameter, and 1 one that
    // moves in whole numbers.
    const Case cases[]{
        {"drumsynth", 0, "pad0.engine", "Kick Engine", 0, 7, 0, 1},
        {"drumsynth", 1, "pad0.tune", "Kick Tune (semitones)", -24, 24, 0, 0},
        {"drumsynth", 102, "pad10.decay", "Open Hat Decay (s)", 0.01f, 4, 0.5f, 0},
        {"drumsynth", 62, "pad6.decay", "Closed Hat Decay (s)", 0.01f, 4, 0.15f, 0},
        {"drumsynth", 69, "pad6.choke", "Closed Hat Choke group", 0, 8, 1, 1},
        {"drumsynth", 109, "pad10.choke", "Open Hat Choke group", 0, 8, 1, 1},
        {"drumsynth", 19, "pad1.choke", "Rim Choke group", 0, 8, 0, 1},
        {"drumsynth", 150, "pad15.engine", "Ride Engine", 0, 7, 7, 1},
        {"drumsynth", 157, "pad15.gain", "Ride Gain", 0, 1.5f, 0.7f, 0},
        {"drumsynth", 160, "master", "Master gain", 0, 1, 0.75f, 0},
        {"polysynth", 17, "master", "Master gain", 0, 1, 0.32f, 0},
        {"polysynth", 6, "cutoff", "Filter cutoff (Hz)", 30, 20000, 2500, 0},
        {"polysynth", 25, "octave2", "Oscillator 2 octave", -2, 2, 0, 1},
        {"fmkeys", 0, "ratio", "Modulator ratio", 0.25f, 12, 2, 0},
        {"fmkeys", 14, "width", "Voice spread", 0, 1, 0.15f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        BuiltinInstrumentProcessor processor(c.kind);
        const auto* parameter = processor.floatParameters()[static_cast<std::size_t>(c.index)];
        EXPECT_EQ(parameter->getParameterID(), c.id);
        // The argument is the longest name wanted; 200 is ample, so no name here is cut short.
        EXPECT_EQ(parameter->getName(200), c.name);
        EXPECT_EQ(parameter->range.start, c.minimum);
        EXPECT_EQ(parameter->range.end, c.maximum);
        EXPECT_EQ(parameter->range.interval, c.step);
        // A skew of 1 means that the normalised value maps linearly onto the range, even for the
        // cutoff in hertz.
        EXPECT_EQ(parameter->range.skew, 1.0f);
        EXPECT_EQ(parameter->get(), c.defaultValue);
        EXPECT_EQ(parameter->getVersionHint(), 1);
    }
}

TEST(BuiltinInstrumentProcessor, DrumPadEnginesFollowThePadTable)
{
    // Default engine numbers in pad order. The engine is the first of a pad's ten parameters, so
    // pad 3 is read at index 30 and must give 2.
    const int engines[16]{0, 5, 1, 2, 4, 4, 3, 6, 4, 5, 3, 7, 2, 3, 6, 7};
    BuiltinInstrumentProcessor processor("drumsynth");
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_EQ(processor.floatParameters()[static_cast<std::size_t>(pad * 10)]->get(), engines[pad]) << pad;
}

TEST(BuiltinInstrumentProcessor, RefusesKindsItDoesNotHave)
{
    // The kind must match exactly: a capital letter, a trailing space and the empty string are
    // refused like an unknown word.
    for (const char* kind : {"aisynth", "Drumsynth", "drumsynth ", "", "eq", "808"})
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { BuiltinInstrumentProcessor processor(kind); }),
                  "Unknown Velmora instrument.")
            << kind;
}

TEST(BuiltinInstrumentProcessor, DescribesItselfAsAVelmoraInstrument)
{
    BuiltinInstrumentProcessor processor("polysynth");
    juce::PluginDescription description;
    processor.fillInPluginDescription(description);
    EXPECT_EQ(description.name, "Velmora Poly Synth");
    EXPECT_EQ(description.descriptiveName, "Velmora Poly Synth");
    EXPECT_EQ(description.pluginFormatName, "Velmora");
    EXPECT_EQ(description.manufacturerName, "Velmora");
    EXPECT_EQ(description.version, "2.0");
    EXPECT_EQ(description.fileOrIdentifier, "velmora.instrument.polysynth");
    EXPECT_TRUE(description.isInstrument);
    EXPECT_EQ(description.numInputChannels, 0);
    EXPECT_EQ(description.numOutputChannels, 2);
    // The 32-bit string hash h = 31h + c, computed here on its own.
    std::uint32_t hash = 0;
    // Unsigned arithmetic wraps modulo 2^32, as the hash needs. The first steps are 'p' = 112,
    // then 31 * 112 + 111 = 3583 for 'o'.
    for (char c : std::string("polysynth"))
        hash = hash * 31u + static_cast<unsigned char>(c);
    // The cast keeps the 32 bits, so the id may be negative.
    EXPECT_EQ(description.uniqueId, static_cast<int>(hash));
    EXPECT_TRUE(description.category.isEmpty());
}

TEST(BuiltinInstrumentProcessor, SupportsOnlyAStereoOutputWithoutInput)
{
    BuiltinInstrumentProcessor processor("drumsynth");
    EXPECT_EQ(processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);
    // The first argument selects the direction; false asks for an output bus.
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");

    juce::AudioProcessor::BusesLayout stereoOut;
    stereoOut.outputBuses.add(juce::AudioChannelSet::stereo());
    EXPECT_TRUE(processor.checkBusesLayoutSupported(stereoOut));

    // Copied from the layout just accepted, so the added input bus is the only possible reason for
    // the refusal.
    auto withInput = stereoOut;
    withInput.inputBuses.add(juce::AudioChannelSet::stereo());
    EXPECT_FALSE(processor.checkBusesLayoutSupported(withInput));

    juce::AudioProcessor::BusesLayout monoOut;
    monoOut.outputBuses.add(juce::AudioChannelSet::mono());
    EXPECT_FALSE(processor.checkBusesLayoutSupported(monoOut));
}

TEST(BuiltinInstrumentProcessor, OffersPadOutputsOnlyAsADrumKit)
{
    BuiltinInstrumentProcessor drums("drumsynth");
    BuiltinInstrumentProcessor poly("polysynth");
    EXPECT_EQ(drums.padOutputCount(), 16);
    EXPECT_EQ(poly.padOutputCount(), 0);
    EXPECT_EQ(drums.padOutputNote(0), 36);
    EXPECT_EQ(drums.padOutputNote(15), 51);
    EXPECT_EQ(drums.padOutputNote(16), -1);
    EXPECT_EQ(drums.padOutputNote(-1), -1);
    // Before any block the pad count and notes are already available, but there are no frames and
    // the channel pointers are null.
    EXPECT_EQ(drums.padOutputFrames(), 0);
    EXPECT_EQ(drums.padOutputChannel(0, 0), nullptr); // before the first block

    drums.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    drums.processBlock(buffer, midi);
    // The frame count follows the block just rendered, and the pointers are valid even though no
    // note was played.
    EXPECT_EQ(drums.padOutputFrames(), 256);
    EXPECT_NE(drums.padOutputChannel(0, 0), nullptr);
    EXPECT_NE(drums.padOutputChannel(15, 1), nullptr);
    // Each of the next three calls has one index out of range: channel 2, pad 16 and pad -1. All
    // must give null, not a neighbouring buffer.
    EXPECT_EQ(drums.padOutputChannel(3, 2), nullptr);
    EXPECT_EQ(drums.padOutputChannel(16, 0), nullptr);
    EXPECT_EQ(drums.padOutputChannel(-1, 0), nullptr);

    // An instrument without pads stays at zero frames and null even after it has rendered a block.
    poly.prepareToPlay(48000.0, 256);
    poly.processBlock(buffer, midi);
    EXPECT_EQ(poly.padOutputFrames(), 0);
    EXPECT_EQ(poly.padOutputChannel(0, 0), nullptr);
}

TEST(BuiltinInstrumentProcessor, PadOutputsHoldAtLeast16384FramesAndSkipLongerBlocks)
{
    BuiltinInstrumentProcessor drums("drumsynth");
    // Prepared for only 64 frames on purpose: the capacity must not drop to the announced block
    // size, since a longer block may still arrive.
    drums.prepareToPlay(48000.0, 64);
    EXPECT_EQ(drums.voiceEngine().padBufferCapacity(), 16384);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> fits(2, 16384);
    drums.processBlock(fits, midi);
    EXPECT_EQ(drums.padOutputFrames(), 16384);

    // A block longer than the pad buffers still renders its stereo mix.
    juce::AudioBuffer<float> tooLong(2, 16385);
    // Note 36 belongs to pad 0. It is added only now, so that the long block has sound in it and
    // the magnitude check below can tell a rendered mix from silence.
    midi.addEvent(juce::MidiMessage::noteOn(1, 36, static_cast<juce::uint8>(100)), 0);
    drums.processBlock(tooLong, midi);
    // The count must fall back from 16384 to 0; otherwise a reader would take the previous block's
    // pad audio for this one's.
    EXPECT_EQ(drums.padOutputFrames(), 0);
    EXPECT_EQ(drums.padOutputChannel(0, 0), nullptr);
    EXPECT_GT(tooLong.getMagnitude(0, 0, 16385), 0.0f);

    // 16384 is a floor and not a ceiling: a larger announced block, here 20000, raises the
    // capacity to match.
    drums.prepareToPlay(48000.0, 20000);
    EXPECT_EQ(drums.voiceEngine().padBufferCapacity(), 20000);
}

TEST(BuiltinInstrumentProcessor, AcceptsOnlySampleRatesFrom8To192Kilohertz)
{
    struct Case {
        double rate;
        bool accepted;
    };
    // Both limits are accepted, and 1 Hz outside either is refused. NaN needs its own row, because
    // every ordering comparison with it is false and a plain "too low or too high" test would let
    // it through.
    const Case cases[]{{8000.0, true},
                       {192000.0, true},
                       {44100.0, true},
                       {7999.0, false},
                       {192001.0, false},
                       {0.0, false},
                       {-48000.0, false},
                       {std::numeric_limits<double>::infinity(), false},
                       {std::numeric_limits<double>::quiet_NaN(), false}};
    for (const auto& c : cases) {
        BuiltinInstrumentProcessor processor("drumsynth");
        // A first valid call sets a known rate, so the last check can show that a refused call
        // leaves 48000 in place.
        processor.prepareToPlay(48000.0, 128);
        // refusalOf gives the exception's text, or "(no refusal)" when nothing was thrown, so one
        // comparison covers both outcomes.
        const std::string outcome = refusalOf<std::invalid_argument>([&] { processor.prepareToPlay(c.rate, 128); });
        EXPECT_EQ(outcome, c.accepted ? "(no refusal)" : "Invalid instrument sample rate.") << c.rate;
        EXPECT_EQ(processor.voiceEngine().sampleRate(), c.accepted ? c.rate : 48000.0) << c.rate;
    }
}

} // namespace
} // namespace velmora
