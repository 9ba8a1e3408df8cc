/*
 * Synthesises drum voices one sample per call, in a classic and a studio variant.
 * updateDrumPadDerived turns tune, drive and tone into cached factors, and has to run before a
 * voice is rendered with changed values. Each renderer then advances two phases and a noise
 * filter, mixes them according to the pad's model, adds a short noise attack, and applies drive,
 * envelope, velocity and gain. Phases, filter memory, elapsed time and level live in the voice,
 * which the renderer clears when the sound has ended.
 */
#include "instruments/voices/drum_pad_models.h"

#include "instruments/voices/instrument_parameters.h"
#include "instruments/voices/sine_of_turns.h"

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

constexpr double twoPi = 6.283185307179586476925286766559;

double wrap(double x) noexcept
{
    return x - std::floor(x);
}

// e^x for the models' decays. Below e^-700 every term they feed is lost in
// rounding anyway; stopping there keeps the math library off its slow
// underflow path, which a long-ringing voice would otherwise take every sample.
double fade(double x) noexcept
{
    return std::exp(std::max(x, -700.0));
}

// A copy of one pad's parameters, as doubles. Being a copy, it stays valid for the returned pan
// after the voice is cleared.
struct PadValues {
    double engine, tune, decay, tone, noise, transient, drive, gain, pan;
};

PadValues padValues(const InstrumentVoice& voice, const float* parameters) noexcept
{
    // The table holds one pad's parameters after another. An index outside the range takes the
    // nearest pad instead of reading past the table; derivedFor clamps the same way, so both
    // always describe the same pad.
    const float* pad = parameters + std::clamp(voice.pad, 0, drumPadCount - 1) * drumParametersPerPad;
    return {pad[drum_parameter::engine], pad[drum_parameter::tune],  pad[drum_parameter::decay],
            pad[drum_parameter::tone],   pad[drum_parameter::noise], pad[drum_parameter::transient],
            pad[drum_parameter::drive],  pad[drum_parameter::gain],  pad[drum_parameter::pan]};
}

// Dividing by the square root of the drive gain keeps the small-signal level
// while more drive saturates harder.
double driven(double x, const DrumPadDerived& derived) noexcept
{
    return std::tanh(x * derived.driveGain) * derived.driveNormal;
}

const DrumPadDerived& derivedFor(const InstrumentVoice& voice, const VoiceRenderContext& context) noexcept
{
    return context.drumPads[std::clamp(voice.pad, 0, drumPadCount - 1)];
}

} // namespace

// Recomputes a factor only when its source value has changed, which spares the pow and exp calls
// otherwise. Tune 12 gives pitch 2; drive 20 gives gain 10 and normal 0.316.
void updateDrumPadDerived(DrumPadDerivedTable& table, const float* parameters, double sampleRate) noexcept
{
    for (int pad = 0; pad < drumPadCount; ++pad) {
        DrumPadDerived& derived = table[static_cast<std::size_t>(pad)];
        const float* values = parameters + pad * drumParametersPerPad;
        const float tune = values[drum_parameter::tune];
        const float drive = values[drum_parameter::drive];
        const float tone = values[drum_parameter::tone];
        if (tune != derived.tune) {
            derived.tune = tune;
            derived.pitch = std::pow(2.0, tune / 12.0);
        }
        if (drive != derived.drive) {
            derived.drive = drive;
            derived.driveGain = std::pow(10.0, drive / 20.0);
            derived.driveNormal = 1.0 / std::sqrt(derived.driveGain);
        }
        if (tone != derived.tone) {
            derived.tone = tone;
            // One-pole low-pass coefficients, closer to 1 for a darker sound. Tone 0.5 puts the
            // classic corner at 7,500 Hz and the studio corner near 2,884 Hz, as 800 times 2 to
            // the power 1.85. Both depend on the sample rate passed when tone last changed.
            derived.classicNoisePole = std::exp(-twoPi * (tone * 14000.0 + 500.0) / sampleRate);
            const double cutoff = std::min(0.4 * sampleRate, 800.0 * std::pow(2.0, 3.7 * tone));
            derived.studioNoisePole = std::exp(-twoPi * cutoff / sampleRate);
        }
    }
}

VoiceOutput renderClassicDrumVoice(InstrumentVoice& voice, const VoiceRenderContext& context) noexcept
{
    using namespace drum_model;
    const PadValues p = padValues(voice, context.parameters);
    const DrumPadDerived& derived = derivedFor(voice, context);
    const double fs = context.sampleRate;
    const double t = voice.elapsed;
    const double c = derived.pitch;
    const int model = static_cast<int>(p.engine);

    // Clap, hat, cymbal and percussion keep this starting pitch. Kick and tom fall towards theirs:
    // an untuned kick starts at 240 Hz and settles at 48 Hz.
    double f = 620.0 * c;
    if (model == kick)
        f = 48.0 * c * (4.0 * fade(-80.0 * t) + 1.0);
    else if (model == tom)
        f = 110.0 * c * (0.45 * fade(-45.0 * t) + 1.0);
    else if (model == snare)
        f = 180.0 * c;
    else if (model == rim)
        f = 420.0 * c;

    // The cap keeps each step under half a turn, so a high tuning cannot push the oscillator past
    // half the sample rate.
    voice.phase1 = wrap(voice.phase1 + std::min(f / fs, 0.45));
    voice.phase2 = wrap(voice.phase2 + std::min(1.57 * f / fs, 0.45));

    // This noise source is shared through the context, so each classic voice rendered moves it on
    // for the next; the studio renderer draws from the voice's own state. n is the low-passed
    // noise, and u - n what remains above it.
    const double u = nextNoiseSample(*context.processorNoise);
    const double a = derived.classicNoisePole;
    const double n = voice.noiseFilter + (1.0 - a) * (u - voice.noiseFilter);
    voice.noiseFilter = static_cast<float>(n);

    double b = sinOfTurns(voice.phase1);
    switch (model) {
    case snare:
        b = (p.noise + 0.3) * n + 0.45 * b;
        break;
    case clap: {
        // Three 12 ms bursts, then a steady tail.
        const double g = t < 0.036 ? fade(-250.0 * std::fmod(t, 0.012)) : 0.5;
        b = n * g * (p.noise + 0.5);
        break;
    }
    case hat:
    case cymbal: {
        const double square1 = voice.phase1 < 0.5 ? 2.0 : 0.0;
        const double square2 = voice.phase2 < 0.5 ? 2.0 : 0.0;
        // The squares are 0 or 2, so subtracting 2 centres their sum on zero.
        b = (sinOfTurns(5.37 * voice.phase1) + square1 + square2 - 2.0) * 0.18 + (u - n) * 0.6;
        if (model == hat)
            b *= 0.65;
        break;
    }
    case rim:
        b = 0.35 * sinOfTurns(voice.phase2) + 0.65 * b;
        break;
    case percussion:
        b = (p.noise + 0.15) * (u - n) + 0.5 * b;
        break;
    default:
        break;
    }

    // At t equal to decay the level is e^-6, about 0.0025. The cut-off at 0.00001 comes at about
    // 1.92 times decay, so a decay of 0.5 lasts roughly 0.96 s.
    const double e = fade(-6.0 * t / std::max(p.decay, 0.01));
    double envelope = e;
    if (voice.stage == VoiceStage::release) {
        // Release falls in a straight line from the last envelope value, which the other branch
        // stores in level on every sample; without that the release would start with a jump.
        voice.level -= voice.releaseStep;
        envelope = voice.level;
        if (voice.level <= 0.0f) {
            clearVoice(voice);
            return {};
        }
    } else {
        voice.level = static_cast<float>(e);
    }
    voice.elapsed = t + 1.0 / fs;
    if (e < 0.00001 || voice.elapsed > drumVoiceLimitSeconds) {
        clearVoice(voice);
        return {};
    }

    const double attack = fade(-700.0 * t) * p.transient * u * 0.25;
    const double y = driven(attack + b, derived) * envelope * voice.velocity * p.gain;
    return {y, p.pan};
}

VoiceOutput renderStudioDrumVoice(InstrumentVoice& voice, const VoiceRenderContext& context) noexcept
{
    using namespace drum_model;
    static constexpr double partialRatios[6]{1.0, 1.342, 1.789, 2.147, 2.731, 3.193};
    static constexpr double clapBursts[3]{0.0, 0.009, 0.02};

    const PadValues p = padValues(voice, context.parameters);
    const DrumPadDerived& derived = derivedFor(voice, context);
    const double fs = context.sampleRate;
    const double t = voice.elapsed;
    const double c = derived.pitch;
    // Rounded to the nearest model and held within 0 to 7, while the classic renderer truncates:
    // 2.6 selects 3 here and 2 there.
    const int model = std::clamp(static_cast<int>(std::lround(p.engine)), 0, 7);
    const double tone = p.tone;

    double f = 540.0 * c;
    if (model == kick)
        f = 49.0 * c * (1.0 + (1.2 + 1.7 * tone) * fade(-t / (0.009 + 0.007 * tone)));
    else if (model == tom)
        f = 115.0 * c * (1.0 + 0.28 * fade(-t / 0.018));
    else if (model == snare)
        f = 185.0 * c;
    else if (model == rim)
        f = 470.0 * c;

    const double ratio2 = model == snare ? 1.63 : 1.47;
    voice.phase1 = wrap(voice.phase1 + std::min(f / fs, 0.42));
    voice.phase2 = wrap(voice.phase2 + std::min(ratio2 * f / fs, 0.42));

    const double u = nextNoiseSample(voice.noiseState);
    const double a = derived.studioNoisePole;
    const float n = static_cast<float>(voice.noiseFilter + (1.0 - a) * (u - voice.noiseFilter));
    voice.noiseFilter = n;
    const double h = u - n;

    const double s1 = sinOfTurns(voice.phase1);
    const double s2 = sinOfTurns(voice.phase2);
    const double noise = p.noise;
    double b = 0.0;
    // Time constant of the fade-in below; the kick takes a slower one.
    double tau = 0.0003;
    switch (model) {
    case kick:
        b = 0.1 * tone * sinOfTurns(2.0 * voice.phase1) * fade(-t / 0.06) + s1 + fade(-t / 0.012) * n * noise;
        tau = 0.0007;
        break;
    case snare:
        b = fade(-t / 0.045) * (0.2 * s2 + 0.8 * s1) * (1.0 - noise) + 1.8 * n * noise;
        break;
    case clap: {
        double bursts = 0.0;
        // Each burst joins in once its start time has passed and dies away over about 4 ms. The
        // constant 0.55 added below carries the tail between and after them.
        for (const double start : clapBursts)
            if (t >= start)
                bursts += fade(-(t - start) / 0.004);
        b = ((1.0 - noise) * h + n * noise) * (0.65 * bursts + 0.55);
        break;
    }
    case hat:
    case cymbal: {
        const double k = model == hat ? 1.0 : 1.25;
        double sum = 0.0;
        // Six inharmonic sines, each with its own phase in the voice. An untuned hat spans 540 to
        // about 1,724 Hz; the cymbal's are 1.25 times higher.
        for (int i = 0; i < 6; ++i) {
            double& phase = voice.partialPhases[static_cast<std::size_t>(i)];
            phase = wrap(phase + std::min(f * k * partialRatios[i] / fs, 0.45));
            sum += sinOfTurns(phase);
        }
        b = (sum * (1.0 - noise) * 0.18 + 0.8 * h * noise) * (0.5 * tone + 0.65);
        break;
    }
    case tom:
        b = 0.3 * h * noise * fade(-t / 0.025) + 0.22 * tone * s2 + s1;
        break;
    case rim:
        b = (0.35 * s2 + 0.6 * s1) * (0.5 * tone + 0.5) + 0.2 * h * noise;
        break;
    case percussion:
        b = (0.2 * s2 + 0.6 * s1) * (1.0 - noise) + 0.8 * h * noise;
        break;
    default:
        break;
    }

    const double envelope = fade(-6.0 * t / std::max(p.decay, 0.01)) * (1.0 - fade(-t / tau));
    const bool releasing = voice.stage == VoiceStage::release;
    // Clamping at zero lets the exact comparison below detect the end of a release.
    const float level = releasing ? std::max(voice.level - voice.releaseStep, 0.0f) : static_cast<float>(envelope);
    voice.level = level;

    const double attack = fade(-t / 0.0025) * p.transient * h * 0.35;
    const double y = driven(attack + b, derived) * level * context.velocityCurve * p.gain;

    voice.elapsed = t + 1.0 / fs;
    // The envelope starts at 0 because of the fade-in, so without the 10 ms condition a voice
    // would be cleared on its first sample. Clearing comes after y is computed, so the last sample
    // is still heard.
    if ((envelope < 0.000001 && t > 0.01) || voice.elapsed > drumVoiceLimitSeconds || (releasing && level == 0.0f))
        clearVoice(voice);
    return {y, p.pan};
}

} // namespace velmora
