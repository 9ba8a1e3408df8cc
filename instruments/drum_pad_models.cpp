/*
 * Renders drum voices one sample per call, in a classic and a studio version. Both follow the same
 * path: read the pad's parameters, advance the phases, draw and filter noise, mix the body for the
 * chosen model, add an attack, saturate, and scale by envelope, velocity and gain. All state
 * between calls lives in the voice, except the classic version's noise generator, which comes from
 * the context. Each function clears the voice when it has died away, and pan is returned beside
 * the sample, not applied.
 */
#include "instruments/drum_pad_models.h"

#include "instruments/instrument_parameters.h"

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

constexpr double twoPi = 6.283185307179586476925286766559;

double wrap(double x) noexcept
{
    // Keeps a phase in cycles from 0 up to 1: 1.3 becomes 0.3 and -0.25 becomes 0.75.
    return x - std::floor(x);
}

struct PadValues {
    double engine, tune, decay, tone, noise, transient, drive, gain, pan;
};

PadValues padValues(const InstrumentVoice& voice, const float* parameters) noexcept
{
    // The parameters lie pad after pad in equal blocks, so pad 2 starts at twice
    // drumParametersPerPad. The clamp keeps a voice with an odd pad index inside the array.
    const float* pad = parameters + std::clamp(voice.pad, 0, drumPadCount - 1) * drumParametersPerPad;
    return {pad[drum_parameter::engine], pad[drum_parameter::tune],      pad[drum_parameter::decay],
            pad[drum_parameter::tone],   pad[drum_parameter::noise],     pad[drum_parameter::transient],
            pad[drum_parameter::drive],  pad[drum_parameter::gain],      pad[drum_parameter::pan]};
}

// Dividing by the square root of the drive gain keeps the small-signal level
// while more drive saturates harder.
double driven(double x, double driveDb) noexcept
{
    const double gain = std::pow(10.0, driveDb / 20.0);
    // At 20 dB the gain is 10, so the output stays below 1/sqrt(10), about 0.316, and quiet input
    // comes out about 3.16 times larger.
    return std::tanh(x * gain) / std::sqrt(gain);
}

} // namespace

VoiceOutput renderClassicDrumVoice(InstrumentVoice& voice, const VoiceRenderContext& context) noexcept
{
    using namespace drum_model;
    const PadValues p = padValues(voice, context.parameters);
    const double fs = context.sampleRate;
    const double t = voice.elapsed;
    const double c = std::pow(2.0, p.tune / 12.0);
    // Truncates, where the studio version rounds and clamps. Clap, hat, cymbal and percussion keep
    // the base frequency set next.
    const int model = static_cast<int>(p.engine);

    double f = 620.0 * c;
    // The pitch drop makes the thump: untuned, the kick starts at 48 * 5 = 240 Hz and falls
    // towards 48 Hz with a time constant of 12.5 ms.
    if (model == kick)
        f = 48.0 * c * (4.0 * std::exp(-80.0 * t) + 1.0);
    else if (model == tom)
        f = 110.0 * c * (0.45 * std::exp(-45.0 * t) + 1.0);
    else if (model == snare)
        f = 180.0 * c;
    else if (model == rim)
        f = 420.0 * c;

    voice.phase1 = wrap(voice.phase1 + std::min(f / fs, 0.45));
    voice.phase2 = wrap(voice.phase2 + std::min(1.57 * f / fs, 0.45));

    // One draw per call, ahead of every early return. The generator is not the voice's own, so the
    // noise a voice hears depends on what else draws from it.
    const double u = nextNoiseSample(*context.processorNoise);
    // A one-pole low-pass from 500 Hz at tone 0 to 14,500 Hz at tone 1. Its output n is the dark
    // part of the noise, and u - n the bright part.
    const double a = std::exp(-twoPi * (p.tone * 14000.0 + 500.0) / fs);
    const double n = voice.noiseFilter + (1.0 - a) * (u - voice.noiseFilter);
    voice.noiseFilter = static_cast<float>(n);

    double b = std::sin(twoPi * voice.phase1);
    switch (model) {
    case snare:
        b = (p.noise + 0.3) * n + 0.45 * b;
        break;
    case clap: {
        // Three 12 ms bursts, then a steady tail.
        const double g = t < 0.036 ? std::exp(-250.0 * std::fmod(t, 0.012)) : 0.5;
        b = n * g * (p.noise + 0.5);
        break;
    }
    case hat:
    case cymbal: {
        // Each square is 0 or 2, so the - 2.0 in the sum below centres the pair around zero.
        const double square1 = voice.phase1 < 0.5 ? 2.0 : 0.0;
        const double square2 = voice.phase2 < 0.5 ? 2.0 : 0.0;
        b = (std::sin(twoPi * 5.37 * voice.phase1) + square1 + square2 - 2.0) * 0.18 + (u - n) * 0.6;
        if (model == hat)
            b *= 0.65;
        break;
    }
    case rim:
        b = 0.35 * std::sin(twoPi * voice.phase2) + 0.65 * b;
        break;
    case percussion:
        b = (p.noise + 0.15) * (u - n) + 0.5 * b;
        break;
    default:
        break;
    }

    // At t equal to the decay time the level is exp(-6), about 0.0025. The floor of 0.01 prevents
    // a division by zero.
    const double e = std::exp(-6.0 * t / std::max(p.decay, 0.01));
    double envelope = e;
    if (voice.stage == VoiceStage::release) {
        // Release is a straight ramp down from the last decay level, which the other branch stores
        // on each sample, so there is no jump when it begins.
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
    // The natural decay is tested even during release. It passes this threshold at about 1.92
    // times the decay time, so a 0.5 s decay ends near 0.96 s.
    if (e < 0.00001 || voice.elapsed > drumVoiceLimitSeconds) {
        clearVoice(voice);
        return {};
    }

    const double attack = std::exp(-700.0 * t) * p.transient * u * 0.25;
    const double y = driven(attack + b, p.drive) * envelope * voice.velocity * p.gain;
    return {y, p.pan};
}

VoiceOutput renderStudioDrumVoice(InstrumentVoice& voice, const VoiceRenderContext& context) noexcept
{
    using namespace drum_model;
    static constexpr double partialRatios[6]{1.0, 1.342, 1.789, 2.147, 2.731, 3.193};
    static constexpr double clapBursts[3]{0.0, 0.009, 0.02};

    const PadValues p = padValues(voice, context.parameters);
    const double fs = context.sampleRate;
    const double t = voice.elapsed;
    const double c = std::pow(2.0, p.tune / 12.0);
    const int model = std::clamp(static_cast<int>(std::lround(p.engine)), 0, 7);
    const double tone = p.tone;

    double f = 540.0 * c;
    // Tone raises and lengthens the sweep: untuned, the kick starts at 107.8 Hz with a 9 ms time
    // constant at tone 0, and at 191.1 Hz with 16 ms at tone 1.
    if (model == kick)
        f = 49.0 * c * (1.0 + (1.2 + 1.7 * tone) * std::exp(-t / (0.009 + 0.007 * tone)));
    else if (model == tom)
        f = 115.0 * c * (1.0 + 0.28 * std::exp(-t / 0.018));
    else if (model == snare)
        f = 185.0 * c;
    else if (model == rim)
        f = 470.0 * c;

    const double ratio2 = model == snare ? 1.63 : 1.47;
    voice.phase1 = wrap(voice.phase1 + std::min(f / fs, 0.42));
    voice.phase2 = wrap(voice.phase2 + std::min(ratio2 * f / fs, 0.42));

    // The noise state belongs to the voice, so other voices sounding at the same time do not
    // change what this one plays.
    const double u = nextNoiseSample(voice.noiseState);
    // Runs from 800 Hz at tone 0 to about 10,400 Hz at tone 1. The cap follows the sample rate: at
    // 8,000 Hz it holds the cutoff to 3,200 Hz.
    const double cutoff = std::min(0.4 * fs, 800.0 * std::pow(2.0, 3.7 * tone));
    const double a = std::exp(-twoPi * cutoff / fs);
    const float n = static_cast<float>(voice.noiseFilter + (1.0 - a) * (u - voice.noiseFilter));
    voice.noiseFilter = n;
    const double h = u - n;

    const double s1 = std::sin(twoPi * voice.phase1);
    const double s2 = std::sin(twoPi * voice.phase2);
    const double noise = p.noise;
    double b = 0.0;
    double tau = 0.0003;
    switch (model) {
    case kick:
        b = 0.1 * tone * std::sin(2.0 * twoPi * voice.phase1) * std::exp(-t / 0.06) + s1
            + std::exp(-t / 0.012) * n * noise;
        tau = 0.0007;
        break;
    case snare:
        b = std::exp(-t / 0.045) * (0.2 * s2 + 0.8 * s1) * (1.0 - noise) + 1.8 * n * noise;
        break;
    case clap: {
        double bursts = 0.0;
        // Bursts start at 0, 9 and 20 ms and each fades with a 4 ms time constant, over a constant
        // 0.55 that carries the tail.
        for (const double start : clapBursts)
            if (t >= start)
                bursts += std::exp(-(t - start) / 0.004);
        b = ((1.0 - noise) * h + n * noise) * (0.65 * bursts + 0.55);
        break;
    }
    case hat:
    case cymbal: {
        const double k = model == hat ? 1.0 : 1.25;
        double sum = 0.0;
        for (int i = 0; i < 6; ++i) {
            // A reference, because each of the six partials must keep its own phase in the voice
            // from one sample to the next.
            double& phase = voice.partialPhases[static_cast<std::size_t>(i)];
            phase = wrap(phase + std::min(f * k * partialRatios[i] / fs, 0.45));
            sum += std::sin(twoPi * phase);
        }
        b = (sum * (1.0 - noise) * 0.18 + 0.8 * h * noise) * (0.5 * tone + 0.65);
        break;
    }
    case tom:
        b = 0.3 * h * noise * std::exp(-t / 0.025) + 0.22 * tone * s2 + s1;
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

    // The second factor fades the sound in over tau, so the voice starts from zero instead of with
    // a step.
    const double envelope = std::exp(-6.0 * t / std::max(p.decay, 0.01)) * (1.0 - std::exp(-t / tau));
    const bool releasing = voice.stage == VoiceStage::release;
    // Clamping to exactly zero is what lets the equality test at the end recognise a finished
    // release.
    const float level = releasing ? std::max(voice.level - voice.releaseStep, 0.0f) : static_cast<float>(envelope);
    voice.level = level;

    const double attack = std::exp(-t / 0.0025) * p.transient * h * 0.35;
    // The exponent makes soft hits softer: velocity 0.5 scales by about 0.41, where the classic
    // version uses 0.5.
    const double y = driven(attack + b, p.drive) * level * std::pow(static_cast<double>(voice.velocity), 1.3) * p.gain;

    voice.elapsed = t + 1.0 / fs;
    // The envelope is zero at t = 0 because of the fade-in, so without the 10 ms condition a new
    // voice would be cleared on its first sample.
    if ((envelope < 0.000001 && t > 0.01) || voice.elapsed > drumVoiceLimitSeconds || (releasing && level == 0.0f))
        clearVoice(voice);
    return {y, p.pan};
}

} // namespace velmora
