/*
 * Drives SamplerEngine through its static calls and checks both the rendered audio and the voice
 * state that the engine exposes. Small helpers build constant, ramp or sine recordings, strip the
 * envelope and render in blocks, so that the expected output can be worked out by hand and
 * compared exactly or within a stated tolerance. Tests start notes first and render afterwards,
 * because time in the engine advances only with rendered frames. Most of the rest read voice and
 * tail slots directly, where a null slot pointer marks an unused entry. The last test counts heap
 * allocations while it exercises the calls meant for the audio thread.
 */
#include "instruments/sampler/sampler_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "instruments/sampler/sampler_from_source.h"
#include "instruments/sampler/starter_kits.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_budgets.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

constexpr double pi = 3.14159265358979323846;
using Engine = std::unique_ptr<SamplerEngine>;

// The samples are taken by value and moved in, so a caller can pass a temporary without a copy.
// The asset is returned non-const because the file-backed test hands it to boundAudioAsset, which
// changes it.
std::shared_ptr<AudioAsset> monoAsset(std::vector<float> samples, int rate, const std::string& id)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = id;
    asset->name = id;
    asset->sampleRate = rate;
    asset->channels = 1;
    asset->pcmFloat = std::move(samples);
    return asset;
}

// Each phase is computed from the frame index and not accumulated, so rounding does not build up
// over long buffers and the frequency stays exact enough for a 0.1 Hz check. The amplitude is 0.5.
std::vector<float> sineSamples(double frequency, int rate, std::size_t frames)
{
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<float>(0.5 * std::sin(2.0 * pi * frequency * static_cast<double>(i) / rate));
    return samples;
}

// A melodic sampler with a flat envelope (full level from the first sample), so
// that the output is the interpolated sample times the pan gain.
SamplerSettings flatMelodic(std::shared_ptr<const AudioAsset> asset, std::int32_t root)
{
    SamplerSettings settings = makeSamplerFromSource(std::move(asset), root);
    // The release is left as makeSamplerFromSource set it. Tests that measure a release, such as
    // the one expecting 0.08 s, depend on that value staying untouched here.
    settings.source.attack = 0.0f;
    settings.source.decay = 0.0f;
    settings.source.sustain = 1.0f;
    return settings;
}

// Both channels hold the same number of frames. renderFrames creates them that way and append
// extends both, so a single index can address left and right.
struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// Renders `frames` frames in blocks of `block`.
Stereo renderFrames(Engine& engine, std::size_t frames, std::size_t block = 256)
{
    // The buffers start at zero so that frames the engine leaves alone read as silence. Checks for
    // exact zeros after a sound has ended rely on this.
    Stereo out{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    for (std::size_t at = 0; at < frames; at += block) {
        // The last block is shortened to what remains: 1000 frames in blocks of 256 give 256, 256,
        // 256 and 232. A block of zero would never advance the loop.
        const auto n = static_cast<std::uint32_t>(std::min(block, frames - at));
        SamplerEngine::renderMix(engine, out.left.data() + at, out.right.data() + at, n);
    }
    return out;
}

// Joins two consecutive renders of one engine, so that frame numbers keep counting from the first
// render across an event placed between the two.
void append(Stereo& to, const Stereo& more)
{
    to.left.insert(to.left.end(), more.left.begin(), more.left.end());
    to.right.insert(to.right.end(), more.right.begin(), more.right.end());
}

// Frequency of the strongest partial between `low` and `high` Hz: a Hann-windowed
// DFT scanned on a 1 Hz grid, then refined to a hundredth of a hertz.
double peakFrequency(const std::vector<float>& samples, std::size_t from, std::size_t length, double rate, double low,
                     double high)
{
    // Correlates the windowed samples with one complex sinusoid. The phasor is turned by one
    // multiplication per sample, which avoids a sine and cosine call each time. It needs at least
    // two samples, since the window divides by length - 1, and from + length must stay inside the
    // vector.
    auto magnitude = [&](double frequency) {
        const std::complex<double> turn = std::polar(1.0, -2.0 * pi * frequency / rate);
        std::complex<double> phasor(1.0, 0.0);
        std::complex<double> sum(0.0, 0.0);
        for (std::size_t i = 0; i < length; ++i) {
            // The Hann window is zero at both ends and one in the middle. Without it, the cut
            // edges of a sine that does not fit a whole number of periods would spread energy and
            // could shift the measured peak.
            const double window = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / (length - 1));
            sum += phasor * (window * samples[from + i]);
            phasor *= turn;
        }
        return std::abs(sum);
    };
    double best = low;
    // Starting below any possible magnitude makes the first candidate count, so a silent buffer
    // returns `low`.
    double bestMagnitude = -1.0;
    for (double f = low; f <= high; f += 1.0) {
        const double m = magnitude(f);
        if (m > bestMagnitude) {
            bestMagnitude = m;
            best = f;
        }
    }
    // The centre is a copy because `best` changes inside the loop. Bounding the loop by `best`
    // itself would move the end of the scan along with every improvement.
    const double centre = best;
    for (double f = centre - 1.0; f <= centre + 1.0; f += 0.01) {
        const double m = magnitude(f);
        if (m > bestMagnitude) {
            bestMagnitude = m;
            best = f;
        }
    }
    return best;
}

// Covers the whole voice array, so auditioned notes count along with track notes. Voices that are
// fading after a steal sit in the separate tail array and are counted by activeTails.
std::size_t activeVoices(const SamplerEngine& engine)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < SamplerEngine::voiceCount; ++i)
        count += engine.voice(i).slot != nullptr ? 1 : 0;
    return count;
}

std::size_t activeTails(const SamplerEngine& engine)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < SamplerEngine::tailCount; ++i)
        count += engine.tailVoice(i).slot != nullptr ? 1 : 0;
    return count;
}

TEST(SamplerEngine, MakeRefusesBadSettingsBeforeABadRate)
{
    const SamplerSettings good = flatMelodic(monoAsset(sineSamples(440.0, 44100, 4410), 44100, "sine"), 69);
    // This copy is wrong in its settings only. Paired below with the bad rate 7999, it shows the
    // order of the checks: the refusal must name the voices, not the rate.
    SamplerSettings badVoices = good;
    badVoices.voices = 0;
    struct Case {
        const SamplerSettings* settings;
        double rate;
        const char* sentence;
    };
    // Both limits are inclusive, so 8000 and 192000 pass while 7999 and 192001 do not. NaN has its
    // own row because every ordered comparison with it is false, so a plain test for too low or
    // too high would let it through.
    const Case cases[] = {
        {&good, 7999.0, "Sampler output rate must be 8–192 kHz."},
        {&good, 192001.0, "Sampler output rate must be 8–192 kHz."},
        {&good, std::numeric_limits<double>::quiet_NaN(), "Sampler output rate must be 8–192 kHz."},
        {&good, std::numeric_limits<double>::infinity(), "Sampler output rate must be 8–192 kHz."},
        {&badVoices, 7999.0, "Sampler voices or portamento value is invalid."},
        {&good, 8000.0, "(no refusal)"},
        {&good, 192000.0, "(no refusal)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] { makeSamplerEngine(*c.settings, c.rate); }), c.sentence);
    }
}

TEST(SamplerEngine, AnEmptyEngineIgnoresEveryOperation)
{
    // The operations are static and take the owning pointer by reference, which is what allows a
    // null engine to be passed at all. Each call must return without touching it.
    Engine none;
    // The values are non-zero so that clearing the buffer would show: left[3] must still be 4
    // after both render calls.
    float left[4] = {1, 2, 3, 4};
    float right[4] = {1, 2, 3, 4};
    SamplerEngine::noteOn(none, 60, 100, 0);
    SamplerEngine::noteOff(none, 60, -1);
    SamplerEngine::releaseNote(none, 60, 0);
    SamplerEngine::holdNote(none, 60, 0);
    SamplerEngine::controllerChange(none, 64, 127);
    SamplerEngine::setPitchBend(none, 2.0f);
    SamplerEngine::allSoundOff(none);
    SamplerEngine::reset(none);
    SamplerEngine::render(none, left, right, 4, nullptr, 0);
    SamplerEngine::renderMix(none, left, right, 4);
    EXPECT_EQ(left[3], 4.0f);
    EXPECT_EQ(none, nullptr);
}

// Each starter pad at its root note and full velocity reproduces the kit's own
// samples: after the 0.2 ms rise, every output sample is the kit sample times the
// centre pan gain, exactly; the sound stops with the sample.
TEST(SamplerEngine, StarterKitPadsPlayTheirSamplesExactly)
{
    const SamplerSettings kit = starterDrumKit();
    // Centre pan splits the signal by the cosine and sine of a quarter of pi, about 0.7071 each.
    // They are computed separately because the two doubles may differ in their last bit, and the
    // comparisons below are exact.
    const double leftGain = std::cos(pi / 4.0);
    const double rightGain = std::sin(pi / 4.0);
    for (const SamplerPad& pad : kit.pads) {
        SCOPED_TRACE(pad.name);
        // A new engine for each pad keeps choke groups and voices that are still ringing from
        // mixing into the pad under test.
        Engine engine = makeSamplerEngine(kit, 44100.0);
        SamplerEngine::noteOn(engine, pad.note, 127, 0);
        const std::vector<float>& samples = pad.source.asset->pcmFloat;
        // Odd block size so block borders fall everywhere.
        const Stereo out = renderFrames(engine, samples.size() + 300, 97);
        // Frame 8 lies at 0.000181 s, still inside the rise, and frame 9 at 0.000204 s, past it.
        // The first full-level frame is therefore 8.82 rounded up.
        const std::size_t rise = 9; // 0.0002 s at 44.1 kHz is 8.82 samples
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The rise is linear in time: frame 0 has level 0, frame 4 about 0.454 and frame 8
            // about 0.907.
            const double level = i < rise ? (static_cast<double>(i) / 44100.0) / 0.0002 : 1.0;
            const auto wantLeft =
                static_cast<float>(samples[i] * leftGain * static_cast<double>(static_cast<float>(level)));
            const auto wantRight =
                static_cast<float>(samples[i] * rightGain * static_cast<double>(static_cast<float>(level)));
            // After the rise the comparison is bit for bit, with the product formed in double and
            // rounded to float once. During the rise the level itself carries rounding, so a small
            // tolerance is allowed.
            if (i >= rise) {
                ASSERT_EQ(out.left[i], static_cast<float>(samples[i] * leftGain)) << i;
                ASSERT_EQ(out.right[i], static_cast<float>(samples[i] * rightGain)) << i;
            } else {
                ASSERT_NEAR(out.left[i], wantLeft, 1e-7) << i;
                ASSERT_NEAR(out.right[i], wantRight, 1e-7) << i;
            }
        }
        // The 300 extra frames rendered above must be exact zeros, and the voice must free itself
        // without any note off.
        for (std::size_t i = samples.size(); i < out.left.size(); ++i)
            ASSERT_EQ(out.left[i], 0.0f) << i;
        EXPECT_EQ(activeVoices(*engine), 0u);
    }
}

TEST(SamplerEngine, ATransposedNoteSoundsAtItsPitch)
{
    // A 440 Hz sine recorded at 44.1 kHz with root A4, played at 48 kHz.
    const SamplerSettings base = flatMelodic(monoAsset(sineSamples(440.0, 44100, 88200), 44100, "sine-a4"), 69);
    struct Case {
        std::int32_t note;
        float tune;
        float bendBefore; // bend set before the note
        float bendAfter; // bend set while it sounds
        double expected;
    };
    // At the root note the engine reads 44100 / 48000 = 0.91875 recorded frames per output frame,
    // which keeps 440 Hz at 440 Hz. Note 76 is seven semitones up, so 659.26 Hz is expected; note
    // 57 is an octave down, so 220 Hz. Tune and bend are both in semitones and use the same power
    // of two.
    const Case cases[] = {
        {69, 0.0f, 0.0f, 0.0f, 440.0},
        {76, 0.0f, 0.0f, 0.0f, 440.0 * std::pow(2.0, 7.0 / 12.0)},
        {57, 0.0f, 0.0f, 0.0f, 220.0},
        {69, 0.5f, 0.0f, 0.0f, 440.0 * std::pow(2.0, 0.5 / 12.0)},
        {69, 0.0f, 2.0f, 0.0f, 440.0 * std::pow(2.0, 2.0 / 12.0)},
        {69, 0.0f, 0.0f, -12.0f, 220.0}, // bending a sounding note retunes it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        SamplerSettings settings = base;
        settings.source.tune = c.tune;
        Engine engine = makeSamplerEngine(settings, 48000.0);
        SamplerEngine::setPitchBend(engine, c.bendBefore);
        SamplerEngine::noteOn(engine, c.note, 127, 0);
        // These frames pass before the second bend, so that the bend reaches a voice already in
        // progress and not one that has just been set up.
        renderFrames(engine, 512);
        // A bendAfter of zero means no change, and the earlier bend is sent again. The table
        // therefore cannot express a return to zero from a non-zero bend.
        SamplerEngine::setPitchBend(engine, c.bendAfter == 0.0f ? c.bendBefore : c.bendAfter);
        const Stereo out = renderFrames(engine, 8192);
        // The scan covers ten percent either side of the expected pitch, well short of an octave,
        // so a harmonic cannot win. The finest grid of 0.01 Hz is ten times smaller than the
        // tolerance.
        EXPECT_NEAR(peakFrequency(out.left, 0, 8192, 48000.0, c.expected * 0.9, c.expected * 1.1), c.expected, 0.1);
    }
}

TEST(SamplerEngine, PitchBendIsClampedAndNonFiniteBendIgnored)
{
    const SamplerSettings settings = flatMelodic(monoAsset(sineSamples(440.0, 48000, 4800), 48000, "sine"), 60);
    Engine engine = makeSamplerEngine(settings, 48000.0);
    SamplerEngine::noteOn(engine, 60, 127, 0);
    SamplerEngine::setPitchBend(engine, 60.0f);
    EXPECT_EQ(engine->pitchBend(), 48.0f);
    // At the root note and equal rates the step is 1 recorded frame per output frame. A bend of 60
    // is limited to 48 semitones, four octaves, so the step becomes 2^4 = 16. It is read without
    // rendering in between, so setPitchBend must update sounding voices itself.
    EXPECT_DOUBLE_EQ(engine->voice(0).step, 16.0);
    SamplerEngine::setPitchBend(engine, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(engine->pitchBend(), 48.0f);
    SamplerEngine::setPitchBend(engine, -60.0f);
    EXPECT_EQ(engine->pitchBend(), -48.0f);
    EXPECT_DOUBLE_EQ(engine->voice(0).step, 1.0 / 16.0);
    // A later note takes the bend too.
    SamplerEngine::noteOn(engine, 72, 127, 0);
    // Note 72 is an octave above the root, which doubles the step, and the bend still in force
    // divides it by 16, giving 0.125.
    EXPECT_DOUBLE_EQ(engine->voice(1).step, 2.0 / 16.0);
}

TEST(SamplerEngine, VelocityZeroIsNoteOffAndOutOfRangeEventsAreIgnored)
{
    SamplerSettings settings = flatMelodic(monoAsset(std::vector<float>(48000, 0.5f), 48000, "dc"), 60);
    Engine engine = makeSamplerEngine(settings, 48000.0);
    // Each of these four events has a velocity or a note outside 0 to 127, and none may start a
    // voice.
    SamplerEngine::noteOn(engine, 60, 128, 0);
    SamplerEngine::noteOn(engine, 128, 100, 0);
    SamplerEngine::noteOn(engine, -1, 100, 0);
    SamplerEngine::noteOn(engine, 60, -5, 0);
    EXPECT_EQ(activeVoices(*engine), 0u);
    SamplerEngine::noteOn(engine, 60, 100, 0);
    renderFrames(engine, 10);
    SamplerEngine::noteOn(engine, 60, 0, 0);
    EXPECT_TRUE(engine->voice(0).releasing);
    // The release length is kept in output samples, about 3840 here. The literal must be 0.08f: as
    // a float it is slightly below 0.08, and the comparison is strict enough to notice the
    // difference.
    EXPECT_DOUBLE_EQ(engine->voice(0).releaseLength, 0.08f * 48000.0);
}

// Two hats in choke group 1: striking the closed hat fades the open one linearly
// over 0.003 × rate samples, and striking a pad again chokes its own voice. The
// difference between the played sequence and the later hit alone is exactly the
// earlier hit under a linear fade, and nothing after it.
TEST(SamplerEngine, ChokeGroupsFadeTheOtherHatWithinThreeMilliseconds)
{
    const SamplerSettings kit = starterDrumKit();
    const double rate = 48000.0;
    const std::size_t fast = 144; // 0.003 × 48,000
    const std::size_t hitAt = 1000;
    struct Case {
        const char* name;
        std::int32_t first;
        std::int32_t second;
    };
    // The last row strikes the same pad twice, so the earlier voice must be faded by a hit on its
    // own note as well as by the other hat.
    const Case cases[] = {{"open then closed", 46, 42}, {"closed then open", 42, 46}, {"closed twice", 42, 42}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine both = makeSamplerEngine(kit, rate);
        SamplerEngine::noteOn(both, c.first, 127, 0);
        Stereo played = renderFrames(both, hitAt);
        SamplerEngine::noteOn(both, c.second, 127, 0);
        append(played, renderFrames(both, 4000));

        Engine firstAlone = makeSamplerEngine(kit, rate);
        SamplerEngine::noteOn(firstAlone, c.first, 127, 0);
        const Stereo first = renderFrames(firstAlone, hitAt + 4000);

        Engine secondAlone = makeSamplerEngine(kit, rate);
        // The silent frames put the second hit at frame 1000 here too, so that this render lines
        // up frame by frame with the played sequence.
        Stereo second = renderFrames(secondAlone, hitAt);
        SamplerEngine::noteOn(secondAlone, c.second, 127, 0);
        append(second, renderFrames(secondAlone, 4000));

        for (std::size_t i = 0; i < hitAt; ++i)
            ASSERT_EQ(played.left[i], first.left[i]) << i;
        double energy = 0.0;
        for (std::size_t k = 0; k < 4000; ++k) {
            const std::size_t i = hitAt + k;
            const double remainder = static_cast<double>(played.left[i]) - second.left[i];
            // The ramp is 1 on the frame of the second hit, 0.5 at k = 72 and 0 at k = 144.
            // Subtracting the later hit leaves the earlier one multiplied by this ramp.
            const double ramp = std::max(0.0, 1.0 - static_cast<double>(k) / static_cast<double>(fast));
            if (k <= fast) {
                ASSERT_NEAR(remainder, first.left[i] * ramp, 2e-7) << k;
                energy += std::abs(remainder);
            } else {
                // Once the fade is over the two renders must be identical, so nothing of the
                // choked voice may remain, not even a rounding error.
                ASSERT_EQ(remainder, 0.0) << k;
            }
        }
        // Guards against an empty proof: if the first hit had already died away by frame 1000,
        // every comparison above would hold with zeros.
        EXPECT_GT(energy, 0.0);
    }
}

TEST(SamplerEngine, AFullPoolStealsTheOldestVoiceIntoAFadingTail)
{
    SamplerSettings settings = flatMelodic(monoAsset(std::vector<float>(48000, 0.5f), 48000, "dc"), 60);
    settings.voices = 4;
    Engine engine = makeSamplerEngine(settings, 48000.0);
    // Rendering ten frames after each note gives the voices different ages. Voice 0, with note 60,
    // is the oldest when the fifth note arrives.
    for (std::int32_t note = 60; note < 64; ++note) {
        SamplerEngine::noteOn(engine, note, 127, 0);
        renderFrames(engine, 10);
    }
    EXPECT_EQ(activeVoices(*engine), 4u);
    const std::uint64_t oldest = engine->voice(0).stamp;
    SamplerEngine::noteOn(engine, 64, 127, 0);
    EXPECT_EQ(engine->voice(0).note, 64);
    // The slot is reused, so the stamp is what tells the new voice from the old one. Later starts
    // get larger stamps.
    EXPECT_GT(engine->voice(0).stamp, oldest);
    EXPECT_EQ(activeVoices(*engine), 4u);
    ASSERT_EQ(activeTails(*engine), 1u);
    // The stolen voice moves to a tail with its note kept, its key cleared to -1 and a release of
    // 0.003 × 48,000 = 144 samples. The pool slot is free for the new note at once.
    EXPECT_EQ(engine->tailVoice(0).note, 60);
    EXPECT_EQ(engine->tailVoice(0).channelKey, -1);
    EXPECT_TRUE(engine->tailVoice(0).releasing);
    EXPECT_DOUBLE_EQ(engine->tailVoice(0).releaseLength, 144.0);

    // The tail fades rather than stopping: its share of the output falls linearly.
    Engine reference = makeSamplerEngine(settings, 48000.0);
    // These four notes start together, while the other engine started its notes ten frames apart.
    // The constant sample and the flat envelope make the output independent of the playing
    // position, so the difference is the tail alone.
    for (std::int32_t note = 61; note < 65; ++note)
        SamplerEngine::noteOn(reference, note, 127, 0);
    const Stereo withTail = renderFrames(engine, 200);
    const Stereo without = renderFrames(reference, 200);
    // About 0.3536, the left output of one voice: the constant 0.5 times the centre pan gain. The
    // tail contributes this at k = 0, half of it at k = 72 and nothing from k = 144.
    const double full = 0.5 * std::cos(pi / 4.0);
    for (std::size_t k = 0; k < 200; ++k) {
        const double ramp = std::max(0.0, 1.0 - static_cast<double>(k) / 144.0);
        EXPECT_NEAR(static_cast<double>(withTail.left[k]) - without.left[k], full * ramp, 1e-6) << k;
    }
    EXPECT_EQ(activeTails(*engine), 0u);
}

TEST(SamplerEngine, MonoLegatoGlidesAndReturnsToTheHeldNote)
{
    SamplerSettings settings = flatMelodic(monoAsset(sineSamples(440.0, 48000, 96000), 48000, "sine-a4"), 69);
    settings.mono = true;
    settings.legato = true;
    // 0.015625 is 1/64 and has an exact float form, so 48000 / 64 gives 750 without rounding and
    // the glide counter can be compared for equality.
    settings.portamento = 0.015625f; // exactly 750 samples at 48 kHz
    // A real attack makes a wrong restart of the envelope matter. It lasts 2400 samples and is
    // over before the second note arrives after 4800.
    settings.source.attack = 0.05f;
    Engine engine = makeSamplerEngine(settings, 48000.0);

    SamplerEngine::noteOn(engine, 69, 100, 0);
    renderFrames(engine, 4800);
    // This is a copy of the state before the second note, while `voice` below is a reference that
    // follows the live slot. Making both references would compare the slot with itself.
    const SamplerEngine::Voice before = engine->voice(0);
    SamplerEngine::noteOn(engine, 72, 100, 0); // C5 over A4
    const SamplerEngine::Voice& voice = engine->voice(0);
    EXPECT_EQ(activeVoices(*engine), 1u);
    EXPECT_EQ(activeTails(*engine), 0u);
    EXPECT_EQ(voice.stamp, before.stamp); // not restarted
    EXPECT_EQ(voice.elapsed, before.elapsed); // envelope continues
    EXPECT_DOUBLE_EQ(voice.position, before.position);
    EXPECT_EQ(voice.glideSamplesLeft, 750u);
    renderFrames(engine, 749);
    EXPECT_LT(voice.step, voice.targetStep);
    renderFrames(engine, 1);
    // Equality is exact: after the 750th sample the step must land on the target and not on a sum
    // of small increments close to it.
    EXPECT_EQ(voice.step, voice.targetStep);
    // The glide has finished before this render, so the measured stretch has one steady pitch,
    // three semitones above A4 or about 523.25 Hz.
    EXPECT_NEAR(peakFrequency(renderFrames(engine, 8192).left, 0, 8192, 48000.0, 400.0, 600.0),
                440.0 * std::pow(2.0, 3.0 / 12.0), 0.1);

    SamplerEngine::noteOff(engine, 72, 0); // back to the held A4, gliding
    EXPECT_EQ(voice.note, 69);
    EXPECT_FALSE(voice.releasing);
    EXPECT_EQ(voice.glideSamplesLeft, 750u);
    // Renders the whole glide back to A4 before measuring; otherwise the moving pitch would blur
    // the peak.
    renderFrames(engine, 750);
    EXPECT_NEAR(peakFrequency(renderFrames(engine, 8192).left, 0, 8192, 48000.0, 400.0, 600.0), 440.0, 0.1);

    SamplerEngine::noteOff(engine, 69, 0); // nothing held: release
    EXPECT_TRUE(voice.releasing);
}

TEST(SamplerEngine, MonoWithoutLegatoRetriggers)
{
    SamplerSettings settings = flatMelodic(monoAsset(std::vector<float>(48000, 0.5f), 48000, "dc"), 60);
    settings.mono = true;
    Engine engine = makeSamplerEngine(settings, 48000.0);
    SamplerEngine::noteOn(engine, 60, 100, 0);
    renderFrames(engine, 100);
    // The stamp is copied by value, since the second note overwrites this slot.
    const std::uint64_t stamp = engine->voice(0).stamp;
    SamplerEngine::noteOn(engine, 64, 100, 0);
    EXPECT_EQ(activeVoices(*engine), 1u);
    EXPECT_GT(engine->voice(0).stamp, stamp);
    // No frame has been rendered since the second note, so a restarted voice must show zero
    // elapsed time and position zero.
    EXPECT_EQ(engine->voice(0).elapsed, 0u);
    EXPECT_EQ(engine->voice(0).position, 0.0);
    EXPECT_EQ(engine->voice(0).note, 64);
    EXPECT_EQ(activeTails(*engine), 1u); // the old sound fades out
    SamplerEngine::noteOff(engine, 64, 0);
    EXPECT_EQ(engine->voice(0).note, 60); // back to the held note, restarted
    EXPECT_EQ(engine->voice(0).elapsed, 0u);
}

TEST(SamplerEngine, SustainPedalOneShotAndReleaseNote)
{
    SamplerSettings settings = flatMelodic(monoAsset(std::vector<float>(48000, 0.5f), 48000, "dc"), 60);
    Engine engine = makeSamplerEngine(settings, 48000.0);
    // Controller 64 is the MIDI sustain pedal. It goes down before the note offs, since a note off
    // without it would start the release at once.
    SamplerEngine::controllerChange(engine, 64, 127);
    SamplerEngine::noteOn(engine, 60, 100, 0);
    SamplerEngine::noteOn(engine, 62, 100, 0);
    SamplerEngine::noteOn(engine, 64, 100, 0);
    SamplerEngine::noteOff(engine, 60, -1);
    SamplerEngine::noteOff(engine, 62, 0);
    // Under the pedal a note off clears keyDown and nothing else. That flag decides what happens
    // when the pedal comes up. The note off was sent with key -1 and still found the note started
    // on key 0.
    EXPECT_FALSE(engine->voice(0).releasing);
    EXPECT_FALSE(engine->voice(0).keyDown);
    SamplerEngine::releaseNote(engine, 62, 0); // releases even under the pedal
    EXPECT_TRUE(engine->voice(1).releasing);
    SamplerEngine::controllerChange(engine, 64, 0);
    EXPECT_TRUE(engine->voice(0).releasing); // key up: released
    EXPECT_FALSE(engine->voice(2).releasing); // key still down
    EXPECT_FALSE(engine->pedalDown());

    // One-shot pads ring through note off and pedal up.
    const SamplerSettings kit = starterDrumKit();
    Engine drums = makeSamplerEngine(kit, 48000.0);
    SamplerEngine::controllerChange(drums, 64, 100);
    SamplerEngine::noteOn(drums, 49, 127, 0); // crash
    renderFrames(drums, 100);
    SamplerEngine::noteOff(drums, 49, -1);
    SamplerEngine::controllerChange(drums, 64, 0);
    EXPECT_FALSE(drums->voice(0).releasing);
    SamplerEngine::controllerChange(drums, 64, 127);
    // Controller 123 is the MIDI message for all notes off. It respects the pedal but, once the
    // pedal is up, also ends one-shot pads, which an ordinary note off leaves ringing.
    SamplerEngine::controllerChange(drums, 123, 0); // pedal down: keeps ringing
    EXPECT_FALSE(drums->voice(0).releasing);
    SamplerEngine::controllerChange(drums, 64, 0);
    SamplerEngine::controllerChange(drums, 123, 0); // pedal up: released
    EXPECT_TRUE(drums->voice(0).releasing);
    // The crash releases over about 960 samples, its own 0.02 s, and not over the 0.08 s seen with
    // the melodic slot.
    EXPECT_DOUBLE_EQ(drums->voice(0).releaseLength, 0.02f * 48000.0);
    // A new kick next to the releasing crash gives the next message, MIDI all sound off, one held
    // voice and one fading voice to remove.
    SamplerEngine::noteOn(drums, 36, 127, 0);
    SamplerEngine::controllerChange(drums, 120, 0); // silences at once
    // Checked before any rendering, so the voices must be dropped by the call itself. The 64
    // frames rendered next would also reveal a leftover fade.
    EXPECT_EQ(activeVoices(*drums), 0u);
    const Stereo out = renderFrames(drums, 64);
    EXPECT_TRUE(std::all_of(out.left.begin(), out.left.end(), [](float v) { return v == 0.0f; }));
}

TEST(SamplerEngine, HoldNoteMarksTheKeyDownAgain)
{
    SamplerSettings settings = flatMelodic(monoAsset(std::vector<float>(48000, 0.5f), 48000, "dc"), 60);
    Engine engine = makeSamplerEngine(settings, 48000.0);
    SamplerEngine::controllerChange(engine, 64, 127);
    SamplerEngine::noteOn(engine, 60, 100, 7);
    // The pedal is already down, so the key goes up without starting the release. That leaves a
    // voice for holdNote to mark as held again.
    SamplerEngine::noteOff(engine, 60, 7);
    SamplerEngine::holdNote(engine, 60, 8); // another key: no match
    EXPECT_FALSE(engine->voice(0).keyDown);
    SamplerEngine::holdNote(engine, 60, 7);
    EXPECT_TRUE(engine->voice(0).keyDown);
    SamplerEngine::controllerChange(engine, 64, 0);
    // Because holdNote set the key down again, lifting the pedal finds nothing to release. Without
    // it the voice would start to fade here.
    EXPECT_FALSE(engine->voice(0).releasing);
}

// In mono play only entries that still hold the note come back: unused and emptied
// entries read as note 0 on key -1, and reviving them would hold the last note forever.
TEST(SamplerEngine, HoldNoteRevivesOnlyEntriesThatStillHoldTheNote)
{
    SamplerSettings settings = flatMelodic(monoAsset(std::vector<float>(48000, 0.5f), 48000, "dc"), 60);
    settings.mono = true;
    for (const bool emptiedFirst : {false, true}) {
        SCOPED_TRACE(emptiedFirst ? "emptied entry" : "unused entries");
        Engine engine = makeSamplerEngine(settings, 48000.0);
        if (emptiedFirst) {
            // Note 0 on key -1 has the same values as an entry that was never used, so this round
            // checks an entry emptied by releaseNote against the same trap.
            SamplerEngine::noteOn(engine, 0, 100, -1);
            SamplerEngine::releaseNote(engine, 0, -1);
            // 4800 frames outlast the release of about 3840, so the voice has ended and only the
            // list of held notes could still remember note 0.
            renderFrames(engine, 4800); // the released note ends
        }
        SamplerEngine::noteOn(engine, 60, 100, -1);
        // Nothing holds note 0 here. If this call revived an entry, the note off below would
        // return to note 0 and the voice would not release.
        SamplerEngine::holdNote(engine, 0, -1);
        SamplerEngine::noteOff(engine, 60, -1);
        EXPECT_EQ(activeVoices(*engine), 1u);
        EXPECT_EQ(engine->voice(0).note, 60);
        EXPECT_TRUE(engine->voice(0).releasing);
    }

    // An entry only deactivated still holds its note and is revived.
    Engine engine = makeSamplerEngine(settings, 48000.0);
    // Note 0 is really played this time and its key lifted while note 60 is the later one.
    // holdNote must bring it back, so lifting 60 returns to note 0 and does not release.
    SamplerEngine::noteOn(engine, 0, 100, -1);
    SamplerEngine::noteOn(engine, 60, 100, -1);
    SamplerEngine::noteOff(engine, 0, -1);
    SamplerEngine::holdNote(engine, 0, -1);
    SamplerEngine::noteOff(engine, 60, -1);
    EXPECT_EQ(engine->voice(0).note, 0); // back to the held note
    EXPECT_FALSE(engine->voice(0).releasing);
}

// A constant sample shows the envelope directly: a window cut from the middle of
// a recording fades over its last 2 ms; a window that ends at the recording's end
// stops at full level.
TEST(SamplerEngine, WindowCutsFadeAndNaturalEndsDoNot)
{
    const double full = 0.5 * std::cos(pi / 4.0);
    struct Case {
        const char* name;
        std::uint64_t end;
        bool reverse;
        std::uint64_t start;
        std::size_t recorded; // frames of the recording
        bool fades;
    };
    // An endFrame of 0 stands for the end of the recording. Every row plays 24,000 frames, and
    // only the edge where playback finishes matters: a cut at the start fades in reverse but not
    // forwards, where playback ends at the recording's own end.
    const Case cases[] = {
        {"whole sample", 0, false, 0, 24000, false},         {"whole sample, reverse", 0, true, 0, 24000, false},
        {"end cut", 24000, false, 0, 48000, true},           {"start cut, forwards", 0, false, 24000, 48000, false},
        {"start cut, reverse", 0, true, 24000, 48000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SamplerSettings settings = flatMelodic(monoAsset(std::vector<float>(c.recorded, 0.5f), 48000, "dc"), 60);
        settings.source.endFrame = c.end;
        settings.source.startFrame = c.start;
        settings.source.reverse = c.reverse;
        Engine engine = makeSamplerEngine(settings, 48000.0);
        SamplerEngine::noteOn(engine, 60, 127, 0);
        const Stereo out = renderFrames(engine, 24100);
        // 0.002 × 48,000 = 96 samples of fade, so the first 23,904 frames must be at full level in
        // every case.
        for (std::size_t i = 0; i < 24000 - 96; ++i)
            ASSERT_NEAR(out.left[i], full, 1e-7) << i;
        for (std::size_t k = 0; k < 96; ++k) {
            const std::size_t i = 24000 - 96 + k;
            // The fade starts at full level for k = 0, is at half for k = 48 and at 1/96 for k =
            // 95. The frame after that is already silence.
            const double want = c.fades ? full * (96.0 - static_cast<double>(k)) / 96.0 : full;
            ASSERT_NEAR(out.left[i], want, 1e-6) << k;
        }
        for (std::size_t i = 24000; i < out.left.size(); ++i)
            ASSERT_EQ(out.left[i], 0.0f) << i;
    }
}

// The track renderer renders the runs between its events in one call; a run must
// sound exactly as the same frames rendered one call per frame, also while a glide
// changes the step as the voice fades into the cut end of a short window.
TEST(SamplerEngine, ARunSoundsAsFrameByFrameCallsWhileAGlideMeetsAWindowCut)
{
    struct Case {
        const char* name;
        std::uint64_t start;
        std::uint64_t end;
        bool reverse;
    };
    // Both windows are 1200 frames long: 0 to 1200 forwards, and 46,800 to the end of 48,000 in
    // reverse. In both, playback finishes at an edge cut from the recording, so a fade applies.
    const Case cases[] = {
        {"end cut, forwards", 0, 1200, false},
        {"start cut, reverse", 46800, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SamplerSettings settings = flatMelodic(monoAsset(std::vector<float>(48000, 0.5f), 48000, "dc"), 60);
        settings.source.startFrame = c.start;
        settings.source.endFrame = c.end;
        settings.source.reverse = c.reverse;
        settings.mono = true;
        settings.legato = true;
        // 400 frames are used before the glide starts, leaving 800. With the step between 1 and 2
        // these last 400 to 800 output samples, fewer than 960, and the sound ends before frame
        // 1400.
        settings.portamento = 0.02f; // 960 samples: the window ends inside the glide

        enum class Way { frameByFrame, run, runWithoutTable };
        // Plays the same two notes on a new engine each time, so that the three ways differ only
        // in how the frames are divided into calls and which render function is used.
        const auto play = [&](Way way) {
            Engine engine = makeSamplerEngine(settings, 48000.0);
            Stereo out{std::vector<float>(1400, 0.0f), std::vector<float>(1400, 0.0f)};
            const auto span = [&](std::size_t from, std::size_t to) {
                if (way == Way::runWithoutTable) {
                    SamplerEngine::renderMix(engine, out.left.data() + from, out.right.data() + from,
                                             static_cast<std::uint32_t>(to - from));
                    return;
                }
                // For a run the step is the whole span, so the loop below makes a single call.
                // Frame by frame it makes one call per output sample.
                const std::size_t step = way == Way::frameByFrame ? 1 : to - from;
                for (std::size_t at = from; at < to; at += step)
                    SamplerEngine::render(engine, out.left.data() + at, out.right.data() + at,
                                          static_cast<std::uint32_t>(step), nullptr, 0);
            };
            SamplerEngine::noteOn(engine, 60, 127, 0);
            span(0, 400);
            SamplerEngine::noteOn(engine, 72, 127, 0); // glides an octave up
            span(400, 1400);
            EXPECT_EQ(activeVoices(*engine), 0u);
            return out;
        };

        const Stereo reference = play(Way::frameByFrame);
        // The fade is reached: the last sounding samples are below the full level.
        const auto last = std::find_if(reference.left.rbegin(), reference.left.rend(), [](float s) { return s != 0; });
        // An all-zero render would leave nothing to dereference, so this must stop the test before
        // the next line reads the sample.
        ASSERT_NE(last, reference.left.rend());
        // A tenth of full level is about 0.035. Falling below it proves that the voice ended
        // through the fade and not by an abrupt stop, which would make the comparison less
        // telling.
        EXPECT_LT(*last, 0.5f * std::cos(pi / 4.0) * 0.1);
        for (const Way way : {Way::run, Way::runWithoutTable}) {
            const Stereo out = play(way);
            for (std::size_t i = 0; i < reference.left.size(); ++i) {
                // Compared bit for bit: a longer run may not accumulate position, step or fade
                // differently from single-frame calls.
                ASSERT_EQ(out.left[i], reference.left[i]) << i;
                ASSERT_EQ(out.right[i], reference.right[i]) << i;
            }
        }
    }
}

TEST(SamplerEngine, ReversePlaysFromTheLastFrameAndLoopsNeverEnd)
{
    std::vector<float> ramp(1000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 1000.0f;
    const double gain = std::cos(pi / 4.0);

    SamplerSettings reverse = flatMelodic(monoAsset(ramp, 48000, "ramp"), 60);
    reverse.source.reverse = true;
    Engine backwards = makeSamplerEngine(reverse, 48000.0);
    SamplerEngine::noteOn(backwards, 60, 127, 0);
    // At step 1 the first output is frame 999 and the thousandth is frame 0. Ten more frames show
    // the silence after it.
    const Stereo played = renderFrames(backwards, 1010);
    for (std::size_t k = 0; k < 1000; ++k)
        ASSERT_EQ(played.left[k], static_cast<float>(ramp[999 - k] * gain)) << k;
    EXPECT_EQ(played.left[1000], 0.0f);
    EXPECT_EQ(activeVoices(*backwards), 0u);

    for (const bool inReverse : {false, true}) {
        SCOPED_TRACE(inReverse);
        SamplerSettings looped = flatMelodic(monoAsset(ramp, 48000, "ramp"), 60);
        looped.source.loop = true;
        // loopEnd is exclusive: the highest value heard is frame 199, not 200. At step 1 one pass
        // takes exactly 100 output samples.
        looped.source.loopStart = 100;
        looped.source.loopEnd = 200;
        looped.source.reverse = inReverse;
        Engine engine = makeSamplerEngine(looped, 48000.0);
        SamplerEngine::noteOn(engine, 60, 127, 0);
        // Twenty times the length of the recording, so only a working loop can keep the voice
        // alive. By frame 19,000 the part before the loop is long past in either direction.
        const Stereo out = renderFrames(engine, 20000);
        EXPECT_EQ(activeVoices(*engine), 1u);
        // Inside the loop the output repeats every 100 samples.
        for (std::size_t i = 19000; i < 19900; ++i)
            ASSERT_EQ(out.left[i], out.left[i + 100]) << i;
        const float lowest = *std::min_element(out.left.begin() + 19000, out.left.end());
        const float highest = *std::max_element(out.left.begin() + 19000, out.left.end());
        // The last 1000 frames hold ten passes, so their extremes must be exactly the first and
        // last frames of the loop. A read beyond either edge would show as a lower or higher
        // value.
        EXPECT_EQ(lowest, static_cast<float>(ramp[100] * gain));
        EXPECT_EQ(highest, static_cast<float>(ramp[199] * gain));
    }
}

TEST(SamplerEngine, SlotOutputsGoToTheirTableEntry)
{
    SamplerSettings kit = starterDrumKit();
    kit.pads[0].source.output = "bus-kick"; // pad on note 36
    SamplerSettings melodic = flatMelodic(monoAsset(std::vector<float>(4800, 0.5f), 48000, "dc"), 60);
    melodic.source.output = "bus-lead";

    std::vector<float> mixL(64), mixR(64);
    // Two buffers for each of the 18 table entries: entry i uses 2i for left and 2i + 1 for right.
    // The table stores raw pointers into them, so they must not be resized while it is in use.
    std::vector<std::vector<float>> bufs(36, std::vector<float>(64));
    auto tableWithKeyAt = [&](std::size_t at, std::int32_t key) {
        std::vector<SamplerPadOutput> table(18);
        // The other entries get keys from 1000 up, which match neither a note nor the melodic key
        // 128, so only the entry under test can be hit.
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = {i == at ? key : 1000 + static_cast<std::int32_t>(i), bufs[2 * i].data(),
                        bufs[2 * i + 1].data()};
        return table;
    };
    struct Case {
        const char* name;
        const SamplerSettings* settings;
        std::int32_t note;
        std::int32_t key;
        std::size_t at;
        bool reachesEntry;
    };
    // A pad is looked up by its note, a melodic slot by 128, one above the highest MIDI note. The
    // search stops after 17 entries, and a slot whose key is not found plays into the main mix.
    const Case cases[] = {
        {"pad, first entry", &kit, 36, 36, 0, true},
        {"pad, 17th entry", &kit, 36, 36, 16, true},
        {"pad, 18th entry is never searched", &kit, 36, 36, 17, false},
        {"melodic slot keyed 128", &melodic, 60, 128, 3, true},
        {"melodic slot, wrong key", &melodic, 60, 60, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& b : bufs)
            std::fill(b.begin(), b.end(), 0.0f);
        std::fill(mixL.begin(), mixL.end(), 0.0f);
        Engine engine = makeSamplerEngine(*c.settings, 48000.0);
        SamplerEngine::noteOn(engine, c.note, 127, 0);
        const auto table = tableWithKeyAt(c.at, c.key);
        SamplerEngine::render(engine, mixL.data(), mixR.data(), 64, table.data(), 18);
        // Frames 20 and 40 lie after the 0.2 ms rise, which ends before frame 10 at 48 kHz.
        // Reading two of them avoids depending on one sample that may be near zero.
        const double entryEnergy = std::abs(bufs[2 * c.at][20]) + std::abs(bufs[2 * c.at][40]);
        const double mixEnergy = std::abs(mixL[20]) + std::abs(mixL[40]);
        EXPECT_EQ(entryEnergy > 0.0, c.reachesEntry);
        // The sound must go to one place only: a slot that reaches its entry leaves the mix
        // silent, and the reverse.
        EXPECT_EQ(mixEnergy > 0.0, !c.reachesEntry);
    }
}

TEST(SamplerEngine, AFileBackedWindowIsPlayedFromMemory)
{
    std::vector<float> ramp(3000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 3000.0f;
    auto asset = monoAsset(ramp, 48000, "ramp-file");
    SamplerSettings settings = flatMelodic(asset, 60);
    boundAudioAsset(asset, 0); // moves the samples into a private PCM file
    ASSERT_TRUE(asset->isDiskBacked());
    // The settings were built before the samples moved to disk, so the asset is assigned again to
    // make sure that the engine is given the disk-backed one.
    settings.source.asset = asset;
    settings.source.startFrame = 1000;
    settings.source.endFrame = 2000;

    Engine engine = makeSamplerEngine(settings, 48000.0);
    // The reference is valid even if settingsCopy returns a temporary, because binding a reference
    // to a member of a temporary extends the life of the whole object.
    const SamplerSource& slot = engine->settingsCopy().source;
    EXPECT_FALSE(slot.asset->isDiskBacked());
    // Only the window is taken into memory and its limits are renumbered: frames 1000 to 2000 of
    // the file become 0 to 1000 of the new asset.
    EXPECT_EQ(slot.startFrame, 0u);
    EXPECT_EQ(slot.endFrame, 1000u);
    SamplerEngine::noteOn(engine, 60, 127, 0);
    const Stereo out = renderFrames(engine, 1000);
    const double gain = std::cos(pi / 4.0);
    // Cut at both ends: the start plays at once, the end fades over 2 ms.
    for (std::size_t k = 0; k < 1000 - 96; ++k)
        ASSERT_EQ(out.left[k], static_cast<float>(ramp[1000 + k] * gain)) << k;
    // The last frame is at 1/96 of its level, below the 1/50 allowed. The fade must therefore
    // survive the renumbering, although the window no longer starts at its old position.
    EXPECT_LT(std::abs(out.left[999]), ramp[1999] * gain / 50.0);
}

TEST(SamplerEngine, AuditionNotesPlayInTheirOwnPool)
{
    const SamplerSettings kit = starterDrumKit();
    Engine engine = makeSamplerEngine(kit, 48000.0);
    SamplerEngine::noteOn(engine, 46, 127, 3); // open hat on a track
    // Keys from samplerAuditionKeyBase upwards send a note to the second part of the voice array,
    // which starts at notePoolSize.
    SamplerEngine::noteOn(engine, 42, 127, samplerAuditionKeyBase + 2); // closed hat auditioned
    EXPECT_EQ(engine->voice(0).note, 46);
    EXPECT_EQ(engine->voice(SamplerEngine::notePoolSize).note, 42);
    EXPECT_FALSE(engine->voice(0).releasing); // chokes stay inside a pool
    SamplerEngine::noteOn(engine, 42, 127, 3);
    // The same closed hat, now on the track's key, does choke the open hat, while the auditioned
    // hat keeps sounding. Both directions of the separation are covered.
    EXPECT_TRUE(engine->voice(0).releasing);
    EXPECT_FALSE(engine->voice(SamplerEngine::notePoolSize).releasing);

    // Sixteen auditions fill their pool; a seventeenth steals the oldest audition.
    for (std::int32_t i = 0; i < 16; ++i)
        SamplerEngine::noteOn(engine, kit.pads[static_cast<std::size_t>(i)].note, 100, samplerAuditionKeyBase + i);
    EXPECT_EQ(engine->voice(1).note, 42); // the track's voices are untouched
    // The track used slots 0 and 1 only. An empty slot 2 shows that the extra audition stole
    // within its own pool and did not spill into this one.
    EXPECT_EQ(engine->voice(2).slot, nullptr);
    for (std::size_t i = SamplerEngine::notePoolSize; i < SamplerEngine::voiceCount; ++i)
        EXPECT_NE(engine->voice(i).slot, nullptr) << i;
}

TEST(SamplerEngine, AudioThreadOperationsNeverAllocate)
{
    const SamplerSettings kit = starterDrumKit();
    SamplerSettings melodic = flatMelodic(monoAsset(sineSamples(440.0, 48000, 48000), 48000, "sine"), 69);
    melodic.mono = true;
    melodic.legato = true;
    melodic.source.loop = true;
    melodic.source.loopEnd = 48000;
    melodic.source.output = "bus";
    Engine drums = makeSamplerEngine(kit, 48000.0);
    Engine synth = makeSamplerEngine(melodic, 48000.0);
    std::vector<float> left(256), right(256), padL(256), padR(256);
    // Key 128 matches the melodic slot, so the path that writes to a separate output is exercised
    // as well as the main mix.
    const SamplerPadOutput table[] = {{128, padL.data(), padR.data()}};

    // Created after the engines, buffers and table, so that their own allocations are not counted.
    // Anything allocated from here to the final check makes the test fail.
    test::AllocationCounter counter;
    for (int round = 0; round < 40; ++round) {
        // Rounds alternate between the track key and the audition key, striking every pad each
        // time. Over 40 rounds this brings in chokes and repeated starts in both pools.
        for (const SamplerPad& pad : kit.pads)
            SamplerEngine::noteOn(drums, pad.note, 100, round % 2 == 0 ? 0 : samplerAuditionKeyBase);
        // Notes 60 to 71 take turns under mono legato, the bend runs from -2 to 2 and the pedal
        // changes every round, so glides, retuning and held notes are all updated while counting.
        SamplerEngine::noteOn(synth, 60 + round % 12, 90, 0);
        SamplerEngine::noteOn(synth, 72, 90, samplerAuditionKeyBase + 1);
        SamplerEngine::setPitchBend(synth, static_cast<float>(round % 5) - 2.0f);
        SamplerEngine::controllerChange(synth, 64, round % 2 == 0 ? 127 : 0);
        SamplerEngine::controllerChange(drums, 7, 100);
        SamplerEngine::render(drums, left.data(), right.data(), 256, nullptr, 0);
        SamplerEngine::render(synth, left.data(), right.data(), 256, table, 1);
        SamplerEngine::noteOff(synth, 60 + round % 12, -1);
        SamplerEngine::releaseNote(synth, 72, samplerAuditionKeyBase + 1);
        SamplerEngine::holdNote(synth, 60, 0);
        SamplerEngine::renderMix(drums, left.data(), right.data(), 256);
    }
    SamplerEngine::controllerChange(drums, 123, 0);
    SamplerEngine::controllerChange(synth, 120, 0);
    SamplerEngine::reset(drums);
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
} // namespace velmora
