// The drum kit measured from its output: onsets at exact sample positions,
// block-size independence, chokes, pad routing, controllers and the models'
// audible shapes.

#include "tests/instruments/instrument_render_support.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace velmora::tests;

// Supplies the engine's name for failure messages, since most tests here repeat their checks in a
// loop over both engines.
const char* engineName(bool studio)
{
    return studio ? "studio" : "classic";
}

// Index of the last nonzero sample in [from, to), or from - 1.
std::int64_t lastSound(const std::vector<float>& samples, std::int64_t from, std::int64_t to)
{
    // Starting one below the range gives silence a result of its own. With from at 0 that is -1,
    // the value the ramp test expects when nothing sounds.
    std::int64_t last = from - 1;
    for (std::int64_t i = from; i < to; ++i)
        if (samples[static_cast<std::size_t>(i)] != 0.0f)
            last = i;
    return last;
}

TEST(DrumKitRender, EveryPadStartsAtItsExactSamplePosition)
{
    // Each note plays its own pad, so its pad output shows its own onset. The
    // studio envelope starts from zero, so its first audible sample is the next one.
    const std::vector<MidiAt> sequence{noteOnAt(0, 36),    noteOnAt(1, 38),    noteOnAt(511, 39),   noteOnAt(512, 42),
                                       noteOnAt(4097, 46), noteOnAt(9001, 49), noteOnAt(12345, 51), noteOnAt(3, 41, 1)};
    // Onsets must not depend on how the samples are cut into blocks. The notes at 511 and 512 fall
    // on either side of a 512-sample boundary, and blocks of one sample put every note at offset
    // 0. The largest block, 1000, is also the size the kit is prepared for.
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const bool studio : {false, true})
            for (const std::vector<int>& blocks : std::vector<std::vector<int>>{{1}, {64}, {512}, {333, 17, 1000}}) {
                SCOPED_TRACE(std::string(engineName(studio)) + " at " + std::to_string(rate) + " Hz, block "
                             + std::to_string(blocks.front()));
                auto drums = makeInstrument("drumsynth", studio, rate, 1000);
                const Rendered out = render(*drums, sequence, 14000, blocks);
                for (const auto& event : sequence) {
                    // Pads are numbered from note 36, so note 41 is pad 5. That note is played at
                    // velocity 1, which checks that the quietest note still makes a sound on its
                    // first sample.
                    const int pad = event.message.getNoteNumber() - 36;
                    EXPECT_EQ(firstSound(out.padLeft[static_cast<std::size_t>(pad)]), event.sample + (studio ? 1 : 0))
                        << "pad " << pad;
                }
                // The note at sample 0 is the earliest in the sequence, so the main mix has to
                // begin where that pad does.
                EXPECT_EQ(firstSound(out.left), studio ? 1 : 0);
            }
}

TEST(DrumKitRender, BlockSizeNeverChangesASample)
{
    std::vector<MidiAt> sequence;
    // Stepping by 5 modulo 16 visits all 16 pads, as 5 and 16 share no factor. Velocities run from
    // 30 to 126 on channels 1 to 3, and i % 7 shifts the onsets so that they do not follow a
    // regular grid.
    for (int i = 0; i < 40; ++i)
        sequence.push_back(noteOnAt(i * 977 + (i % 7), 36 + (i * 5) % 16, 30 + (i * 13) % 97, 1 + i % 3));
    // A pan change and a volume change arrive while notes are playing. They too must take effect
    // at their own sample and not at the start of the block they arrive in.
    sequence.push_back(controllerAt(20000, 10, 20));
    sequence.push_back(controllerAt(25000, 7, 90, 2));
    for (const bool studio : {false, true}) {
        SCOPED_TRACE(engineName(studio));
        auto reference = makeInstrument("drumsynth", studio, 48000.0, 16384);
        const Rendered whole = render(*reference, sequence, 48000, {16384});
        for (const std::vector<int>& blocks : std::vector<std::vector<int>>{{1}, {64}, {256}, {333, 17, 1000, 5}}) {
            auto drums = makeInstrument("drumsynth", studio, 48000.0, 1000);
            const Rendered out = render(*drums, sequence, 48000, blocks);
            // The vectors are compared for exact equality, without a tolerance. Envelopes, noise
            // and parameter handling must therefore advance by samples, as a state updated once
            // per block would give different values for different block sizes.
            EXPECT_EQ(out.left, whole.left) << blocks.front();
            EXPECT_EQ(out.right, whole.right) << blocks.front();
            EXPECT_EQ(out.padLeft, whole.padLeft) << blocks.front();
        }
    }
}

TEST(DrumKitRender, RenderingTwiceGivesIdenticalSamples)
{
    const std::vector<MidiAt> sequence{noteOnAt(10, 36),   noteOnAt(2000, 38), noteOnAt(2000, 42),
                                       noteOnAt(6000, 46), noteOnAt(9000, 42), noteOnAt(15000, 39, 64)};
    for (const bool studio : {false, true}) {
        auto first = makeInstrument("drumsynth", studio);
        auto second = makeInstrument("drumsynth", studio);
        // Two separate kits must agree to the last bit, so their noise cannot depend on a shared
        // or time-based random source. The loudness check below keeps two silent renders from
        // passing as equal.
        const Rendered a = render(*first, sequence, 24000);
        const Rendered b = render(*second, sequence, 24000);
        EXPECT_EQ(a.left, b.left) << engineName(studio);
        EXPECT_EQ(a.right, b.right) << engineName(studio);
        EXPECT_GT(rms(a.left, 0, 24000), 0.001);

        // A reset returns the same processor to the same start.
        first->reset();
        // Exact equality after a reset means that voices, noise and ramps all return to their
        // starting state, even though the kit has already played the whole sequence once.
        const Rendered again = render(*first, sequence, 24000);
        EXPECT_EQ(again.left, a.left) << engineName(studio);
    }
}

TEST(DrumKitRender, ProcessingAllocatesNothingAfterPreparation)
{
    for (const char* kind : {"drumsynth", "polysynth", "fmkeys"})
        for (const bool studio : {false, true}) {
            SCOPED_TRACE(std::string(kind) + " " + engineName(studio));
            auto processor = makeInstrument(kind, studio, 48000.0, 256);
            juce::AudioBuffer<float> buffer(2, 256);
            // The MIDI is built before counting starts, because adding events to a buffer can
            // allocate and would be blamed on the processor.
            std::vector<juce::MidiBuffer> blocks(8);
            for (int b = 0; b < 8; ++b) {
                // Seventy notes are packed into each block, spread over all 16 channels, and i * 3
                // wraps at 256 so that later notes go in between earlier ones. Eight such blocks
                // make the instruments start far more notes than a player would.
                for (int i = 0; i < 70; ++i)
                    blocks[b].addEvent(juce::MidiMessage::noteOn(1 + i % 16, 36 + i % 16, static_cast<juce::uint8>(90)),
                                       (i * 3) % 256);
                blocks[b].addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 5);
                blocks[b].addEvent(juce::MidiMessage::pitchWheel(1, 100), 6);
                blocks[b].addEvent(juce::MidiMessage::noteOff(1, 37), 100);
                blocks[b].addEvent(juce::MidiMessage::controllerEvent(1, 123, 0), 200);
                // This message is longer than a juce::MidiMessage can store in itself, so building
                // one from it takes heap memory. A processor that turned each event into a message
                // object would be caught here.
                const juce::uint8 sysex[]{0x7E, 0x7F, 0x09, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
                blocks[b].addEvent(juce::MidiMessage::createSysExMessage(sysex, static_cast<int>(sizeof sysex)), 7);
            }
            setPlain(*processor, "character", studio ? 1.0f : 0.0f);
            // The counter is created last, after the instrument, the audio buffer, the MIDI and
            // the parameter change, so that it sees processing alone. The parameter change inside
            // the loop is counted as well and must not allocate either.
            test::AllocationCounter counter;
            for (int b = 0; b < 8; ++b) {
                if (b == 4) // a parameter change in between: the studio engine ramps it
                    processor->floatParameters()[2]->setValueNotifyingHost(0.3f);
                processor->processBlock(buffer, blocks[static_cast<std::size_t>(b)]);
            }
            EXPECT_EQ(counter.count(), 0u);
        }
}

TEST(DrumKitRender, NotesOutsideTheKitAndNoteOffsChangeNothing)
{
    for (const bool studio : {false, true}) {
        auto drums = makeInstrument("drumsynth", studio);
        // The kit covers notes 36 to 51. 35 and 52 are the first notes outside on each side, and 0
        // and 127 are the ends of the MIDI range, where a wrong pad index would be furthest off.
        const Rendered outside =
            render(*drums, {noteOnAt(0, 35), noteOnAt(100, 52), noteOnAt(200, 0), noteOnAt(300, 127)}, 4800);
        EXPECT_EQ(firstSound(outside.left), -1) << engineName(studio);
        EXPECT_EQ(firstSound(outside.right), -1) << engineName(studio);

        auto plain = makeInstrument("drumsynth", studio);
        auto withOff = makeInstrument("drumsynth", studio);
        const Rendered a = render(*plain, {noteOnAt(0, 46)}, 24000);
        // The note-off and the velocity-0 note fall within the first 20 samples of the open hat.
        // Had either released or restarted the voice, the exact comparison with the plain render
        // would fail.
        const Rendered b = render(*withOff, {noteOnAt(0, 46), noteOffAt(10, 46), noteOnAt(20, 46, 0)}, 24000);
        // The second "note-on" has velocity 0: a note-off, which the kit ignores.
        EXPECT_EQ(a.left, b.left) << engineName(studio);
    }
}

TEST(DrumKitRender, ChokeGroupCutsTheOpenHatWithinFourMilliseconds)
{
    // Closed hat (pad 6) and open hat (pad 10) share group 1 by default.
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const bool studio : {false, true}) {
            SCOPED_TRACE(std::string(engineName(studio)) + " at " + std::to_string(rate));
            const std::int64_t cut = 3000;
            // 4 ms rounded up to whole samples, plus two of slack: 194 at 48 kHz and 179 at 44.1
            // kHz. Computing it from the rate makes the test fail if the fade is a fixed number of
            // samples.
            const std::int64_t fade = static_cast<std::int64_t>(std::ceil(rate * 0.004)) + 2;
            auto alone = makeInstrument("drumsynth", studio, rate);
            auto choked = makeInstrument("drumsynth", studio, rate);
            const Rendered ringing = render(*alone, {noteOnAt(0, 46)}, 12000);
            const Rendered out = render(*choked, {noteOnAt(0, 46), noteOnAt(cut, 42)}, 12000);
            // An open hat left alone must still be ringing after the point where the choked one is
            // silent. Otherwise its own decay could explain the silence and the choke would not be
            // tested.
            EXPECT_GT(rms(ringing.padLeft[10], cut + fade, cut + fade + 2000), 1e-3);
            EXPECT_TRUE(silentFrom(out.padLeft[10], cut + fade, 12000));
            EXPECT_TRUE(silentFrom(out.padRight[10], cut + fade, 12000));
            EXPECT_NE(out.padLeft[10][static_cast<std::size_t>(cut)], 0.0f); // a fade, not a jump to silence
            EXPECT_GT(rms(out.padLeft[6], cut, cut + 500), 1e-3);
        }
}

TEST(DrumKitRender, PadsOutsideAGroupOrOnAnotherChannelAreNeverCut)
{
    auto reference = makeInstrument("drumsynth", true);
    const Rendered alone = render(*reference, {noteOnAt(0, 36)}, 9600);

    // Kick (group 0) under a closed hat, and an open hat on channel 2 under a
    // closed hat on channel 1.
    auto drums = makeInstrument("drumsynth", true);
    // The kick's pad must match its solo render exactly, so even a brief dip caused by the closed
    // hat would be noticed. The open hat shares the closed hat's group but plays on channel 2,
    // which shows that choking is kept within a channel.
    const Rendered out = render(*drums, {noteOnAt(0, 36), noteOnAt(0, 46, 100, 2), noteOnAt(2000, 42)}, 9600);
    EXPECT_EQ(out.padLeft[0], alone.padLeft[0]);
    EXPECT_GT(rms(out.padLeft[10], 4000, 6000), 1e-3);

    // Group 0 on both sides: a kick never cuts another kick.
    auto twice = makeInstrument("drumsynth", false);
    // A long decay keeps the first kick alive when the second one arrives 2,400 samples later.
    setPlain(*twice, "pad0.decay", 4.0f);
    const Rendered doubled = render(*twice, {noteOnAt(0, 36), noteOnAt(2400, 36)}, 9600);
    // Both kicks go to the same pad output, where their sounds cannot be told apart. The voices
    // are examined instead: two of them must hold note 36, so the second kick took a new voice and
    // left the first in place.
    EXPECT_EQ(twice->voiceEngine().voices()[0].note, 36);
    EXPECT_EQ(twice->voiceEngine().voices()[1].note, 36);
}

TEST(DrumKitRender, PadOutputsAddUpToTheMainMixAndLeaveOutChannel16UntilConnected)
{
    std::vector<MidiAt> sequence;
    for (int pad = 0; pad < 16; ++pad)
        sequence.push_back(noteOnAt(pad * 300, 36 + pad, 110));
    const std::int64_t late = 7000;
    sequence.push_back(noteOnAt(late, 38, 110, 16));

    // The channel-16 snare on its own (studio voices draw their own noise, so
    // it sounds the same inside the full sequence).
    auto soloKit = makeInstrument("drumsynth", true);
    const Rendered solo = render(*soloKit, {noteOnAt(late, 38, 110, 16)}, 14400);
    EXPECT_GT(rms(solo.left, late, late + 1000), 1e-3);
    // The snare is heard in the main mix but not on its pad, because pad outputs count as not
    // connected until setPadOutputsConnected says otherwise.
    EXPECT_EQ(firstSound(solo.padLeft[2]), -1);

    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "connected" : "not connected");
        auto drums = makeInstrument("drumsynth", true);
        // Panning one pad off centre makes left and right differ, so swapped channels or a pan
        // applied to the main mix alone would show in the sums.
        setPlain(*drums, "pad5.pan", -0.7f);
        drums->setPadOutputsConnected(connected);
        const Rendered out = render(*drums, sequence, 14400);
        double largestGap = 0.0;
        for (std::size_t i = 0; i < out.left.size(); ++i) {
            double left = 0.0, right = 0.0;
            for (int pad = 0; pad < 16; ++pad) {
                left += out.padLeft[static_cast<std::size_t>(pad)][i];
                right += out.padRight[static_cast<std::size_t>(pad)][i];
            }
            if (!connected) { // what the pads miss is exactly the channel-16 snare
                left += solo.left[i];
                right += solo.right[i];
            }
            // Keeps the largest difference on either side over the whole render, so one wrong
            // sample is enough to fail. The limit of 1e-6 allows for adding the voices in a
            // different order, which rounds differently in float.
            largestGap = std::max({largestGap, std::abs(left - out.left[i]), std::abs(right - out.right[i])});
        }
        EXPECT_LT(largestGap, 1e-6);
        EXPECT_GT(rms(out.left, late, late + 1000), 1e-3);
    }
}

TEST(DrumKitRender, PanAndLevelsFollowThePadAndChannelControllers)
{
    struct Case {
        const char* name;
        std::vector<MidiAt> controllers;
        bool leftSilent, rightSilent;
    };
    // Controllers 10, 7, 11 and 121 are pan, volume, expression and Reset All Controllers. The
    // reset brings expression back to full but leaves volume and pan as they were, which the three
    // reset cases tell apart. The last case sends its pan to channel 2 while the note plays on
    // channel 1.
    const std::vector<Case> cases{
        {"pan hard left", {controllerAt(0, 10, 0)}, false, true},
        {"pan hard right", {controllerAt(0, 10, 127)}, true, false},
        {"volume off", {controllerAt(0, 7, 0)}, true, true},
        {"expression off", {controllerAt(0, 11, 0)}, true, true},
        {"reset restores expression", {controllerAt(0, 11, 0), controllerAt(0, 121, 0)}, false, false},
        {"reset keeps volume", {controllerAt(0, 7, 0), controllerAt(0, 121, 0)}, true, true},
        {"reset keeps pan", {controllerAt(0, 10, 0), controllerAt(0, 121, 0)}, false, true},
        {"another channel's pan", {controllerAt(0, 10, 0, 2)}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto drums = makeInstrument("drumsynth", false);
        auto sequence = c.controllers;
        // The note comes one sample after the controllers, so they are already in force when its
        // voice starts.
        sequence.push_back(noteOnAt(1, 38));
        const Rendered out = render(*drums, sequence, 4800);
        EXPECT_EQ(firstSound(out.left) == -1, c.leftSilent);
        EXPECT_EQ(firstSound(out.right) == -1, c.rightSilent);
    }

    // Equal-power: centred, each side carries sqrt(1/2) of the voice; half the
    // volume halves both sides.
    auto full = makeInstrument("drumsynth", false);
    auto half = makeInstrument("drumsynth", false);
    const Rendered a = render(*full, {noteOnAt(0, 36)}, 2400);
    // Sending the highest volume and expression must give the same samples as sending nothing, so
    // the defaults are full level.
    const Rendered b = render(*half, {controllerAt(0, 7, 127), controllerAt(0, 11, 127), noteOnAt(0, 36)}, 2400);
    const Rendered c =
        render(*makeInstrument("drumsynth", false),
               {controllerAt(0, 7, 0), controllerAt(0, 7, 127), controllerAt(0, 11, 127), noteOnAt(0, 36)}, 2400);
    EXPECT_EQ(a.left, a.right);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.left, c.left);
    auto quieter = makeInstrument("drumsynth", false);
    const Rendered d = render(*quieter, {controllerAt(0, 11, 64), noteOnAt(0, 36)}, 2400);
    // Expression scales the voice linearly: a value of 64 gives 64 / 127, about 0.504. Every 97th
    // sample is compared, which is enough to cover the whole decay.
    for (std::size_t i = 0; i < 2400; i += 97)
        EXPECT_NEAR(d.left[i], a.left[i] * 64.0 / 127.0, 1e-6);

    // A pad panned hard left through its own parameter.
    auto panned = makeInstrument("drumsynth", true);
    // Hard left must give exactly zero on the right and not just a very small value. The left side
    // starts at sample 1, as the studio envelope is zero on its first sample.
    setPlain(*panned, "pad2.pan", -1.0f);
    const Rendered e = render(*panned, {noteOnAt(0, 38)}, 2400);
    EXPECT_EQ(firstSound(e.right), -1);
    EXPECT_EQ(firstSound(e.left), 1);
}

TEST(DrumKitRender, AllSoundOffSilencesAtOnceAndAllNotesOffFadesQuickly)
{
    for (const bool studio : {false, true}) {
        SCOPED_TRACE(engineName(studio));
        auto cut = makeInstrument("drumsynth", studio);
        // Controller 120 is All Sound Off. The sample before it still sounds and the one at its
        // position is already zero, so there is no fade and no wait for the end of the block.
        const Rendered hard = render(*cut, {noteOnAt(0, 36), controllerAt(1000, 120, 0)}, 4800);
        EXPECT_NE(hard.left[999], 0.0f);
        EXPECT_TRUE(silentFrom(hard.left, 1000, 4800));

        auto faded = makeInstrument("drumsynth", studio);
        const Rendered soft = render(*faded, {noteOnAt(0, 36), controllerAt(1000, 123, 0)}, 9600);
        EXPECT_NE(soft.left[1000], 0.0f);
        // Controller 123 is All Notes Off. The kit ignores plain note-offs but does act on this
        // one, with a fade that must end within 48,000 / 20 = 2,400 samples, or 50 ms, plus two of
        // slack.
        EXPECT_TRUE(silentFrom(soft.left, 1000 + 48000 / 20 + 2, 9600));

        // All Sound Off on another channel leaves the kick alone.
        auto other = makeInstrument("drumsynth", studio);
        const Rendered kept = render(*other, {noteOnAt(0, 36), controllerAt(1000, 120, 0, 5)}, 4800);
        EXPECT_GT(rms(kept.left, 1000, 1500), 1e-3);
    }
}

TEST(DrumKitRender, EventsAtOrBeyondTheBlockEndAreNeverApplied)
{
    auto drums = makeInstrument("drumsynth", false, 48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    // A block of 256 samples has positions 0 to 255, so 256 is the first one outside it.
    midi.addEvent(juce::MidiMessage::noteOn(1, 36, static_cast<juce::uint8>(100)), 256);
    midi.addEvent(juce::MidiMessage::noteOn(1, 38, static_cast<juce::uint8>(100)), 4000);
    drums->processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 256), 0.0f);
    midi.clear();
    // A second block without MIDI shows that the late events were dropped and not held back for
    // the next block, where 256 would have become position 0.
    drums->processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 256), 0.0f);
    // The voices are checked as well as the audio, since a voice could have been started and still
    // be silent.
    for (const auto& voice : drums->voiceEngine().voices())
        EXPECT_FALSE(voice.sounding());
}

TEST(DrumKitRender, AMonoBufferStaysSilentAndIgnoresItsMidi)
{
    auto drums = makeInstrument("drumsynth", true, 48000.0, 256);
    juce::AudioBuffer<float> mono(1, 256);
    // A nonzero sample is planted in the buffer first. Silence afterwards shows that the processor
    // cleared the buffer, not merely that it added nothing to it.
    mono.setSample(0, 10, 0.5f);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 36, static_cast<juce::uint8>(100)), 0);
    drums->processBlock(mono, midi);
    EXPECT_EQ(mono.getMagnitude(0, 256), 0.0f);
    for (const auto& voice : drums->voiceEngine().voices())
        EXPECT_FALSE(voice.sounding());
}

// Frequency from the zero crossings in [from, to).
double crossingFrequency(const std::vector<float>& samples, std::int64_t from, std::int64_t to, double rate)
{
    std::int64_t first = -1, last = -1;
    int crossings = 0;
    for (std::int64_t i = from + 1; i < to; ++i) {
        const float a = samples[static_cast<std::size_t>(i - 1)];
        const float b = samples[static_cast<std::size_t>(i)];
        // Zero counts as positive, so a stretch of zeros after a positive sample adds no
        // crossings, and a sample of exactly zero does not count twice.
        if ((a < 0.0f) != (b < 0.0f)) {
            if (first < 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    // n crossings enclose n - 1 half cycles, so three crossings spread over 1,000 samples at 48
    // kHz are one cycle of 48 Hz. Fewer than two crossings enclose nothing, and returning 0 also
    // avoids dividing by a zero distance.
    return crossings < 2 ? 0.0 : (crossings - 1) / 2.0 / (static_cast<double>(last - first) / rate);
}

TEST(DrumKitRender, KickSweepsDownToItsTunedBodyFrequency)
{
    struct Case {
        bool studio;
        float tune, tone;
        double body; // Hz after the sweep
        double startRatio; // sweep start over body
    };
    // Tune is in semitones, so 12 doubles the body frequency and -12 halves it, while the ratio of
    // the sweep's start to the body stays the same. In the studio cases tone raises that ratio
    // from 2.2 to 3.9 and leaves the body at 49 Hz.
    const Case cases[]{
        {false, 0.0f, 0.5f, 48.0, 5.0}, {false, 12.0f, 0.5f, 96.0, 5.0}, {false, -12.0f, 0.5f, 24.0, 5.0},
        {true, 0.0f, 0.0f, 49.0, 2.2},  {true, 0.0f, 1.0f, 49.0, 3.9},   {true, 12.0f, 0.0f, 98.0, 2.2},
    };
    const double rate = 48000.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(engineName(c.studio)) + " tune " + std::to_string(c.tune) + " tone "
                     + std::to_string(c.tone));
        auto drums = makeInstrument("drumsynth", c.studio, rate);
        setPlain(*drums, "pad0.tune", c.tune);
        setPlain(*drums, "pad0.tone", c.tone);
        // A long decay keeps the body sounding through the two seconds measured. Transient, noise
        // and drive are turned off because they would add zero crossings that do not belong to the
        // swept tone.
        setPlain(*drums, "pad0.decay", 4.0f);
        setPlain(*drums, "pad0.transient", 0.0f);
        setPlain(*drums, "pad0.noise", 0.0f);
        setPlain(*drums, "pad0.drive", 0.0f);
        const Rendered out = render(*drums, {noteOnAt(0, 36)}, 96000);
        // Measuring starts at half a second, when the sweep has settled on the body frequency, and
        // a 1% margin covers the uneven ends of the window.
        EXPECT_NEAR(crossingFrequency(out.left, 24000, 96000, rate), c.body, c.body * 0.01);
        // The first half cycle: over its short length the sweep has barely
        // fallen, so it shows the start frequency (within the sweep's fall).
        std::int64_t firstCrossing = -1;
        // The search skips the step from sample 0 to 1, where a studio voice is still leaving zero
        // and its sign says nothing about the tone.
        for (std::int64_t i = 2; i < 96000 && firstCrossing < 0; ++i)
            if ((out.left[static_cast<std::size_t>(i - 1)] < 0.0f) != (out.left[static_cast<std::size_t>(i)] < 0.0f))
                firstCrossing = i;
        // The first crossing ends half a cycle, hence the factor 2. For the classic kick at 48 Hz
        // with ratio 5, the limits of 144 and 244.8 Hz accept a crossing from sample 99 to 166. If
        // no crossing is found, the -1 gives a negative frequency and the lower limit fails.
        const double startFrequency = rate / (2.0 * static_cast<double>(firstCrossing));
        EXPECT_GT(startFrequency, c.body * c.startRatio * 0.6);
        EXPECT_LT(startFrequency, c.body * c.startRatio * 1.02);
    }
}

TEST(DrumKitRender, ClapsShowTheirBursts)
{
    // Classic: bursts every 12 ms for 36 ms; studio: bursts at 0, 9 and 20 ms.
    struct Case {
        bool studio;
        std::vector<double> bursts;
        double calm; // a moment without a burst
    };
    // The burst at 0 is not listed, because there is no sound before it to compare with. The calm
    // moments lie between two bursts: 18 ms between 12 and 24, and 15 ms between 9 and 20.
    const Case cases[]{{false, {0.012, 0.024}, 0.018}, {true, {0.009, 0.020}, 0.015}};
    const double rate = 48000.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(engineName(c.studio));
        auto drums = makeInstrument("drumsynth", c.studio, rate);
        setPlain(*drums, "pad3.transient", 0.0f);
        setPlain(*drums, "pad3.drive", 0.0f);
        setPlain(*drums, "pad3.decay", 1.0f);
        setPlain(*drums, "pad3.noise", 0.5f);
        const Rendered out = render(*drums, {noteOnAt(0, 39)}, 4800);
        // Noise: compare the loudness of the millisecond after a moment with the one before.
        const auto window = [&](double centre, bool after) {
            const auto at = static_cast<std::int64_t>(centre * rate);
            // 48 samples are 1 ms at this rate. Comparing two neighbouring windows makes the ratio
            // independent of the clap's overall level and little affected by its slow decay.
            return after ? rms(out.left, at, at + 48) : rms(out.left, at - 48, at);
        };
        for (const double burst : c.bursts)
            EXPECT_GT(window(burst, true) / window(burst, false), 1.3) << burst;
        EXPECT_LT(window(c.calm, true) / window(c.calm, false), 1.1);
    }
}

TEST(DrumKitRender, StudioEngineRampsParameterChangesOver12Milliseconds)
{
    // The kick's gain drops to 0 between two blocks: the classic engine falls
    // silent at once, the studio engine ramps down over 576 samples at 48 kHz.
    for (const bool studio : {false, true}) {
        auto drums = makeInstrument("drumsynth", studio, 48000.0, 512);
        setPlain(*drums, "pad0.decay", 4.0f);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 36, static_cast<juce::uint8>(100)), 0);
        drums->processBlock(buffer, midi);
        // Without this the same note-on would be played again in each of the following blocks and
        // restart the kick during the ramp.
        midi.clear();
        setPlain(*drums, "pad0.gain", 0.0f);
        std::vector<float> after;
        for (int block = 0; block < 3; ++block) {
            drums->processBlock(buffer, midi);
            after.insert(after.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 512);
        }
        // The ramp takes 12 ms x 48,000 = 576 samples and reaches zero on the last of them, index
        // 575, so 574 is the last one heard. It is longer than a block of 512, so it also has to
        // continue across a block boundary.
        EXPECT_EQ(lastSound(after, 0, 1536), studio ? 574 : -1) << engineName(studio);
    }

    // The first studio block after a reset takes every value at once.
    auto fresh = makeInstrument("drumsynth", true, 48000.0, 512);
    setPlain(*fresh, "pad0.gain", 0.0f);
    // The gain was set to 0 before anything was rendered. Were it ramped down from its earlier
    // value, the start of the kick would be heard, so silence shows that the first block does not
    // ramp.
    const Rendered out = render(*fresh, {noteOnAt(0, 36)}, 1024);
    EXPECT_EQ(firstSound(out.left), -1);
}

TEST(DrumKitRender, StudioTakeoverCrossfadesFromTheStolenVoice)
{
    // Channel 16 has voices 48-63. The first note (pad 5) is the oldest; fifteen
    // more on pad 4 fill the range; the seventeenth (pad 3) steals the pad-5
    // voice and starts from that voice's last sample instead of from silence.
    std::vector<MidiAt> sequence{noteOnAt(0, 41, 100, 16)};
    // Fifteen notes from sample 10 to 150 bring the channel to 16 voices, the number in its range.
    // They share pad 4, which leaves the outputs of pads 5 and 3 free to show the stolen and the
    // new voice separately.
    for (int i = 1; i < 16; ++i)
        sequence.push_back(noteOnAt(i * 10, 40, 100, 16));
    const std::int64_t steal = 2000;
    sequence.push_back(noteOnAt(steal, 39, 100, 16));

    auto drums = makeInstrument("drumsynth", true);
    // The stolen voice has to be still sounding at sample 2,000, otherwise there would be no last
    // sample to take over.
    setPlain(*drums, "pad5.decay", 4.0f);
    // Pad outputs leave out channel 16 unless they are connected, and the whole test reads its
    // result from them.
    drums->setPadOutputsConnected(true);
    const Rendered out = render(*drums, sequence, 4800);
    EXPECT_NE(out.padLeft[5][steal - 1], 0.0f);
    EXPECT_TRUE(silentFrom(out.padLeft[5], steal, 4800));
    // The new voice's own envelope is zero on its first sample, so what is heard there is the
    // stolen voice's last value alone, and the two must be equal. It comes out on the new note's
    // pad while the old pad stops at once.
    EXPECT_EQ(out.padLeft[3][steal], out.padLeft[5][steal - 1]);
    // Without the takeover a studio voice would first be heard one sample later, at steal + 1.
    EXPECT_EQ(firstSound(out.padLeft[3]), steal);

    // The classic engine has no takeover: the clap starts on its own.
    auto classic = makeInstrument("drumsynth", false);
    setPlain(*classic, "pad5.decay", 4.0f);
    classic->setPadOutputsConnected(true);
    const Rendered plain = render(*classic, sequence, 4800);
    // Classic steals the same voice and also silences its pad at once, but the new clap's first
    // sample has no link to the level at which the old sound ended.
    EXPECT_TRUE(silentFrom(plain.padLeft[5], steal, 4800));
    EXPECT_NE(plain.padLeft[3][steal], plain.padLeft[5][steal - 1]);
}

} // namespace
} // namespace velmora
