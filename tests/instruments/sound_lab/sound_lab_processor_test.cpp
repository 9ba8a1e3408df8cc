/*
 * Runs the Sound Lab instrument as a host would: it prepares a processor, loads patches or state
 * blobs, sends MIDI blocks and compares what comes back. Refused input is checked by the exact
 * sentence of the exception and, for state blobs and locked patches, by the patch staying as it
 * was. The audio tests read the main mix, the separate pad outputs and the engine's voices after
 * processBlock. Each test builds its own processor, so no state passes from one test to another.
 */
#include "instruments/sound_lab/sound_lab_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "instruments/sound_lab/sound_lab_engine.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

// The bytes are copied out before the local memory block goes away, which gives the tests a vector
// they can damage freely.
std::vector<unsigned char> blobBytes(const SoundLabPatch& patch)
{
    const juce::MemoryBlock block = writeSoundLabStateBlob(patch);
    const auto* bytes = static_cast<const unsigned char*>(block.getData());
    return {bytes, bytes + block.getSize()};
}

// Gives the message of the std::invalid_argument thrown while loading, or "(no refusal)" when the
// bytes are taken.
std::string refusalOfState(AISynthProcessor& processor, const std::vector<unsigned char>& bytes)
{
    return tests::refusalOf<std::invalid_argument>(
        [&] { processor.setStateInformation(bytes.data(), static_cast<int>(bytes.size())); });
}

// One processor goes through all cases in order, so the accepted settings at the end also show
// that earlier refusals did not block it. The pairs 7999/8000 and 192000/200000 enclose the rate
// limits, and 1048577 is 2^20 + 1. NaN needs its own case because every ordered comparison with it
// is false, so a plain "below or above" test would let it through.
TEST(SoundLabProcessor, PrepareRefusesUnplayableSettings)
{
    AISynthProcessor processor;
    struct Case {
        double rate;
        int block;
        const char* sentence;
    };
    const Case cases[] = {
        {48000.0, 0, "Invalid Sound Lab audio settings."},
        {48000.0, -1, "Invalid Sound Lab audio settings."},
        {48000.0, 1048577, "Invalid Sound Lab audio settings."},
        {200000.0, 512, "Invalid Sound Lab audio settings."},
        {7999.0, 512, "Invalid Sound Lab audio settings."},
        {std::numeric_limits<double>::quiet_NaN(), 512, "Invalid Sound Lab audio settings."},
        {8000.0, 1, "(no refusal)"},
        {192000.0, 512, "(no refusal)"},
        {48000.0, 512, "(no refusal)"},
    };
    for (const Case& c : cases) {
        // The refused cases share one sentence, so the trace is what tells which pair failed.
        SCOPED_TRACE(std::to_string(c.rate) + " / " + std::to_string(c.block));
        EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] { processor.prepareToPlay(c.rate, c.block); }),
                  c.sentence);
    }
    EXPECT_EQ(processor.getLatencySamples(), 1);
}

TEST(SoundLabProcessor, StartsWithMidnightSubAndDescribesItself)
{
    AISynthProcessor processor;
    const SoundLabPatch patch = processor.currentPatch();
    // Index 2 is the patch a new processor starts with.
    const SoundLabPatch factory = makeSoundLabFactoryPatch(2);
    EXPECT_EQ(patch.name, "Midnight Sub");
    EXPECT_EQ(patch.tag, factory.tag);
    // The loop runs over the factory's ids, and at() throws on an id the processor does not
    // report, so a missing parameter fails the test too. The tolerance leaves room for float
    // rounding inside the processor.
    for (const auto& [id, value] : factory.parameters)
        EXPECT_NEAR(patch.parameters.at(id), value, 1e-5f) << id;
    EXPECT_EQ(processor.getParameters().size(), soundLabParameterCount);
    EXPECT_EQ(processor.lastPlayedNote(), -1);
    EXPECT_EQ(processor.padOutputCount(), 0); // an 808 sound has no pads
    // Pad p answers to note 36 + p, so pad 15 is note 51 and pad 16 has none. The mapping holds
    // even while the pad count is 0.
    EXPECT_EQ(processor.padOutputNote(0), 36);
    EXPECT_EQ(processor.padOutputNote(15), 51);
    EXPECT_EQ(processor.padOutputNote(16), -1);
    juce::PluginDescription description;
    processor.fillInPluginDescription(description);
    EXPECT_EQ(description.fileOrIdentifier, "velmora.instrument.aisynth");
    EXPECT_EQ(description.name, "Velmora Sound Lab");
    EXPECT_EQ(description.uniqueId, juce::String("aisynth").hashCode());
}

TEST(SoundLabProcessor, StateBlobRoundTripsWithSortedEntries)
{
    AISynthProcessor source;
    SoundLabPatch patch = makeSoundLabFactoryPatch(5);
    patch.name = "Acid Current, edited";
    // All eight bytes differ, so a swapped byte or a lost half of the tag would show.
    patch.tag = 0x0123456789ABCDEFull;
    source.applyPatch(patch);
    juce::MemoryBlock state;
    source.getStateInformation(state);

    const auto* bytes = static_cast<const unsigned char*>(state.getData());
    EXPECT_EQ(bytes[0], 0x59);
    EXPECT_EQ(bytes[1], 0x53);
    EXPECT_EQ(bytes[2], 0x49);
    EXPECT_EQ(bytes[3], 0x41);
    // Entries follow the count, ids ascending byte-wise.
    std::size_t at = 4 + 4 + 8 + patch.name.size() + 1;
    std::int32_t count = 0;
    // The fixed fields take 16 bytes and the 20-byte name with its zero another 21, so the count
    // starts at offset 37. That is not a multiple of four, hence the copy instead of a pointer
    // cast.
    std::memcpy(&count, bytes + at, 4);
    EXPECT_EQ(count, 235);
    at += 4;
    std::vector<std::string> ids;
    // An entry is the id, a zero byte and a 4-byte value, so "cutoff" takes 6 + 1 + 4 = 11 bytes.
    // The string constructor stops at the zero; any other layout would throw the walk off and
    // spoil the ids or their number.
    while (at < state.getSize()) {
        const std::string id(reinterpret_cast<const char*>(bytes + at));
        ids.push_back(id);
        at += id.size() + 1 + 4;
    }
    EXPECT_EQ(ids.size(), 235u);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));

    AISynthProcessor target;
    target.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    // Compared with what the source reports, not with the patch put in, so rounding on the way
    // into the source cannot fail an exact comparison.
    EXPECT_EQ(target.currentPatch(), source.currentPatch());
    // Name and tag are held against the literals, because the comparison above would also pass if
    // the source itself had lost them.
    EXPECT_EQ(target.currentPatch().name, "Acid Current, edited");
    EXPECT_EQ(target.currentPatch().tag, 0x0123456789ABCDEFull);
}

TEST(SoundLabProcessor, DamagedBlobsAreRefusedAndChangeNothing)
{
    const std::vector<unsigned char> good = blobBytes(makeSoundLabFactoryPatch(6));
    // For the 11-byte name this is 16 + 11 + 1 = 28.
    const std::size_t countAt = 4 + 4 + 8 + std::string("Velvet Poly").size() + 1;
    auto withCount = [&](std::int32_t count) {
        // Only the count changes and the 235 entries stay, so the refusal must come from the count
        // itself.
        auto bytes = good;
        std::memcpy(bytes.data() + countAt, &count, 4);
        return bytes;
    };
    auto truncated = good;
    truncated.pop_back();
    auto trailing = good;
    trailing.push_back(0);
    auto badMagic = good;
    badMagic[0] ^= 1;
    // A later entry renamed to an earlier entry's id of the same length.
    auto duplicate = good;
    {
        // Each offset points at the first byte of an id, ready to be overwritten in place.
        std::vector<std::pair<std::size_t, std::string>> entries;
        for (std::size_t at = countAt + 4; at < duplicate.size();) {
            const std::string id(reinterpret_cast<const char*>(duplicate.data() + at));
            entries.emplace_back(at, id);
            at += id.size() + 1 + 4;
        }
        bool renamed = false;
        // Equal length keeps every later byte where it was, so the repeated id is the only damage.
        for (std::size_t i = 1; i < entries.size() && !renamed; ++i)
            if (entries[i].second.size() == entries[0].second.size()) {
                std::memcpy(duplicate.data() + entries[i].first, entries[0].second.data(), entries[0].second.size());
                renamed = true;
            }
        // Without this, a parameter list with no two such ids would leave the blob whole and the
        // case would test nothing.
        ASSERT_TRUE(renamed);
    }
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* sentence;
    };
    // The size is judged before the magic: 1048577 zero bytes fail on size although their magic is
    // wrong too, while 24 zero bytes get past the size check and fail on the magic.
    const Case cases[] = {
        {"23 bytes", std::vector<unsigned char>(good.begin(), good.begin() + 23), "Invalid Sound Lab preset size."},
        {"over 1 MiB", std::vector<unsigned char>(1048577, 0), "Invalid Sound Lab preset size."},
        {"24 zero bytes", std::vector<unsigned char>(24, 0), "This preset is not a Sound Lab patch."},
        {"wrong magic", badMagic, "This preset is not a Sound Lab patch."},
        {"count 234", withCount(234), "Unresolved Sound Lab parameter version."},
        {"count 236", withCount(236), "Unresolved Sound Lab parameter version."},
        {"last value cut short", truncated, "Incomplete Sound Lab patch."},
        {"byte after the last entry", trailing, "Unexpected Sound Lab patch data."},
        {"an id twice", duplicate, "Duplicate Sound Lab parameter."},
    };
    // Shared by all cases, so anything a refused blob left behind would show in the comparison
    // with the patch taken here.
    AISynthProcessor processor;
    const SoundLabPatch before = processor.currentPatch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalOfState(processor, c.bytes), c.sentence);
        EXPECT_EQ(processor.currentPatch(), before);
    }
    // A size of 100 is within the accepted range, so it is the null pointer that is refused here.
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] { processor.setStateInformation(nullptr, 100); }),
              "Invalid Sound Lab preset size.");
    // The undamaged blob must load, or the refusals above would prove little about the damage.
    EXPECT_EQ(refusalOfState(processor, good), "(no refusal)");
}

TEST(SoundLabProcessor, PadOutputLockKeepsDrumMode)
{
    AISynthProcessor processor;
    processor.setPadOutputsConnected(true);
    EXPECT_TRUE(processor.padOutputsConnected());
    EXPECT_EQ(processor.padOutputCount(), 16);
    EXPECT_EQ(processor.currentPatch().parameters.at("mode"), 0.0f); // the 808 sound reports Drums
    // Taken after connecting, so it already contains the reported Drums mode.
    const SoundLabPatch before = processor.currentPatch();
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] { processor.applyPatch(makeSoundLabFactoryPatch(7)); }),
              "This shared drum kit feeds separate pad tracks. Keep Drum mode while those outputs are connected.");
    EXPECT_EQ(processor.currentPatch(), before);
    EXPECT_NO_THROW(processor.applyPatch(makeSoundLabFactoryPatch(1)));
    // Disconnecting lifts the lock: the same patch that was refused is now accepted, and the pad
    // count drops to 0.
    processor.setPadOutputsConnected(false);
    EXPECT_NO_THROW(processor.applyPatch(makeSoundLabFactoryPatch(7)));
    EXPECT_EQ(processor.padOutputCount(), 0);
}

// A drum pattern with one pad per step: each pad's own output stays silent until
// its step and sounds one sample later (the one-sample latency the instrument
// reports: the amplitude envelope starts at zero); the main mix is the sum of the
// pads. Notes outside the kit are ignored.
TEST(SoundLabProcessor, DrumPatternPlaysEachPadAtItsStep)
{
    AISynthProcessor processor;
    processor.applyPatch(makeSoundLabFactoryPatch(0));
    const int block = 512;
    const int stepFrames = 3000;
    const int total = block * 106; // whole blocks, past the 17th step
    processor.prepareToPlay(48000.0, block);

    // Two channels for each of 16 pads: pad p, channel ch is stored at p * 2 + ch.
    std::vector<std::vector<float>> pads(32, std::vector<float>(static_cast<std::size_t>(total)));
    std::vector<float> left(static_cast<std::size_t>(total));
    juce::AudioBuffer<float> buffer(2, block);
    for (int start = 0; start < total; start += block) {
        juce::MidiBuffer midi;
        for (int step = 0; step < 16; ++step) {
            // An event goes into the block that contains it, at an offset from that block's start.
            // Step 1 is at 3101, so it falls in the block starting at 3072 with offset 29.
            const int at = step * stepFrames + 101;
            if (at >= start && at < start + block)
                midi.addEvent(juce::MidiMessage::noteOn(10, 36 + step, static_cast<juce::uint8>(110)), at - start);
        }
        // Notes 35 and 52 lie directly below and above the kit's range of 36 to 51.
        const int strayAt = 16 * stepFrames + 7;
        if (strayAt >= start && strayAt < start + block) {
            midi.addEvent(juce::MidiMessage::noteOn(10, 35, static_cast<juce::uint8>(110)), strayAt - start);
            midi.addEvent(juce::MidiMessage::noteOn(10, 52, static_cast<juce::uint8>(110)), strayAt - start);
        }
        processor.processBlock(buffer, midi);
        // Must stop the test on failure, since the copy below reads pad channels for a whole block
        // and those pointers are null when there are no pad frames.
        ASSERT_EQ(processor.padOutputFrames(), block);
        for (int i = 0; i < block; ++i) {
            left[static_cast<std::size_t>(start + i)] = buffer.getSample(0, i);
            for (int p = 0; p < 16; ++p)
                for (int ch = 0; ch < 2; ++ch)
                    pads[static_cast<std::size_t>(p * 2 + ch)][static_cast<std::size_t>(start + i)] =
                        processor.padOutputChannel(p, ch)[i];
        }
    }
    EXPECT_EQ(processor.lastPlayedNote(), 51); // 35 and 52 were not accepted

    for (int p = 0; p < 16; ++p) {
        SCOPED_TRACE(p);
        const auto& pad = pads[static_cast<std::size_t>(p * 2)];
        const int step = p * stepFrames + 101;
        // Pad 1 must be zero up to and including sample 3101 and sound at 3102. Earlier pads have
        // been struck by then, so a leak from one pad into another would fail here as well.
        for (int i = 0; i <= step; ++i)
            ASSERT_EQ(pad[static_cast<std::size_t>(i)], 0.0f) << i;
        EXPECT_NE(pad[static_cast<std::size_t>(step + 1)], 0.0f);
        float peak = 0.0f;
        // The window ends well before the next step, 3000 samples later.
        for (int i = step + 1; i < step + 1000; ++i)
            peak = std::max(peak, std::abs(pad[static_cast<std::size_t>(i)]));
        EXPECT_GT(peak, 1e-3f);
    }
    // Added in double so that sixteen float roundings do not use up the tolerance.
    for (std::size_t i = 0; i < left.size(); ++i) {
        double sum = 0.0;
        for (int p = 0; p < 16; ++p)
            sum += pads[static_cast<std::size_t>(p * 2)][i];
        ASSERT_NEAR(left[i], sum, 1e-5) << i;
    }
}

TEST(SoundLabProcessor, AModeChangeSilencesOnlyMidiVoices)
{
    AISynthProcessor processor;
    processor.applyPatch(makeSoundLabFactoryPatch(6)); // Synth
    processor.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 0);
    processor.setAudition(64, true);
    processor.processBlock(buffer, midi);
    // A reference, so the checks after the second block see the engine's new state.
    const SoundLabEngine& engine = processor.engine();
    EXPECT_NE(engine.voice(0).note, -1);
    EXPECT_EQ(engine.voice(48).note, 64); // auditions use their own voices
    EXPECT_EQ(engine.voice(48).channel, SoundLabEngine::auditionSlot);

    auto* mode = processor.parameterAt(0);
    // The host-facing setter takes a value from 0 to 1, so the plain mode value 0 is converted
    // first.
    mode->setValueNotifyingHost(mode->convertTo0to1(0.0f));
    juce::MidiBuffer none;
    // An empty block follows the change, so no new note can refill voice 0 before it is checked.
    processor.processBlock(buffer, none);
    EXPECT_EQ(engine.currentEffectiveMode(), 0);
    EXPECT_EQ(engine.voice(0).note, -1);
    EXPECT_EQ(engine.voice(48).note, 64);
    EXPECT_EQ(processor.padOutputCount(), 16);
}

TEST(SoundLabProcessor, LongBlocksPlayWithoutPadFramesAndLateEventsAreDropped)
{
    AISynthProcessor processor;
    processor.applyPatch(makeSoundLabFactoryPatch(0));
    processor.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> longBlock(2, 20000);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 36, static_cast<juce::uint8>(120)), 0);
    // The block is far longer than the 512 frames prepared for. The main mix still has to sound,
    // while the pad outputs report no frames and null channels.
    processor.processBlock(longBlock, midi);
    EXPECT_EQ(processor.padOutputFrames(), 0);
    EXPECT_EQ(processor.padOutputChannel(0, 0), nullptr);
    EXPECT_GT(longBlock.getMagnitude(0, 0, 20000), 1e-3f);

    // Clears the last played note and the sounding voices. Otherwise the note from the long block
    // would break the -1 and the exact silence expected below.
    processor.reset();
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer late;
    // Offsets in a 256-frame block run from 0 to 255, so 256 is the first one outside.
    late.addEvent(juce::MidiMessage::noteOn(1, 38, static_cast<juce::uint8>(120)), 256);
    processor.processBlock(buffer, late);
    EXPECT_EQ(processor.lastPlayedNote(), -1);
    EXPECT_EQ(buffer.getMagnitude(0, 0, 256), 0.0f);
}

TEST(SoundLabProcessor, ProcessingNeverAllocates)
{
    for (int preset = 0; preset < 8; ++preset) {
        SCOPED_TRACE(preset);
        AISynthProcessor processor;
        processor.applyPatch(makeSoundLabFactoryPatch(preset));
        processor.prepareToPlay(48000.0, 256);
        juce::AudioBuffer<float> buffer(2, 256);
        // The MIDI is built before counting starts, because adding events may allocate.
        std::vector<juce::MidiBuffer> blocks(8);
        for (int b = 0; b < 8; ++b) {
            // Twenty notes at offsets 0 to 228, spread over channels 1 to 3 and notes 36 to 51:
            // block 1 with k = 12 gives 36 + 17 % 16 = 37.
            for (int k = 0; k < 20; ++k)
                blocks[static_cast<std::size_t>(b)].addEvent(
                    juce::MidiMessage::noteOn(1 + k % 3, 36 + (b * 5 + k) % 16, static_cast<juce::uint8>(90)), k * 12);
            blocks[static_cast<std::size_t>(b)].addEvent(juce::MidiMessage::pitchWheel(1, 9000), 7);
            // The sustain pedal goes down in even blocks and up in odd ones, so the note-offs
            // below arrive in both states.
            blocks[static_cast<std::size_t>(b)].addEvent(juce::MidiMessage::controllerEvent(1, 64, b % 2 ? 0 : 127), 9);
            blocks[static_cast<std::size_t>(b)].addEvent(juce::MidiMessage::noteOff(1, 36 + b), 100);
        }
        blocks[7].addEvent(juce::MidiMessage::allNotesOff(1), 200);
        blocks[7].addEvent(juce::MidiMessage::allSoundOff(2), 201);

        // Counts from here on, so the processor, the buffers and the events must exist already.
        test::AllocationCounter counter;
        for (int round = 0; round < 4; ++round)
            for (int b = 0; b < 8; ++b) {
                // Even rounds start the audition notes and odd rounds release them, which covers
                // both paths.
                processor.setAudition(40 + b, round % 2 == 0);
                processor.processBlock(buffer, blocks[static_cast<std::size_t>(b)]);
            }
        EXPECT_EQ(counter.count(), 0u);
    }
}

} // namespace
} // namespace velmora
