// Voice allocation, stealing, controllers, sustain and mono of the voice
// engine, observed through the voices it holds after each block.

#include "instruments/voices/parameter_smoother.h"
#include "tests/instruments/instrument_render_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora {
namespace {

using namespace velmora::tests;

// Plays the events in one block of the given length.
void play(BuiltinInstrumentProcessor& processor, const std::vector<MidiAt>& events, int frames = 64)
{
    juce::AudioBuffer<float> buffer(2, frames);
    juce::MidiBuffer midi;
    for (const auto& event : events)
        midi.addEvent(event.message, static_cast<int>(event.sample));
    processor.processBlock(buffer, midi);
}

const InstrumentVoice* voiceWithNote(const BuiltinInstrumentProcessor& processor, int note, int channelIndex)
{
    for (const auto& voice : processor.voiceEngine().voices())
        if (voice.sounding() && voice.note == note && voice.channel == channelIndex)
            return &voice;
    return nullptr;
}

// A voice that has not been released: sounding and not in its release.
const InstrumentVoice* unreleasedVoiceWithNote(const BuiltinInstrumentProcessor& processor, int note, int channelIndex)
{
    const InstrumentVoice* voice = voiceWithNote(processor, note, channelIndex);
    return voice != nullptr && voice->stage != VoiceStage::release ? voice : nullptr;
}

int unreleasedVoices(const BuiltinInstrumentProcessor& processor)
{
    int count = 0;
    for (const auto& voice : processor.voiceEngine().voices())
        count += voice.sounding() && voice.stage != VoiceStage::release ? 1 : 0;
    return count;
}

int soundingVoices(const BuiltinInstrumentProcessor& processor)
{
    int count = 0;
    for (const auto& voice : processor.voiceEngine().voices())
        count += voice.sounding() ? 1 : 0;
    return count;
}

TEST(InstrumentVoiceEngine, FortyEightVoicesServeChannels1To15AndTheOldestIsTakenOver)
{
    for (const bool studio : {false, true}) {
        SCOPED_TRACE(studio ? "studio" : "classic");
        auto synth = makeInstrument("polysynth", studio);
        std::vector<MidiAt> notes;
        for (int i = 0; i < 48; ++i)
            notes.push_back(noteOnAt(i, 30 + i, 100, 1 + i % 15));
        play(*synth, notes);
        const auto& voices = synth->voiceEngine().voices();
        for (int i = 0; i < 48; ++i) {
            EXPECT_EQ(voices[static_cast<std::size_t>(i)].note, 30 + i);
            EXPECT_EQ(voices[static_cast<std::size_t>(i)].startStamp, static_cast<std::uint64_t>(i + 1));
        }
        for (int i = 48; i < 64; ++i)
            EXPECT_FALSE(voices[static_cast<std::size_t>(i)].sounding());

        // A 49th note takes voice 0 (smallest start stamp), the next one voice 1.
        play(*synth, {noteOnAt(0, 100, 100, 3), noteOnAt(1, 101, 100, 7)});
        EXPECT_EQ(voices[0].note, 100);
        EXPECT_EQ(voices[0].channel, 2);
        EXPECT_EQ(voices[1].note, 101);
        EXPECT_EQ(soundingVoices(*synth), 48);

        // Sixteen notes on channel 16 take voices 48-63 and disturb nothing else.
        std::vector<MidiAt> channel16;
        for (int i = 0; i < 16; ++i)
            channel16.push_back(noteOnAt(i, 40 + i, 100, 16));
        play(*synth, channel16);
        for (int i = 0; i < 48; ++i)
            EXPECT_NE(voices[static_cast<std::size_t>(i)].channel, 15) << i;
        for (int i = 48; i < 64; ++i) {
            EXPECT_EQ(voices[static_cast<std::size_t>(i)].channel, 15);
            EXPECT_EQ(voices[static_cast<std::size_t>(i)].note, 40 + i - 48);
        }
        // A seventeenth note on channel 16 takes over voice 48, still within its range.
        play(*synth, {noteOnAt(0, 90, 100, 16)});
        EXPECT_EQ(voices[48].note, 90);
        EXPECT_EQ(voices[2].note, 32);
        EXPECT_EQ(soundingVoices(*synth), 64);
    }
}

TEST(InstrumentVoiceEngine, PitchWheelSpansTwoSemitones)
{
    struct Case {
        int value;
        double ratio;
    };
    const Case cases[]{{0, std::pow(2.0, -1.0 / 6.0)},
                       {8192, 1.0},
                       {16383, std::pow(2.0, 8191.0 / 49152.0)},
                       {4096, std::pow(2.0, -1.0 / 12.0)}};
    for (const auto& c : cases) {
        auto synth = makeInstrument("polysynth", true);
        play(*synth, {{0, juce::MidiMessage::pitchWheel(4, c.value)}});
        EXPECT_NEAR(synth->voiceEngine().controllers(3).bendRatio, c.ratio, 1e-6) << c.value;
        EXPECT_EQ(synth->voiceEngine().controllers(0).bendRatio, 1.0f);
        // Reset All Controllers brings the wheel back to rest.
        play(*synth, {controllerAt(0, 121, 0, 4)});
        EXPECT_EQ(synth->voiceEngine().controllers(3).bendRatio, 1.0f);
    }
}

TEST(InstrumentVoiceEngine, ChannelControllersTakeTheirValues)
{
    struct Case {
        int controller, value;
        float volume, expression, pan;
    };
    const Case cases[]{
        {7, 0, 0.0f, 1.0f, 0.0f},   {7, 127, 1.0f, 1.0f, 0.0f},          {11, 64, 1.0f, 64.0f / 127.0f, 0.0f},
        {10, 0, 1.0f, 1.0f, -1.0f}, {10, 64, 1.0f, 1.0f, 0.0f},          {10, 127, 1.0f, 1.0f, 1.0f},
        {10, 1, 1.0f, 1.0f, -1.0f}, {10, 96, 1.0f, 1.0f, 32.0f / 63.0f},
    };
    for (const auto& c : cases) {
        auto synth = makeInstrument("fmkeys", false);
        play(*synth, {controllerAt(0, c.controller, c.value, 2)});
        const auto& controls = synth->voiceEngine().controllers(1);
        EXPECT_FLOAT_EQ(controls.volume, c.volume) << c.controller << " " << c.value;
        EXPECT_FLOAT_EQ(controls.expression, c.expression) << c.controller << " " << c.value;
        EXPECT_FLOAT_EQ(controls.pan, c.pan) << c.controller << " " << c.value;
    }
}

TEST(InstrumentVoiceEngine, SustainPedalHoldsReleasedKeysUntilLifted)
{
    for (const bool studio : {false, true}) {
        SCOPED_TRACE(studio ? "studio" : "classic");
        auto synth = makeInstrument("polysynth", studio);
        play(*synth, {noteOnAt(0, 60), controllerAt(1, 64, 127), noteOffAt(2, 60)});
        const InstrumentVoice* held = voiceWithNote(*synth, 60, 0);
        ASSERT_NE(held, nullptr);
        EXPECT_FALSE(held->keyDown);
        EXPECT_NE(held->stage, VoiceStage::release);

        play(*synth, {controllerAt(0, 64, 63)}); // 63 and below lifts the pedal
        EXPECT_EQ(unreleasedVoiceWithNote(*synth, 60, 0), nullptr);

        // Reset All Controllers lifts the pedal too; a key still down keeps sounding.
        play(*synth, {noteOnAt(0, 62), noteOnAt(0, 64), controllerAt(1, 64, 100), noteOffAt(2, 62)});
        play(*synth, {controllerAt(0, 121, 0)});
        EXPECT_EQ(unreleasedVoiceWithNote(*synth, 62, 0), nullptr);
        EXPECT_NE(unreleasedVoiceWithNote(*synth, 64, 0), nullptr);
        EXPECT_FALSE(synth->voiceEngine().controllers(0).sustainDown);

        // All Notes Off releases even held keys; All Sound Off clears at once.
        play(*synth, {controllerAt(0, 123, 0)});
        EXPECT_EQ(unreleasedVoices(*synth), 0);
        play(*synth, {noteOnAt(0, 65), noteOnAt(0, 66, 100, 2), controllerAt(1, 120, 0)});
        EXPECT_EQ(voiceWithNote(*synth, 65, 0), nullptr);
        EXPECT_NE(voiceWithNote(*synth, 66, 1), nullptr);
    }
}

TEST(InstrumentVoiceEngine, StudioMonoReturnsToTheHeldKeyWithoutANewAttack)
{
    auto synth = makeInstrument("polysynth", true);
    setPlain(*synth, "mono", 1.0f);
    play(*synth, {noteOnAt(0, 60, 90)});
    play(*synth, {noteOnAt(0, 67, 110)});
    ASSERT_EQ(soundingVoices(*synth), 1);
    const InstrumentVoice* voice = voiceWithNote(*synth, 67, 0);
    ASSERT_NE(voice, nullptr);
    const auto stamp = voice->startStamp;

    play(*synth, {noteOffAt(0, 67)});
    voice = voiceWithNote(*synth, 60, 0);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->startStamp, stamp);
    EXPECT_TRUE(voice->keyDown);
    EXPECT_NE(voice->stage, VoiceStage::release);
    EXPECT_FLOAT_EQ(voice->velocity, 90.0f / 127.0f);

    // The last key up releases it.
    play(*synth, {noteOffAt(0, 60)});
    EXPECT_EQ(unreleasedVoices(*synth), 0);
}

TEST(InstrumentVoiceEngine, ClassicMonoReleasesOnTheLastPlayedKey)
{
    auto synth = makeInstrument("polysynth", false);
    setPlain(*synth, "mono", 1.0f);
    play(*synth, {noteOnAt(0, 60), noteOnAt(1, 67)});
    EXPECT_EQ(soundingVoices(*synth), 1);
    play(*synth, {noteOffAt(0, 67)});
    EXPECT_EQ(unreleasedVoices(*synth), 0);
}

TEST(InstrumentVoiceEngine, MonoGlidesFromThePreviousNote)
{
    auto synth = makeInstrument("polysynth", true);
    setPlain(*synth, "mono", 1.0f);
    setPlain(*synth, "glide", 0.5f);
    play(*synth, {noteOnAt(0, 69)});
    play(*synth, {noteOnAt(63, 81)}); // the block's last frame: one sample of glide
    const InstrumentVoice* voice = voiceWithNote(*synth, 81, 0);
    ASSERT_NE(voice, nullptr);
    // Starts where the first note was and has moved one sample toward 880 Hz.
    EXPECT_NEAR(voice->frequency, 880.0 + std::exp(-1.0 / (0.5 * 48000.0)) * (440.0 - 880.0), 1e-9);

    // Without glide the new note starts at its own pitch, bent by the wheel in the studio engine.
    auto plain = makeInstrument("polysynth", true);
    play(*plain, {{0, juce::MidiMessage::pitchWheel(1, 16383)}, noteOnAt(1, 69)});
    EXPECT_NEAR(voiceWithNote(*plain, 69, 0)->frequency, 440.0 * std::pow(2.0, 8191.0 / 49152.0), 1e-3);
}

TEST(ParameterSmoother, RampsChangesLinearlyOver12MillisecondsExceptTheExcludedOne)
{
    ParameterSmoother smoother;
    std::vector<float> values{1.0f, 0.0f, 5.0f};
    smoother.setTargets(values, 48000.0, 2);
    EXPECT_EQ(smoother.current(0), 1.0); // the first call takes every value at once
    EXPECT_EQ(smoother.current(1), 0.0);
    EXPECT_FALSE(smoother.ramping());

    values = {0.0f, 0.0f, 9.0f};
    smoother.setTargets(values, 48000.0, 2);
    EXPECT_EQ(smoother.current(2), 9.0); // excluded: never ramps
    EXPECT_TRUE(smoother.ramping());
    for (int i = 1; i <= 576; ++i) {
        EXPECT_TRUE(smoother.ramping());
        smoother.advance();
        if (i == 288)
            EXPECT_NEAR(smoother.current(0), 0.5, 1e-12);
    }
    EXPECT_EQ(smoother.current(0), 0.0);
    EXPECT_FALSE(smoother.ramping()); // arrived: advancing changes nothing more

    // A change in the middle of a ramp ramps on from wherever the value stands.
    values = {1.0f, 0.0f, 9.0f};
    smoother.setTargets(values, 48000.0, 2);
    for (int i = 0; i < 288; ++i)
        smoother.advance();
    values = {0.0f, 0.0f, 9.0f};
    smoother.setTargets(values, 48000.0, 2);
    smoother.advance();
    EXPECT_NEAR(smoother.current(0), 0.5 - 0.5 / 576.0, 1e-12);

    // After a reset, even in the middle of a ramp, the next targets apply at once again.
    EXPECT_TRUE(smoother.ramping());
    smoother.reset();
    values = {0.25f, 0.0f, 9.0f};
    smoother.setTargets(values, 48000.0, 2);
    EXPECT_EQ(smoother.current(0), 0.25);
    EXPECT_FALSE(smoother.ramping());
    smoother.advance();
    EXPECT_EQ(smoother.current(0), 0.25);

    // At a rate too low for two steps a change lands in one.
    values = {0.75f, 0.0f, 9.0f};
    smoother.setTargets(values, 100.0, 2);
    smoother.advance();
    EXPECT_EQ(smoother.current(0), 0.75);
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// The poly synth's LFO runs on while its depth is 0 (its phase steps ride along
// in the voice groups while voices play): once it is heard, an instrument that
// played in the meantime sounds exactly as one that stayed silent.
TEST(InstrumentVoiceEngine, TheSilentLfoKeepsItsPhaseWhetherOrNotVoicesPlay)
{
    const auto& specs = instrumentParameterSpecs(InstrumentKind::polySynth);
    std::vector<float> parameters;
    for (const auto& spec : specs)
        parameters.push_back(spec.defaultValue);
    const auto set = [&](const char* id, float value) {
        for (std::size_t i = 0; i < specs.size(); ++i)
            if (specs[i].id == id)
                parameters[i] = value;
    };
    set("character", 1.0f);
    set("filterEnv", 0.0f);
    set("lfoDepth", 0.0f);
    set("sub", 0.0f);
    set("lfoRate", 7.3f);
    set("release", 0.05f);

    InstrumentVoiceEngine played(InstrumentKind::polySynth);
    InstrumentVoiceEngine silent(InstrumentKind::polySynth);
    played.prepare(48000.0, 512);
    silent.prepare(48000.0, 512);
    std::vector<float> left(512), right(512), otherLeft(512), otherRight(512);
    float* channels[2] = {left.data(), right.data()};
    float* otherChannels[2] = {otherLeft.data(), otherRight.data()};
    const juce::MidiBuffer none;
    // Chords of one to six notes, each held a while: groups of every size, and more than one group.
    for (int block = 0; block < 200; ++block) {
        const int frames = 300 + block % 7 * 30;
        juce::MidiBuffer midi;
        if (block < 150 && block % 10 == 0)
            for (int n = 0; n <= block / 10 % 6; ++n)
                midi.addEvent(juce::MidiMessage::noteOn(1, 48 + 5 * n, static_cast<juce::uint8>(90)), 17 * n);
        if (block < 150 && block % 10 == 6)
            midi.addEvent(juce::MidiMessage::allNotesOff(1), 40);
        played.process(channels, 2, frames, midi, parameters);
        silent.process(otherChannels, 2, frames, none, parameters);
    }
    set("lfoDepth", 1.0f);
    set("filterEnv", 3000.0f);
    set("cutoff", 400.0f);
    juce::MidiBuffer note;
    note.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 0);
    int differing = 0;
    for (int block = 0; block < 100; ++block) {
        played.process(channels, 2, 480, block == 0 ? note : none, parameters);
        silent.process(otherChannels, 2, 480, block == 0 ? note : none, parameters);
        for (int k = 0; k < 480; ++k)
            differing += left[static_cast<std::size_t>(k)] != otherLeft[static_cast<std::size_t>(k)]
                || right[static_cast<std::size_t>(k)] != otherRight[static_cast<std::size_t>(k)];
    }
    EXPECT_EQ(differing, 0);
    float peak = 0.0f;
    for (const float v : left)
        peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.001f) << "the note sounds";
}

} // namespace
} // namespace velmora
