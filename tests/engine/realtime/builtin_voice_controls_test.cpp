/*
 * Sends MIDI controllers, pitch-wheel values and note releases to a track channel and reads the
 * result straight from its built-in voice bank. No audio is rendered: volume, expression, pedal
 * and release flags, and the tuning of sounding voices, must change within the call. Each case
 * starts from a fresh channel with one held note, so no controller state carries over.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/realtime/builtin_voice_controls.h"
#include "engine/realtime/fallback_voices.h"
#include "engine/graph/track_channel.h"

namespace velmora {
namespace {

constexpr double rate = 48000.0;
constexpr std::int32_t tag = 60 + 268'435'456;

// A channel with middle C already sounding. The rate is set before the note starts, because a
// voice's tuning is worked out per frame from it.
struct Voices {
    Voices()
    {
        track.voices.sampleRate = rate;
        fallbackVoiceNoteOn(track.voices, 60, 100, 1, tag);
    }
    const FallbackVoice& first() const { return track.voices.voices[0]; }
    TrackChannel track;
};

TEST(BuiltinVoiceControls, ControllersSetVolumeExpressionAndResetToRest)
{
    const struct {
        int controller, value;
        double volume, expression;
    } cases[] = {{7, 127, 1.0, 1.0}, {7, 0, 0.0, 1.0}, {11, 0, 1.0, 0.0}, {11, 127, 1.0, 1.0}};
    for (const auto& c : cases) {
        Voices v;
        builtinVoicesControllerChange(v.track, c.controller, c.value);
        EXPECT_EQ(v.track.voices.volume, c.volume) << c.controller << "=" << c.value;
        EXPECT_EQ(v.track.voices.expression, c.expression) << c.controller << "=" << c.value;
    }
    Voices v;
    builtinVoicesControllerChange(v.track, 7, 10);
    builtinVoicesControllerChange(v.track, 11, 20);
    // Wheel 0 is the lowest position, so volume, expression, bend and pedal are all away from rest
    // before controller 121 resets them.
    applyMonitorPitchBend(v.track, 0);
    builtinVoicesControllerChange(v.track, 64, 127);
    builtinVoicesControllerChange(v.track, 121, 0);
    EXPECT_EQ(v.track.voices.volume, 1.0);
    EXPECT_EQ(v.track.voices.expression, 1.0);
    EXPECT_EQ(v.track.voices.pitchBendSemitones, 0.0);
    EXPECT_FALSE(v.track.voices.sustain);
}

TEST(BuiltinVoiceControls, PedalAllNotesAndAllSoundBehaveAsMusiciansExpect)
{
    Voices pedal;
    builtinVoicesControllerChange(pedal.track, 64, 127);
    fallbackVoiceNoteOff(pedal.track.voices, 60, tag); // key up: the pedal holds it
    EXPECT_FALSE(pedal.first().releasing);
    builtinVoicesControllerChange(pedal.track, 64, 0);
    EXPECT_TRUE(pedal.first().releasing);

    Voices notesOff;
    builtinVoicesControllerChange(notesOff.track, 64, 127);
    builtinVoicesControllerChange(notesOff.track, 123, 0); // releases, pedal or not
    EXPECT_TRUE(notesOff.first().active);
    EXPECT_TRUE(notesOff.first().releasing);
    EXPECT_FALSE(notesOff.first().keyDown);

    Voices soundOff;
    builtinVoicesControllerChange(soundOff.track, 120, 0);
    // The voice is gone at once, without a frame of release being rendered.
    EXPECT_EQ(activeFallbackVoices(soundOff.track.voices), 0u);

    Voices ownRelease; // a monitor session releases its own voices whatever the pedal
    builtinVoicesControllerChange(ownRelease.track, 64, 127);
    // Same key but another tag: the release must match both, so the voice goes on. With its own
    // tag it releases although the pedal is down.
    releaseBuiltinVoicesNote(ownRelease.track, 60, tag + 1);
    EXPECT_FALSE(ownRelease.first().releasing);
    releaseBuiltinVoicesNote(ownRelease.track, 60, tag);
    EXPECT_TRUE(ownRelease.first().releasing);
}

// The first partial's rotation per frame gives the frequency a bend tunes the voice to.
double tunedFrequency(const FallbackVoice& voice)
{
    // The angle turned per frame is 2πf / rate, so this solves for f. Middle C turns by 0.0342
    // radians, which gives back 261.6 Hz.
    return std::atan2(voice.phasors[0].rotationSin, voice.phasors[0].rotationCos) * rate / (2.0 * M_PI);
}

TEST(BuiltinVoiceControls, PitchBendRetunesSoundingVoicesWithinTwoSemitones)
{
    const struct {
        int wheel;
        double semitones;
    } cases[] = {{16383, 2.0 * 8191.0 / 8192.0}, {0, -2.0}, {8192, 0.0}};
    for (const auto& c : cases) {
        Voices v;
        applyMonitorPitchBend(v.track, c.wheel);
        EXPECT_NEAR(v.track.voices.pitchBendSemitones, c.semitones, 1e-6) << c.wheel;
        EXPECT_NEAR(tunedFrequency(v.first()), 440.0 * std::pow(2.0, (60 - 69 + c.semitones) / 12.0), 1e-3);
    }
    Voices high; // a bend past 0.22 × the rate stays there
    // Note 127 would be 12,544 Hz, already above the cap of 0.22 × 48,000 = 10,560 Hz, and bending
    // it upward must not lift it further.
    fallbackVoiceNoteOn(high.track.voices, 127, 100, 1, 127 + 268'435'456);
    applyMonitorPitchBend(high.track, 16383);
    for (const FallbackVoice& voice : high.track.voices.voices)
        if (voice.active && voice.pitch == 127)
            EXPECT_NEAR(tunedFrequency(voice), 0.22 * rate, 1e-6);
}

} // namespace
} // namespace velmora
