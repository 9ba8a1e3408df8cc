// The poly synth and FM keys voices and the band-limited oscillator shapes,
// measured on rendered sound.

#include "instruments/voices/band_limited_wave.h"

#include "tests/instruments/instrument_render_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace velmora {
namespace {

using tests::makeInstrument;
using tests::noteOffAt;
using tests::noteOnAt;
using tests::render;
using tests::Rendered;
using tests::rms;
using tests::setPlain;

constexpr double rate = 48000.0;

const char* engineName(bool studio)
{
    return studio ? "studio" : "classic";
}

// Hann-windowed DFT magnitude at a frequency over samples [from, from + n).
double level(const std::vector<float>& s, std::size_t from, std::size_t n, double frequency)
{
    std::complex<double> sum = 0.0;
    // Radians per sample; the frequency need not fall on a bin. The sum is not scaled: a steady
    // sine of amplitude 1 reads about n / 4, or 2,048 for 8,192 samples, so levels mean something
    // only as ratios over the same n.
    const double w = -6.283185307179586 * frequency / rate;
    for (std::size_t i = 0; i < n; ++i) {
        // The window fades both ends to zero so that a tone between bins does not smear over the
        // spectrum. Its main lobe reaches two bins to each side, 2 * 48,000 / 8,192 = 11.7 Hz,
        // just narrow enough to tell 220 Hz from the semitones at 207.65 and 233.08.
        const double hann = 0.5 - 0.5 * std::cos(6.283185307179586 * static_cast<double>(i) / static_cast<double>(n));
        sum += hann * s[from + i] * std::polar(1.0, w * static_cast<double>(i));
    }
    return std::abs(sum);
}

// Where harmonic k of f lands after folding around the Nyquist frequency.
double folded(double frequency)
{
    // The spectrum repeats every 48,000 Hz and mirrors at half of that. For 2,637 Hz the 10th
    // harmonic, 26,370, comes back at 48,000 - 26,370 = 21,630, while the 19th, 50,103, wraps to
    // 2,103 and stays there.
    double f = std::fmod(frequency, rate);
    return f > rate / 2.0 ? rate - f : f;
}

// The loudest alias (a harmonic above Nyquist folded back, up to the 8th
// multiple of the rate) landing below `below` Hz, relative to the fundamental, in dB.
double worstAliasDb(const std::vector<float>& s, std::size_t from, std::size_t n, double f0, double below = rate / 2.0)
{
    const double fundamental = level(s, from, n, f0);
    // A floor above zero keeps the logarithm finite when no harmonic qualifies or the aliases
    // measure as nothing.
    double worst = 1e-12;
    // At 2,637 Hz this walks k up to 145, and the first harmonic over Nyquist is the 10th. Those
    // below Nyquist are skipped, since they belong to the wave itself.
    for (int k = 1; k * f0 < 8.0 * rate; ++k)
        if (k * f0 > rate / 2.0 && folded(k * f0) < below)
            worst = std::max(worst, level(s, from, n, folded(k * f0)));
    return 20.0 * std::log10(worst / fundamental);
}

std::vector<float> oscillator(int shape, double f0, std::size_t n, bool corrected, double width = 0.5)
{
    std::vector<float> out(n);
    const double dt = f0 / rate;
    double p = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // A step of 0 asks for the naive wave, yet the phase still advances by dt, so both
        // versions are sampled at the same points and differ only in the correction.
        out[i] = static_cast<float>(bandLimitedWave(shape, p, corrected ? dt : 0.0, width));
        p = wrapPhase(p + dt);
    }
    return out;
}

TEST(BandLimitedWave, CorrectionPushesAliasesFarBelowTheNaiveWaves)
{
    // A high note: the 10th harmonic of 2,637 Hz is already above Nyquist.
    const double f0 = 440.0 * std::exp2((100 - 69) / 12.0);
    struct Case {
        int shape;
        const char* name;
        double anywhereDb; // loudest alias anywhere below Nyquist
        double audibleDb; // loudest alias landing below 12 kHz
    };
    // The naive waves measure -20/-23 (saw), -21/-23.5 (pulse), -42/-47 dB (triangle).
    const Case cases[]{{1, "saw", -28.0, -44.0}, {2, "pulse", -31.0, -50.0}, {3, "triangle", -52.0, -53.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto naive = oscillator(c.shape, f0, 8192, false);
        const auto corrected = oscillator(c.shape, f0, 8192, true);
        EXPECT_LT(worstAliasDb(corrected, 0, 8192, f0), c.anywhereDb);
        EXPECT_LT(worstAliasDb(corrected, 0, 8192, f0, 12000.0), c.audibleDb);
        EXPECT_LT(worstAliasDb(corrected, 0, 8192, f0), worstAliasDb(naive, 0, 8192, f0) - 8.0);
        EXPECT_LT(worstAliasDb(corrected, 0, 8192, f0, 12000.0), worstAliasDb(naive, 0, 8192, f0, 12000.0) - 7.0);
    }
}

// A pulse switching between +1 and -1 with a width of 0.1 averages 0.1 - 0.9 = -0.8, so the mean
// is zero only if that offset is taken out at each width. The frequency is a whole number so that
// one second holds no cut-off period, whose remainder would look like an offset.
TEST(BandLimitedWave, PulseHasNoOffsetAtAnyWidth)
{
    for (const double width : {0.1, 0.25, 0.5, 0.9}) {
        const auto pulse = oscillator(2, 437.0, 48000, true, width); // 437 whole periods
        double sum = 0.0;
        for (const float v : pulse)
            sum += v;
        EXPECT_NEAR(sum / 48000.0, 0.0, 1e-4) << width;
    }
    EXPECT_NEAR(bandLimitedWave(0, 0.25, 0.01, 0.5), 1.0, 1e-15);
    EXPECT_EQ(bandLimitedWave(3, 0.25, 0.01, 0.5), 0.0); // triangle, away from its corners
}

TEST(PolySynthVoice, StudioSawKeepsAliasesLow)
{
    // One held high note (2,637 Hz), plain saw, open filter: every folded
    // harmonic stays 32 dB under the fundamental, and 44 dB under where it lands below 12 kHz.
    auto synth = makeInstrument("polysynth", true);
    // A 1 ms attack and a full sustain hold the level steady over the measured window. Noise and
    // sub are off because their energy would be counted along with the aliases.
    for (const auto& [id, value] : std::vector<std::pair<std::string, float>>{{"wave1", 1.0f},
                                                                              {"oscMix", 0.0f},
                                                                              {"sub", 0.0f},
                                                                              {"noise", 0.0f},
                                                                              {"cutoff", 20000.0f},
                                                                              {"filterEnv", 0.0f},
                                                                              {"resonance", 0.0f},
                                                                              {"keytrack", 0.0f},
                                                                              {"velocityTone", 0.0f},
                                                                              {"lfoDepth", 0.0f},
                                                                              {"sustain", 1.0f},
                                                                              {"attack", 0.001f},
                                                                              {"width", 0.0f}})
        setPlain(*synth, id, value);
    const Rendered out = render(*synth, {noteOnAt(0, 100, 127)}, 4800 + 16384);
    const double f0 = 440.0 * std::exp2((100 - 69) / 12.0);
    EXPECT_LT(worstAliasDb(out.left, 4800, 16384, f0), -32.0);
    EXPECT_LT(worstAliasDb(out.left, 4800, 16384, f0, 12000.0), -44.0);
    EXPECT_GT(rms(out.left, 4800, 4800 + 16384), 0.05);
}

TEST(PolySynthVoice, BothEnginesPlayThePitchAndEndAfterRelease)
{
    for (const bool studio : {false, true}) {
        SCOPED_TRACE(engineName(studio));
        auto synth = makeInstrument("polysynth", studio);
        setPlain(*synth, "release", 0.05f);
        // Note 57 is an octave below 440 Hz. The release of 0.05 s is 2,400 frames, and silence is
        // asked for from 4,800 frames after the note-off, twice that.
        const Rendered out = render(*synth, {noteOnAt(0, 57), noteOffAt(24000, 57)}, 36000);
        // 220 Hz dominates the held note's spectrum.
        const double fundamental = level(out.left, 4800, 8192, 220.0);
        EXPECT_GT(fundamental, 3.0 * level(out.left, 4800, 8192, 233.08));
        EXPECT_GT(fundamental, 3.0 * level(out.left, 4800, 8192, 207.65));
        EXPECT_GT(rms(out.left, 4800, 12000), 0.01);
        EXPECT_TRUE(tests::silentFrom(out.left, 24000 + 4800, 36000));
        // Silent output could also come from a voice that never ended, so the voices themselves
        // are asked.
        for (const auto& voice : synth->voiceEngine().voices())
            EXPECT_FALSE(voice.sounding());
    }
}

TEST(SynthVoices, OnlyTheStudioSustainFollowsALaterChange)
{
    for (const bool studio : {false, true}) {
        SCOPED_TRACE(engineName(studio));
        auto synth = makeInstrument("fmkeys", studio);
        setPlain(*synth, "decay", 0.01f);
        setPlain(*synth, "sustain", 0.8f);
        setPlain(*synth, "modDecay", 0.01f);
        const Rendered before = render(*synth, {noteOnAt(0, 60)}, 9600);
        setPlain(*synth, "sustain", 0.2f);
        // No events: the note is still held from the first render, and only the sustain has
        // changed. The studio level moves to 0.2 / 0.8 = 0.25 of the old one, while the classic
        // engine keeps the sustain it had reached.
        const Rendered after = render(*synth, {}, 9600);
        const double ratio = rms(after.left, 4800, 9600) / rms(before.left, 4800, 9600);
        if (studio)
            EXPECT_NEAR(ratio, 0.25, 0.02);
        else
            EXPECT_NEAR(ratio, 1.0, 0.01);
    }
}

TEST(FmKeysVoice, IndexZeroIsAPureCarrierAndTheIndexAddsSidebands)
{
    // Ratio 1.5 puts the first sidebands at 0.5 and 2.5 times the carrier, off the harmonic series.
    for (const bool studio : {false, true}) {
        SCOPED_TRACE(engineName(studio));
        // A 220 Hz carrier and a 330 Hz modulator put the first sidebands at 220 + 330 = 550 Hz
        // and at 220 - 330, heard as 110. The upper one is measured against the carrier, on a new
        // instrument for each index.
        const auto sidebandDb = [&](float index) {
            auto keys = makeInstrument("fmkeys", studio);
            setPlain(*keys, "ratio", 1.5f);
            setPlain(*keys, "index", index);
            setPlain(*keys, "sustain", 1.0f);
            setPlain(*keys, "modSustain", 1.0f);
            setPlain(*keys, "tone", 1.0f);
            const Rendered out = render(*keys, {noteOnAt(0, 57, 127)}, 4800 + 8192);
            return 20.0 * std::log10(level(out.left, 4800, 8192, 550.0) / level(out.left, 4800, 8192, 220.0));
        };
        EXPECT_LT(sidebandDb(0.0f), -80.0);
        EXPECT_GT(sidebandDb(3.0f), -20.0);
    }
}

TEST(FmKeysVoice, StudioDepthShrinksAtHighNotesSoSidebandsDoNotFoldBack)
{
    // Note 115 (5,588 Hz), ratio 1: sidebands at 2f, 3f, 4f; 4f is above Nyquist.
    const double f = 440.0 * std::exp2((115 - 69) / 12.0);
    const auto foldedFourth = [&](bool studio) {
        auto keys = makeInstrument("fmkeys", studio);
        setPlain(*keys, "ratio", 1.0f);
        setPlain(*keys, "index", 12.0f);
        setPlain(*keys, "sustain", 1.0f);
        setPlain(*keys, "modSustain", 1.0f);
        setPlain(*keys, "tone", 1.0f);
        setPlain(*keys, "keytrack", 0.0f);
        const Rendered out = render(*keys, {noteOnAt(0, 115, 127)}, 4800 + 8192);
        // Taken relative to the note's own frequency, so a difference in loudness between the
        // engines cancels out. The bound of -24 dB is about 6 % of that level, and 20 dB between
        // the engines is a factor of ten.
        return 20.0 * std::log10(level(out.left, 4800, 8192, folded(4.0 * f)) / level(out.left, 4800, 8192, f));
    };
    const double studio = foldedFourth(true);
    EXPECT_LT(studio, -24.0);
    EXPECT_LT(studio, foldedFourth(false) - 20.0); // the classic engine folds back at full depth
}

TEST(SynthVoices, StudioNotesSpreadAcrossTheStereoFieldAndMonoStaysCentred)
{
    for (const char* kind : {"polysynth", "fmkeys"})
        for (const int note : {60, 61}) {
            SCOPED_TRACE(std::string(kind) + " note " + std::to_string(note));
            auto synth = makeInstrument(kind, true);
            setPlain(*synth, "width", 1.0f);
            const Rendered out = render(*synth, {noteOnAt(0, note)}, 9600);
            // Each note has a fixed place p between -1 for left and 1 for right: about -0.49 for
            // note 60 and 0.95 for note 61, so the two notes try both sides.
            const double p = std::sin(note * 2.3999632297);
            const double l = rms(out.left, 2400, 9600);
            const double r = rms(out.right, 2400, 9600);
            // Power is split as 1 - p to the left and 1 + p to the right. Note 61 has about 40
            // times the power on the right and note 60 about a third, so the tolerance is a
            // thousandth of the expected ratio, not a fixed amount.
            EXPECT_NEAR(r * r / (l * l), (1.0 + p) / (1.0 - p), 1e-3 * (1.0 + p) / (1.0 - p));
        }

    auto mono = makeInstrument("polysynth", true);
    setPlain(*mono, "width", 1.0f);
    setPlain(*mono, "mono", 1.0f);
    // Note 61 sat far to the right above; in mono both channels must match sample for sample. The
    // level check at the end rules out two silent channels, which would match too.
    const Rendered out = render(*mono, {noteOnAt(0, 61)}, 4800);
    EXPECT_EQ(out.left, out.right);
    EXPECT_GT(rms(out.left, 0, 4800), 0.01);
}

TEST(PolySynthVoice, StudioCutoffFollowsKeyAndVelocity)
{
    // Key tracking and velocity-to-tone only move the cutoff: a note an octave
    // below 60 at full tracking sounds exactly like the untracked note with half
    // the cutoff, and a half-velocity note with full velocity-to-tone like one
    // with its cutoff times the velocity.
    const auto play = [](int velocity, float cutoff, float keytrack, float velocityTone) {
        auto synth = makeInstrument("polysynth", true);
        for (const auto& [id, value] : std::vector<std::pair<std::string, float>>{{"wave1", 1.0f},
                                                                                  {"oscMix", 0.0f},
                                                                                  {"sub", 0.0f},
                                                                                  {"filterEnv", 0.0f},
                                                                                  {"resonance", 0.3f},
                                                                                  {"lfoDepth", 0.0f},
                                                                                  {"sustain", 1.0f},
                                                                                  {"width", 0.0f}})
            setPlain(*synth, id, value);
        setPlain(*synth, "cutoff", cutoff);
        setPlain(*synth, "keytrack", keytrack);
        setPlain(*synth, "velocityTone", velocityTone);
        return render(*synth, {noteOnAt(0, 48, velocity)}, 4800).left;
    };
    const auto near = [](const std::vector<float>& a, const std::vector<float>& b) {
        double worst = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i)
            worst = std::max(worst, std::abs(static_cast<double>(a[i]) - b[i]));
        return worst;
    };
    // Note 48 is one octave under 60, so full tracking turns 1,200 Hz into 600.
    EXPECT_LT(near(play(127, 1200.0f, 1.0f, 0.0f), play(127, 600.0f, 0.0f, 0.0f)), 1e-5);
    // 64 / 127 is about 0.504, which brings 1,200 Hz to about 605. Both runs keep velocity 64, so
    // whatever it does to the loudness is the same in each.
    const float velocity = 64.0f / 127.0f;
    EXPECT_LT(near(play(64, 1200.0f, 0.0f, 1.0f), play(64, 1200.0f * velocity, 0.0f, 0.0f)), 1e-5);
    // Without this check the two above would also pass for a synth that ignored its cutoff.
    EXPECT_GT(near(play(127, 1200.0f, 0.0f, 0.0f), play(127, 600.0f, 0.0f, 0.0f)), 0.01); // the cutoff is heard
}

} // namespace
} // namespace velmora
