/*
 * Drives the fallback voice bank on its own, without an engine, and checks which voice a note
 * takes, how its envelope runs and when it falls silent. Time passes only when a frame is
 * rendered, so tests reach an exact moment by counting calls and then read the voice's fields. The
 * role chosen in bankFor decides the kind of sound.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/realtime/fallback_voices.h"
#include "tests/support/allocation_counter.h"

namespace velmora {
namespace {

FallbackVoiceBank bankFor(std::int32_t role, double rate = 44100.0)
{
    FallbackVoiceBank bank;
    bank.sampleRate = rate;
    bank.role = role;
    resetFallbackVoices(bank);
    return bank;
}

// Frames a single note sounds before its voice falls silent by itself.
int framesUntilSilent(FallbackVoiceBank& bank, int limit)
{
    // Each step renders before it checks, so a result of n means that n + 1 frames were rendered.
    // Callers allow a difference of one frame for this. A result equal to the limit means that the
    // voice never stopped.
    for (int frame = 0; frame < limit; ++frame) {
        renderFallbackVoices(bank);
        if (activeFallbackVoices(bank) == 0)
            return frame;
    }
    return limit;
}

TEST(FallbackVoices, A129thScheduledNoteRestartsTheLongestSoundingVoiceAndLeavesAuditionVoicesAlone)
{
    FallbackVoiceBank bank = bankFor(5);
    // Started before the loop, the audition voice has sounded as long as voice 0 when the bank is
    // full. Age alone could therefore pick it, and its identity is what has to protect it.
    fallbackVoiceNoteOn(bank, 60, 100, 7, FallbackVoiceBank::auditionIdentityBase + 3);
    for (int n = 0; n < 128; ++n) {
        // The pitches repeat after 40 notes, but each note has its own identity, so none of them
        // restarts an earlier one.
        fallbackVoiceNoteOn(bank, 40 + n % 40, 100, 1, n + 1);
        renderFallbackVoices(bank); // voice n is now one frame older than voice n + 1
    }
    ASSERT_EQ(activeFallbackVoices(bank), 129u);
    const double auditionTime = bank.voices[128].time;

    fallbackVoiceNoteOn(bank, 90, 80, 1, 500);
    EXPECT_EQ(bank.voices[0].identity, 500); // voice 0 had sounded longest
    EXPECT_EQ(bank.voices[0].pitch, 90);
    EXPECT_EQ(bank.voices[0].time, 0.0);
    EXPECT_EQ(bank.voices[1].identity, 2);
    EXPECT_EQ(bank.voices[128].identity, FallbackVoiceBank::auditionIdentityBase + 3);
    EXPECT_EQ(bank.voices[128].time, auditionTime);
    EXPECT_EQ(activeFallbackVoices(bank), 129u);
}

TEST(FallbackVoices, TopPitchIsCappedBelowNyquistAndVelocityIsClamped)
{
    FallbackVoiceBank bank = bankFor(5);
    fallbackVoiceNoteOn(bank, 127, 100, 1, 1);
    const FallbackVoice& top = bank.voices[0];
    // 440 * 2^(58/12) = 12,544 Hz is above 0.22 * 44,100 = 9,702 Hz.
    EXPECT_DOUBLE_EQ(top.oscillatorA.increment, 0.22);
    EXPECT_DOUBLE_EQ(top.phasors[0].rotationSin, std::sin(2.0 * M_PI * 9702.0 / 44100.0));

    struct Case {
        std::int32_t velocity;
        double amplitude;
    };
    // Amplitude is 0.36 × velocity / 127 with the velocity held to 0..127, so 64 gives 0.181 and
    // 300 counts as 127.
    for (const Case& c : {Case{0, 0.0}, Case{-5, 0.0}, Case{127, 0.36}, Case{300, 0.36}, Case{64, 0.36 * 64 / 127.0}}) {
        FallbackVoiceBank b = bankFor(5);
        fallbackVoiceNoteOn(b, 60, c.velocity, 1, 1);
        EXPECT_DOUBLE_EQ(b.voices[0].amplitude, c.amplitude) << c.velocity;
    }
}

TEST(FallbackVoices, HatsRingLongerOnPitch46)
{
    struct Case {
        std::int32_t pitch;
        double seconds;
    };
    for (const Case& c : {Case{46, 0.34}, Case{42, 0.095}}) {
        FallbackVoiceBank bank = bankFor(2, 48000.0);
        fallbackVoiceNoteOn(bank, c.pitch, 127, 99, 1);
        EXPECT_DOUBLE_EQ(bank.voices[0].envelopeDecay, std::exp(-(c.pitch == 46 ? 13.0 : 56.0) / 48000.0));
        const int frames = framesUntilSilent(bank, 48000);
        // The voice ends at a fixed time, not at zero level: 0.34 s is 16,320 frames, when the
        // decay has reached about e^-4.42 = 0.012. Pitch 42 ends after 4,560 frames.
        EXPECT_NEAR(frames, c.seconds * 48000.0, 1.0) << c.pitch;
    }
}

TEST(FallbackVoices, AChordReleasedDuringItsAttackFadesFromTheLevelReached)
{
    FallbackVoiceBank bank = bankFor(4, 48000.0);
    fallbackVoiceNoteOn(bank, 60, 127, 1, 1);
    for (int i = 0; i < 240; ++i) // 5 ms of the 10 ms attack
        renderFallbackVoices(bank);
    fallbackVoiceNoteOff(bank, 60, 1);
    const FallbackVoice& voice = bank.voices[0];
    EXPECT_TRUE(voice.releasing);
    // Half the attack has passed, so the level is 0.5 and the release must start there. Starting
    // from full level would be heard as a jump.
    EXPECT_NEAR(fallbackVoiceLevel(voice), 0.5, 1e-9);
    for (int i = 0; i < 7200; ++i) // 0.15 s of the 0.3 s release
        renderFallbackVoices(bank);
    // The release is a straight line over 14,400 frames, whatever level it began at. Half of it
    // takes 0.5 down to 0.25, which leaves the 7,200 frames counted next.
    EXPECT_NEAR(fallbackVoiceLevel(voice), 0.25, 1e-9);
    EXPECT_NEAR(framesUntilSilent(bank, 48000), 7200, 1);
}

TEST(FallbackVoices, SustainHoldsReleasedKeysUntilThePedalLifts)
{
    FallbackVoiceBank bank = bankFor(3);
    fallbackVoicesControllerChange(bank, 64, 127);
    fallbackVoiceNoteOn(bank, 40, 100, 1, 1);
    fallbackVoiceNoteOff(bank, 40, 1);
    // The key is recorded as up even though the pedal keeps the voice sounding; lifting the pedal
    // then releases it.
    EXPECT_FALSE(bank.voices[0].keyDown);
    EXPECT_FALSE(bank.voices[0].releasing);
    fallbackVoicesControllerChange(bank, 64, 0);
    EXPECT_TRUE(bank.voices[0].releasing);
    fallbackVoicesControllerChange(bank, 120, 0);
    EXPECT_EQ(activeFallbackVoices(bank), 0u);
}

TEST(FallbackVoices, EveryRoleRendersFiniteAudioWithoutAllocating)
{
    for (std::int32_t role = 0; role < 9; ++role) {
        FallbackVoiceBank bank = bankFor(role);
        float peak = 0.0f;
        // Created after the bank, so only starting notes, bending and rendering are counted.
        test::AllocationCounter counter;
        for (int n = 0; n < 16; ++n)
            fallbackVoiceNoteOn(bank, 36 + n * 4, 110, static_cast<std::uint32_t>(n * 977), n + 1);
        setFallbackVoicesPitchBend(bank, 5.0); // clamped to +2
        for (int i = 0; i < 4410; ++i) {
            const float sample = renderFallbackVoices(bank);
            ASSERT_TRUE(std::isfinite(sample)) << role;
            peak = std::max(peak, std::abs(sample));
        }
        EXPECT_EQ(counter.count(), 0u);
        EXPECT_EQ(bank.pitchBendSemitones, 2.0);
        if (role <= 7)
            EXPECT_GT(peak, 0.01f) << role;
        else
            EXPECT_EQ(peak, 0.0f) << role; // an unknown role has no oscillator
    }
}

} // namespace
} // namespace velmora
