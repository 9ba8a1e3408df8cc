/*
 * Plays MIDI into a Sound Lab processor in blocks of 64 frames and inspects the engine's voices
 * after each block, without listening to the audio. The Lab helper loads a factory sound, sets
 * parameters by their row in the parameter table and finds voices by note. After changing
 * parameters a test calls settle() before it plays, since new values take several blocks to
 * arrive. The tests cover the drum kit's note range, choke groups, voice stealing, mono legato,
 * and the pedal and pitch wheel.
 */
#include "instruments/sound_lab/sound_lab_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "instruments/sound_lab/sound_lab_processor.h"

namespace velmora {
namespace {

// A prepared processor with one stereo block that play() reuses for each call.
struct Lab {
    AISynthProcessor processor;
    juce::AudioBuffer<float> buffer{2, 64};

    // The patch goes in before prepareToPlay, and one empty block then runs, so a test starts with
    // the engine already processing.
    explicit Lab(int preset)
    {
        processor.applyPatch(makeSoundLabFactoryPatch(preset));
        processor.prepareToPlay(48000.0, 64);
        play({});
    }
    void set(std::size_t position, float value)
    {
        // Positions follow the parameter table: 27 global rows, then 13 rows for each pad. The
        // value is given in the parameter's own units.
        auto* parameter = processor.parameterAt(position);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }
    // One 64-frame block with the messages at frame 0, in order.
    void play(const std::vector<juce::MidiMessage>& messages)
    {
        juce::MidiBuffer midi;
        // A MidiBuffer puts an event after those already at the same frame, so the order of the
        // list is the order the engine sees.
        for (const auto& message : messages)
            midi.addEvent(message, 0);
        processor.processBlock(buffer, midi);
    }
    // Parameter changes glide in over about 8 ms; 40 blocks let them arrive.
    void settle()
    {
        // 40 blocks of 64 frames are 2560 frames, about 53 ms at 48 kHz.
        for (int block = 0; block < 40; ++block)
            play({});
    }
    const SoundLabEngine& engine() { return processor.engine(); }
    int voiceWithNote(int note, int channel = 0)
    {
        // Channels are counted from 0 here but from 1 in MIDI messages, so a note sent on channel
        // 2 is found under 1. Returns the first match, or -1, which must not be used as a voice
        // index.
        for (int i = 0; i < SoundLabEngine::voiceCount; ++i)
            if (engine().voice(i).note == note && engine().voice(i).channel == channel)
                return i;
        return -1;
    }
};

juce::MidiMessage on(int note, int channel = 1)
{
    // The cast chooses the overload with a velocity from 0 to 127 over the one that takes a float
    // from 0 to 1.
    return juce::MidiMessage::noteOn(channel, note, static_cast<juce::uint8>(100));
}

juce::MidiMessage off(int note, int channel = 1)
{
    return juce::MidiMessage::noteOff(channel, note);
}

// The kit spans notes 36 to 51, pads 0 to 15. The notes just outside either end must start no
// voice and leave the last played note untouched.
TEST(SoundLabEngine, DrumNotesOutsideTheKitAreIgnored)
{
    Lab lab(0);
    lab.play({on(35), on(52)});
    EXPECT_EQ(lab.processor.lastPlayedNote(), -1);
    EXPECT_EQ(lab.voiceWithNote(35), -1);
    lab.play({on(36), on(51)});
    EXPECT_EQ(lab.engine().voice(lab.voiceWithNote(36)).pad, 0);
    EXPECT_EQ(lab.engine().voice(lab.voiceWithNote(51)).pad, 15);
    EXPECT_EQ(lab.processor.lastPlayedNote(), 51);
}

TEST(SoundLabEngine, ChokeGroupsFadeWithinFourMilliseconds)
{
    // Group 0 stands for no group, so there the first pad must ring on. Group 3 must silence it.
    for (const int group : {0, 3}) {
        SCOPED_TRACE(group);
        Lab lab(0);
        // Pads 1 and 2 (notes 37, 38) share the group, with long decays.
        for (int pad : {1, 2}) {
            // Offset 10 in a pad's rows is its choke group and offset 3 its decay, so pad 2's
            // choke is row 27 + 26 + 10 = 63. A decay of 2 seconds keeps the voice from ending by
            // itself during the test.
            lab.set(27 + 13 * pad + 10, static_cast<float>(group));
            lab.set(27 + 13 * pad + 3, 2.0f);
        }
        lab.settle();
        lab.play({on(37)});
        const int first = lab.voiceWithNote(37);
        ASSERT_NE(first, -1);
        lab.play({on(38)});
        // With the block that carried the second note this makes 256 frames, enough for the whole
        // fade.
        for (int block = 0; block < 3; ++block) // 4 ms is 192 samples
            lab.play({});
        EXPECT_EQ(lab.voiceWithNote(37) == -1, group != 0);
    }
}

TEST(SoundLabEngine, FortyNinthNoteStealsTheOldestAndAuditionsKeepTheirVoices)
{
    Lab lab(6); // polyphonic synth
    lab.set(22, 0.0f);
    lab.set(15, 5.0f); // long release
    lab.settle();
    lab.processor.setAudition(100, true);
    // Notes 20 to 67 fill voices 0 to 47, while the audition sits in voice 48 outside that range.
    // The next note must therefore take voice 0, where note 20 began.
    std::vector<juce::MidiMessage> notes;
    for (int n = 0; n < 48; ++n)
        notes.push_back(on(20 + n));
    lab.play(notes);
    EXPECT_EQ(lab.voiceWithNote(100, SoundLabEngine::auditionSlot), 48);
    lab.play({on(90)});
    EXPECT_EQ(lab.voiceWithNote(20), -1); // the oldest note gave way
    EXPECT_EQ(lab.voiceWithNote(90), 0);
    EXPECT_EQ(lab.voiceWithNote(100, SoundLabEngine::auditionSlot), 48);
}

TEST(SoundLabEngine, MonoReturnsToTheHeldKeyWithoutRetrigger)
{
    Lab lab(4); // mono bass
    lab.set(22, 1.0f);
    // A slow glide, so that the pitch can be caught between the two notes after a single block.
    lab.set(23, 0.2f);
    lab.settle();
    lab.play({on(48)});
    lab.play({});
    const int voice = lab.voiceWithNote(48);
    ASSERT_NE(voice, -1);
    const double before = lab.engine().voice(voice).frequency;
    lab.play({on(50)});
    EXPECT_EQ(lab.engine().voice(voice).note, 50);
    const double timeBefore = lab.engine().voice(voice).time;
    // The voice has run three blocks by now, 192 frames or 4 ms. A restart would leave only the
    // last block, 1.3 ms.
    EXPECT_GT(timeBefore, 0.002); // not restarted
    EXPECT_LT(lab.engine().voice(voice).frequency, 440.0 * std::pow(2.0, (50.0 - 69.0) / 12.0)); // gliding up
    EXPECT_GT(lab.engine().voice(voice).frequency, before);
    // Key 48 was not released, so the same voice goes back to it and its clock keeps running.
    lab.play({off(50)});
    EXPECT_EQ(lab.engine().voice(voice).note, 48);
    EXPECT_TRUE(lab.engine().voice(voice).held);
    EXPECT_GT(lab.engine().voice(voice).time, timeBefore);
}

TEST(SoundLabEngine, PedalControllersAndPitchWheel)
{
    Lab lab(6);
    lab.set(22, 0.0f);
    lab.settle();
    // All three fall on frame 0 of one block. The pedal must be handled before the note off, or
    // the note would be released at once.
    lab.play({juce::MidiMessage::controllerEvent(1, 64, 127), on(60), off(60)});
    const int voice = lab.voiceWithNote(60);
    ASSERT_NE(voice, -1);
    EXPECT_NE(lab.engine().voice(voice).stage, 4);
    // Controller 64 counts as up below 64, so 10 lifts the pedal and the waiting note off takes
    // effect, seen as stage 4.
    lab.play({juce::MidiMessage::controllerEvent(1, 64, 10)});
    EXPECT_EQ(lab.engine().voice(voice).stage, 4);

    // Maximum wheel raises a new note by 8191/4096 semitones; controller 121 restores
    // bend and expression but not volume.
    lab.play({juce::MidiMessage::pitchWheel(2, 16383), juce::MidiMessage::controllerEvent(2, 7, 50),
              juce::MidiMessage::controllerEvent(2, 11, 20), on(69, 2)});
    lab.play({});
    const int bent = lab.voiceWithNote(69, 1);
    ASSERT_NE(bent, -1);
    // Row 2 is fine tuning in cents, which is part of the expected pitch. The wheel's 16383 lies
    // 8191 above its centre of 8192, giving just under 2 semitones.
    const double fine = lab.processor.parameterAt(2)->get();
    EXPECT_NEAR(lab.engine().voice(bent).frequency, 440.0 * std::pow(2.0, (fine / 100.0 + 8191.0 / 4096.0) / 12.0),
                1e-6);
    lab.play({juce::MidiMessage::controllerEvent(2, 121, 0)});
    lab.play({});
    EXPECT_NEAR(lab.engine().voice(bent).frequency, 440.0 * std::pow(2.0, fine / 1200.0), 1e-6);
}

} // namespace
} // namespace velmora
