#include "instruments/voices/synth_voice_models.h"

#include "instruments/voices/band_limited_wave.h"
#include "instruments/voices/envelope_curve.h"
#include "instruments/voices/noise_jump.h"
#include "instruments/voices/shared_envelope_curves.h"
#include "instruments/voices/sine_of_turns.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmora {
namespace {

constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double pi = 3.1415926535897932384626433832795;
constexpr double spreadAngle = 2.3999632297; // golden angle: neighbouring notes land far apart
constexpr double butterworthDamping = 1.4144271570014144;

namespace poly {
constexpr int wave1 = 0, wave2 = 1, oscMix = 2, detune = 3, sub = 4, noise = 5, cutoff = 6, resonance = 7, attack = 8,
              decay = 9, sustain = 10, release = 11, mono = 12, glide = 13, filterEnv = 14, lfoDepth = 16, master = 17,
              filterDecay = 19, filterSustain = 20, keytrack = 21, velocityTone = 22, width = 23, pulseWidth = 24,
              octave2 = 25;
}

namespace fm {
constexpr int ratio = 0, index = 1, tone = 2, velocity = 3, attack = 4, decay = 5, sustain = 6, release = 7, drive = 8,
              master = 9, modDecay = 11, modSustain = 12, keytrack = 13, width = 14;
}

double value(const VoiceRenderContext& context, int index) noexcept
{
    return context.parameters[index];
}

// The classic linear envelope; false when the voice has just ended.
bool advanceClassicEnvelope(InstrumentVoice& voice, double attack, double decay, double sustain, double fs) noexcept
{
    switch (voice.stage) {
    case VoiceStage::attack:
        voice.level += static_cast<float>(1.0 / std::max(1.0, attack * fs));
        if (voice.level >= 1.0f) {
            voice.level = 1.0f;
            voice.stage = VoiceStage::decay;
        }
        break;
    case VoiceStage::decay:
        voice.level -= static_cast<float>((1.0 - sustain) / std::max(1.0, decay * fs));
        if (voice.level <= sustain) {
            voice.level = static_cast<float>(sustain);
            voice.stage = VoiceStage::sustain;
        }
        break;
    case VoiceStage::release:
        voice.level -= voice.releaseStep;
        if (voice.level <= 0.00001f) {
            clearVoice(voice);
            return false;
        }
        break;
    case VoiceStage::sustain:
    case VoiceStage::idle:
        break;
    }
    return true;
}

struct Envelope {
    VoiceStage& stage;
    std::uint64_t& samples;
    double& level;
    double& releaseFrom;
};

// What the studio envelope derives from its parameters; a block renderer keeps
// it while the parameters hold still.
struct EnvelopeShape {
    double attackLength;
    double attackCoefficient;
    double decayLength;
    double sustain;
    double releaseLength;

    EnvelopeShape(double attack, double decay, double sustainLevel, double release, double fs) noexcept
        : attackLength(std::max(1.0, attack * fs)),
          attackCoefficient(1.0 - std::exp(-9.210340371976184 / attackLength)),
          decayLength(std::max(1.0, decay * fs)),
          sustain(sustainLevel),
          releaseLength(std::max(1.0, release * fs))
    {}
};

// The studio envelope's sample as advanceStudioEnvelope makes it, from a kept shape.
// With curves, the decay's and the release's exponentials come from them (the same values).
[[gnu::always_inline]] inline double stepStudioEnvelope(Envelope envelope, const EnvelopeShape& shape,
                                                        EnvelopeCurve* decayCurve = nullptr,
                                                        EnvelopeCurve* releaseCurve = nullptr) noexcept
{
    const double n = static_cast<double>(envelope.samples);
    switch (envelope.stage) {
    case VoiceStage::attack:
        envelope.level += shape.attackCoefficient * (1.0001 - envelope.level);
        if (static_cast<double>(++envelope.samples) >= shape.attackLength) {
            envelope.level = 1.0;
            envelope.stage = VoiceStage::decay;
            envelope.samples = 0;
        }
        break;
    case VoiceStage::decay:
        envelope.level = shape.sustain
            + (1.0 - shape.sustain)
                * (decayCurve != nullptr ? decayCurve->at(-6.907755278982137, shape.decayLength, envelope.samples)
                                         : std::exp(-6.907755278982137 * n / shape.decayLength));
        if (static_cast<double>(++envelope.samples) >= shape.decayLength) {
            envelope.level = shape.sustain;
            envelope.stage = VoiceStage::sustain;
            envelope.samples = 0;
        }
        break;
    case VoiceStage::sustain:
        envelope.level = shape.sustain;
        break;
    case VoiceStage::release:
        envelope.level = envelope.releaseFrom
            * (releaseCurve != nullptr ? releaseCurve->at(-11.512925464970229, shape.releaseLength, envelope.samples)
                                       : std::exp(-11.512925464970229 * n / shape.releaseLength));
        if (static_cast<double>(++envelope.samples) >= shape.releaseLength || envelope.level < 0.0000001) {
            envelope.level = 0.0;
            envelope.stage = VoiceStage::idle;
            envelope.samples = 0;
        }
        break;
    case VoiceStage::idle:
        envelope.level = 0.0;
        break;
    }
    return envelope.level;
}

// The studio envelope of a block in which nobody hears its level: the stages
// and sample counts advance as in stepStudioEnvelope, but the level is worked
// out only where it decides something (the end of the release) and once at the
// end of the block (finish), with the very same expressions.
struct HiddenEnvelope {
    VoiceStage& stage;
    std::uint64_t& samples;
    double& level;
    double& releaseFrom;
    const EnvelopeShape& shape;
    double releaseExactFrom = 0.0; // release samples from which the level is computed
    bool stale = false;

    HiddenEnvelope(VoiceStage& stageIn, std::uint64_t& samplesIn, double& levelIn, double& releaseFromIn,
                   const EnvelopeShape& shapeIn) noexcept
        : stage(stageIn), samples(samplesIn), level(levelIn), releaseFrom(releaseFromIn), shape(shapeIn)
    {
        // The level first falls below 1e-7 near n = length ln(from / 1e-7) / 11.51; start computing it
        // a few samples early, where its rounding cannot yet matter.
        const double crossing = releaseFrom > 0.0
            ? shape.releaseLength * std::log(releaseFrom / 0.0000001) / 11.512925464970229
            : 0.0;
        releaseExactFrom = std::isfinite(crossing) ? crossing - 8.0 : 0.0;
    }

    [[gnu::always_inline]] void step() noexcept
    {
        switch (stage) {
        case VoiceStage::attack:
            stepStudioEnvelope({stage, samples, level, releaseFrom}, shape);
            break;
        case VoiceStage::decay:
            stale = true;
            if (static_cast<double>(++samples) >= shape.decayLength) {
                level = shape.sustain;
                stage = VoiceStage::sustain;
                samples = 0;
                stale = false;
            }
            break;
        case VoiceStage::release:
            if (static_cast<double>(samples) >= releaseExactFrom) {
                stepStudioEnvelope({stage, samples, level, releaseFrom}, shape);
                stale = false;
                break;
            }
            stale = true;
            if (static_cast<double>(++samples) >= shape.releaseLength) {
                level = 0.0;
                stage = VoiceStage::idle;
                samples = 0;
                stale = false;
            }
            break;
        case VoiceStage::sustain:
        case VoiceStage::idle:
            stepStudioEnvelope({stage, samples, level, releaseFrom}, shape);
            break;
        }
    }

    // `steps` calls of step(), counting through the samples nobody hears at once.
    void advance(int steps) noexcept
    {
        while (steps > 0) {
            if (stage == VoiceStage::decay) {
                // The step whose count reaches the length ends the stage.
                const std::uint64_t toEnd = stepsToReach(shape.decayLength);
                if (toEnd > static_cast<std::uint64_t>(steps)) {
                    samples += static_cast<std::uint64_t>(steps);
                    stale = true;
                    return;
                }
                steps -= static_cast<int>(toEnd);
                level = shape.sustain;
                stage = VoiceStage::sustain;
                samples = 0;
                stale = false;
            } else if (stage == VoiceStage::release && static_cast<double>(samples) < releaseExactFrom) {
                // Skipped steps while the count is below releaseExactFrom, unless the length ends it first.
                const double exactFrom = std::ceil(releaseExactFrom);
                const auto hidden = static_cast<std::uint64_t>(exactFrom) - samples;
                const std::uint64_t toEnd = stepsToReach(shape.releaseLength);
                if (toEnd <= hidden && toEnd <= static_cast<std::uint64_t>(steps)) {
                    steps -= static_cast<int>(toEnd);
                    level = 0.0;
                    stage = VoiceStage::idle;
                    samples = 0;
                    stale = false;
                    continue;
                }
                const std::uint64_t skipped = std::min<std::uint64_t>(hidden, static_cast<std::uint64_t>(steps));
                samples += skipped;
                steps -= static_cast<int>(skipped);
                stale = true;
            } else if (stage == VoiceStage::sustain || stage == VoiceStage::idle) {
                step();
                return; // both hold still
            } else {
                step();
                --steps;
            }
        }
    }

    // Steps from the current count until the one whose count reaches `length` (that one included).
    std::uint64_t stepsToReach(double length) const noexcept
    {
        const double end = std::ceil(length);
        return end > static_cast<double>(samples) ? static_cast<std::uint64_t>(end) - samples : 1;
    }

    // The level of the last step, when it was skipped.
    void finish() noexcept
    {
        if (!stale)
            return;
        const double n = static_cast<double>(samples - 1);
        if (stage == VoiceStage::decay)
            level = shape.sustain + (1.0 - shape.sustain) * std::exp(-6.907755278982137 * n / shape.decayLength);
        else if (stage == VoiceStage::release)
            level = releaseFrom * std::exp(-11.512925464970229 * n / shape.releaseLength);
        stale = false;
    }
};

// The studio exponential envelope: one sample; returns the new level.
double advanceStudioEnvelope(Envelope envelope, double attack, double decay, double sustain, double release,
                             double fs) noexcept
{
    const double n = static_cast<double>(envelope.samples);
    switch (envelope.stage) {
    case VoiceStage::attack: {
        const double length = std::max(1.0, attack * fs);
        envelope.level += (1.0 - std::exp(-9.210340371976184 / length)) * (1.0001 - envelope.level);
        if (static_cast<double>(++envelope.samples) >= length) {
            envelope.level = 1.0;
            envelope.stage = VoiceStage::decay;
            envelope.samples = 0;
        }
        break;
    }
    case VoiceStage::decay: {
        const double length = std::max(1.0, decay * fs);
        envelope.level = sustain + (1.0 - sustain) * std::exp(-6.907755278982137 * n / length);
        if (static_cast<double>(++envelope.samples) >= length) {
            envelope.level = sustain;
            envelope.stage = VoiceStage::sustain;
            envelope.samples = 0;
        }
        break;
    }
    case VoiceStage::sustain:
        envelope.level = sustain;
        break;
    case VoiceStage::release: {
        const double length = std::max(1.0, release * fs);
        envelope.level = envelope.releaseFrom * std::exp(-11.512925464970229 * n / length);
        if (static_cast<double>(++envelope.samples) >= length || envelope.level < 0.0000001) {
            envelope.level = 0.0;
            envelope.stage = VoiceStage::idle;
            envelope.samples = 0;
        }
        break;
    }
    case VoiceStage::idle:
        envelope.level = 0.0;
        break;
    }
    return envelope.level;
}

Envelope amplitudeEnvelope(InstrumentVoice& voice) noexcept
{
    return {voice.ampStage, voice.ampSamples, voice.ampLevel, voice.ampReleaseFrom};
}

Envelope secondEnvelope(InstrumentVoice& voice) noexcept
{
    return {voice.modStage, voice.modSamples, voice.modLevel, voice.modReleaseFrom};
}

// Advances the amplitude envelope and keeps its level on the voice; false,
// with the voice cleared, once the envelope has ended.
bool advanceStudioAmplitude(InstrumentVoice& voice, double attack, double decay, double sustain, double release,
                            double fs, double& amp) noexcept
{
    amp = advanceStudioEnvelope(amplitudeEnvelope(voice), attack, decay, sustain, release, fs);
    if (voice.ampStage == VoiceStage::idle) {
        clearVoice(voice);
        return false;
    }
    voice.level = static_cast<float>(amp);
    return true;
}

// Pitch work common to both instruments: bend, glide, the main phase. Returns dt.
double advancePitch(InstrumentVoice& voice, const VoiceRenderContext& context, bool glides,
                    double glideSeconds) noexcept
{
    const double fs = context.sampleRate;
    const double bend = context.channels != nullptr ? context.channels[voice.channel & 15].bendRatio : 1.0;
    const double target = bend * 440.0 * std::exp2((voice.note - 69) / 12.0);
    if (glides && glideSeconds > 0.001)
        voice.frequency = target + std::exp(-1.0 / (glideSeconds * fs)) * (voice.frequency - target);
    else
        voice.frequency = target;
    const double dt = std::min(voice.frequency / fs, 0.42);
    voice.phase1 = wrapPhase(voice.phase1 + dt);
    return dt;
}

int shapeOf(double wave) noexcept
{
    return std::clamp(static_cast<int>(std::floor(wave)), 0, 3);
}

double classicShape(int shape, double p, double dt) noexcept
{
    if (shape == 3)
        return 1.0 - 4.0 * std::abs(p - 0.5); // the classic triangle has no corner correction
    return bandLimitedWave(shape, p, dt, 0.5);
}

double morphedWave(double wave, double p, double dt, double w) noexcept
{
    const int k = shapeOf(wave);
    const double f = std::clamp(wave - k, 0.0, 1.0);
    const double lower = bandLimitedWave(k, p, dt, w);
    if (f == 0.0)
        return lower;
    return f * bandLimitedWave(std::min(k + 1, 3), p, dt, w) + (1.0 - f) * lower;
}

// Trapezoidal state-variable filter, low-pass output.
double svfLowPass(InstrumentVoice& voice, double x, double cutoff, double k, double fs) noexcept
{
    const double g = std::tan(pi * std::clamp(cutoff, 10.0, 0.45 * fs) / fs);
    const double h = 1.0 / (1.0 + k * g + g * g);
    voice.svfG = g;
    voice.svfK = k;
    voice.svfH = h;
    const double hp = (x - (k + g) * voice.svfState1 - voice.svfState2) * h;
    const double bp = g * hp + voice.svfState1;
    voice.svfState1 = g * hp + bp;
    const double lp = g * bp + voice.svfState2;
    voice.svfState2 = g * bp + lp;
    return lp;
}

VoiceOutput classicPolySynth(InstrumentVoice& voice, const VoiceRenderContext& c) noexcept
{
    const double fs = c.sampleRate;
    if (!advanceClassicEnvelope(voice, value(c, poly::attack), value(c, poly::decay), value(c, poly::sustain), fs))
        return {};
    const double e = voice.level;
    const double dt = advancePitch(voice, c, value(c, poly::mono) > 0.5, value(c, poly::glide));
    const double dt2 = std::min(std::exp2(value(c, poly::detune) / 1200.0) * dt, 0.42);
    voice.phase2 = wrapPhase(voice.phase2 + dt2);
    voice.subPhase = wrapPhase(voice.subPhase + 0.5 * dt);
    const double u = c.processorNoise != nullptr ? nextNoiseSample(*c.processorNoise) : 0.0;
    const double o1 = classicShape(shapeOf(value(c, poly::wave1)), voice.phase1, dt);
    const double o2 = classicShape(shapeOf(value(c, poly::wave2)), voice.phase2, dt2);
    const double cutoff = std::clamp(std::exp2(2.0 * value(c, poly::lfoDepth) * c.lfoValue)
                                         * (value(c, poly::filterEnv) * e + value(c, poly::cutoff)),
                                     30.0, 0.35 * fs);
    const double a = std::exp(-twoPi * cutoff / fs);
    const double mix = value(c, poly::oscMix);
    const double x = std::tanh(value(c, poly::sub) * sinOfTurns(voice.subPhase) + (1.0 - mix) * o1 + mix * o2
                               + 0.3 * value(c, poly::noise) * u - value(c, poly::resonance) * voice.filter2);
    voice.filter1 += static_cast<float>((1.0 - a) * (x - voice.filter1));
    voice.filter2 += static_cast<float>((1.0 - a) * (voice.filter1 - voice.filter2));
    return {e * voice.filter2 * voice.velocity * value(c, poly::master), 0.0};
}

VoiceOutput studioPolySynth(InstrumentVoice& voice, const VoiceRenderContext& c) noexcept
{
    const double fs = c.sampleRate;
    const double release = value(c, poly::release);
    double amp = 0.0;
    if (!advanceStudioAmplitude(voice, value(c, poly::attack), value(c, poly::decay), value(c, poly::sustain), release,
                                fs, amp))
        return {};
    const bool mono = value(c, poly::mono) > 0.5;
    const double dt = advancePitch(voice, c, mono, value(c, poly::glide));
    const double q = std::exp2(value(c, poly::detune) / 1200.0 + value(c, poly::octave2));
    const double dt2 = std::min(q * dt, 0.42);
    voice.phase2 = wrapPhase(voice.phase2 + dt2);
    voice.subPhase = wrapPhase(voice.subPhase + 0.5 * dt);
    const double w = std::clamp(value(c, poly::pulseWidth), 0.1, 0.9);
    const double u = nextNoiseSample(voice.noiseState);
    const double o1 = morphedWave(value(c, poly::wave1), voice.phase1, dt, w);
    const double o2 = morphedWave(value(c, poly::wave2), voice.phase2, dt2, w);
    const double mix = value(c, poly::oscMix);
    const double x = (1.0 - mix) * o1 + mix * o2 + value(c, poly::sub) * sinOfTurns(voice.subPhase)
        + 0.25 * value(c, poly::noise) * u;

    const double filterLevel =
        advanceStudioEnvelope(secondEnvelope(voice), value(c, poly::attack), value(c, poly::filterDecay),
                              value(c, poly::filterSustain), release, fs);
    const double keyFactor = std::exp2((voice.note - 60) * value(c, poly::keytrack) / 12.0);
    const double cutoff = std::exp2(value(c, poly::lfoDepth) * c.lfoValue)
        * (value(c, poly::filterEnv) * filterLevel + value(c, poly::cutoff)) * keyFactor
        * (1.0 - (1.0 - voice.velocity) * value(c, poly::velocityTone));
    const double quality = std::clamp(0.707 + 3.5 * value(c, poly::resonance), 0.5, 12.0);
    const double lp = svfLowPass(voice, x, cutoff, 1.0 / quality, fs);
    const double pan = mono ? 0.0 : std::sin(voice.note * spreadAngle) * value(c, poly::width);
    return {amp * lp * voice.velocity * value(c, poly::master), pan};
}

// One morphing oscillator setting split once into its two shapes and blend.
struct MorphedShape {
    int lower;
    int upper;
    double blend;

    explicit MorphedShape(double wave) noexcept
        : lower(shapeOf(wave)), upper(std::min(lower + 1, 3)), blend(std::clamp(wave - lower, 0.0, 1.0))
    {}

    [[gnu::always_inline]] double operator()(double p, double dt, double w) const noexcept
    {
        const double low = bandLimitedWave(lower, p, dt, w);
        if (blend == 0.0)
            return low;
        return blend * bandLimitedWave(upper, p, dt, w) + (1.0 - blend) * low;
    }
};

// studioPolySynth over a block whose parameters hold still: every value that
// depends only on them, the note or the channel is taken once, and the filter
// coefficients are recomputed only when the cutoff moves. The arithmetic of
// each sample is the per-sample renderer's, in the same order, so the sound is
// the same to the bit. Zero terms are left out: they could change only the sign
// of a zero, which nothing downstream tells apart.
//
// One voice's renderer, a frame at a time (step), so that two voices can run
// in one loop: each sample's filter waits on the one before, and a second voice
// gives the processor independent work to fill those waits.
class PolySynthBlockLane {
public:
    PolySynthBlockLane(InstrumentVoice& voiceIn, const VoiceRenderContext& c, const double* lfoIn, double* samplesIn,
                       double* pansIn) noexcept
        : voice(voiceIn),
          lfo(lfoIn),
          samples(samplesIn),
          pans(pansIn),
          fs(c.sampleRate),
          ampShape(value(c, poly::attack), value(c, poly::decay), value(c, poly::sustain), value(c, poly::release), fs),
          filterShape(value(c, poly::attack), value(c, poly::filterDecay), value(c, poly::filterSustain),
                      value(c, poly::release), fs),
          mono(value(c, poly::mono) > 0.5),
          glideSeconds(value(c, poly::glide)),
          glides(mono && glideSeconds > 0.001),
          glideFactor(glides ? std::exp(-1.0 / (glideSeconds * fs)) : 0.0),
          bend(c.channels != nullptr ? c.channels[voiceIn.channel & 15].bendRatio : 1.0),
          target(bend * 440.0 * std::exp2((voiceIn.note - 69) / 12.0)),
          q(std::exp2(value(c, poly::detune) / 1200.0 + value(c, poly::octave2))),
          w(std::clamp(value(c, poly::pulseWidth), 0.1, 0.9)),
          wave1(value(c, poly::wave1)),
          wave2(value(c, poly::wave2)),
          mix(value(c, poly::oscMix)),
          sub(value(c, poly::sub)),
          noise(value(c, poly::noise)),
          lfoDepth(value(c, poly::lfoDepth)),
          filterEnv(value(c, poly::filterEnv)),
          cutoffBase(value(c, poly::cutoff)),
          keyFactor(std::exp2((voiceIn.note - 60) * value(c, poly::keytrack) / 12.0)),
          velocityFactor(1.0 - (1.0 - voiceIn.velocity) * value(c, poly::velocityTone)),
          quality(std::clamp(0.707 + 3.5 * value(c, poly::resonance), 0.5, 12.0)),
          k(1.0 / quality),
          pan(mono ? 0.0 : std::sin(voiceIn.note * spreadAngle) * value(c, poly::width)),
          gain(value(c, poly::master)),
          velocity(voiceIn.velocity),
          highest(0.45 * fs),
          // Without a glide the pitch holds still, and so do the phase increments.
          steadyDt(std::min(target / fs, 0.42)),
          steadyDt2(std::min(q * steadyDt, 0.42)),
          // The voice's state in members of the lane, so that the output stores cannot alias it.
          ampStage(voiceIn.ampStage),
          ampSamples(voiceIn.ampSamples),
          ampLevel(voiceIn.ampLevel),
          ampReleaseFrom(voiceIn.ampReleaseFrom),
          modStage(voiceIn.modStage),
          modSamples(voiceIn.modSamples),
          modLevel(voiceIn.modLevel),
          modReleaseFrom(voiceIn.modReleaseFrom),
          frequency(voiceIn.frequency),
          phase1(voiceIn.phase1),
          phase2(voiceIn.phase2),
          subPhase(voiceIn.subPhase),
          s1(voiceIn.svfState1),
          s2(voiceIn.svfState2),
          g(voiceIn.svfG),
          h(voiceIn.svfH),
          noiseState(voiceIn.noiseState),
          // With no filter envelope amount its level only has to be right where it is kept.
          filterEnvelopeHeard(filterEnv != 0.0),
          hiddenFilterEnvelope(modStage, modSamples, modLevel, modReleaseFrom, filterShape),
          ampDecayCurve(c.envelopeCurves != nullptr ? &c.envelopeCurves->ampDecay : nullptr),
          filterDecayCurve(c.envelopeCurves != nullptr ? &c.envelopeCurves->modDecay : nullptr),
          releaseCurve(c.envelopeCurves != nullptr ? &c.envelopeCurves->release : nullptr)
    {}

    PolySynthBlockLane(const PolySynthBlockLane&) = delete;
    PolySynthBlockLane& operator=(const PolySynthBlockLane&) = delete;

    // One frame; false (and nothing written) when the voice ends on it.
    [[gnu::always_inline]] bool step(int frame) noexcept
    {
        const double amp = stepStudioEnvelope({ampStage, ampSamples, ampLevel, ampReleaseFrom}, ampShape,
                                              ampDecayCurve, releaseCurve);
        if (ampStage == VoiceStage::idle)
            return false;
        double dt = steadyDt;
        double dt2 = steadyDt2;
        if (glides) {
            frequency = target + glideFactor * (frequency - target);
            dt = std::min(frequency / fs, 0.42);
            dt2 = std::min(q * dt, 0.42);
        }
        phase1 = wrapPhase(phase1 + dt);
        phase2 = wrapPhase(phase2 + dt2);
        subPhase = wrapPhase(subPhase + 0.5 * dt);
        double x = (1.0 - mix) * wave1(phase1, dt, w) + mix * wave2(phase2, dt2, w);
        if (sub != 0.0)
            x += sub * sinOfTurns(subPhase);
        // The generator runs on without noise in the mix; its sample is only made when heard.
        if (noise != 0.0)
            x += 0.25 * noise * static_cast<double>(nextNoiseSample(noiseState));
        else
            advanceNoise(noiseState);

        double filterLevel = 0.0;
        if (filterEnvelopeHeard)
            filterLevel = stepStudioEnvelope({modStage, modSamples, modLevel, modReleaseFrom}, filterShape,
                                             filterDecayCurve, releaseCurve);
        else
            hiddenFilterEnvelope.step();
        double cutoff = (filterEnv * filterLevel + cutoffBase) * keyFactor * velocityFactor;
        if (lfoDepth != 0.0)
            cutoff = std::exp2(lfoDepth * lfo[frame]) * (filterEnv * filterLevel + cutoffBase) * keyFactor
                * velocityFactor;
        const double limited = std::clamp(cutoff, 10.0, highest);
        if (limited != lastCutoff) {
            lastCutoff = limited;
            g = std::tan(pi * limited / fs);
            h = 1.0 / (1.0 + k * g + g * g);
        }
        const double hp = (x - (k + g) * s1 - s2) * h;
        const double bp = g * hp + s1;
        s1 = g * hp + bp;
        const double lp = g * bp + s2;
        s2 = g * bp + lp;
        samples[frame] = amp * lp * velocity * gain;
        pans[frame] = pan;
        return true;
    }

    // After the last step: `frame` is the frame the voice ended on, or `frames`
    // when it sounds on. Returns the frames rendered with the voice sounding.
    int finish(int frame, int frames) noexcept
    {
        if (frame < frames) {
            // The voice ended on this frame: a silent sample without a pan, as the per-sample renderer gives.
            clearVoice(voice);
            samples[frame] = 0.0;
            pans[frame] = 0.0;
            return frame;
        }
        hiddenFilterEnvelope.finish();
        voice.ampStage = ampStage;
        voice.ampSamples = ampSamples;
        voice.ampLevel = ampLevel;
        voice.ampReleaseFrom = ampReleaseFrom;
        voice.modStage = modStage;
        voice.modSamples = modSamples;
        voice.modLevel = modLevel;
        voice.modReleaseFrom = modReleaseFrom;
        voice.level = static_cast<float>(ampLevel);
        voice.frequency = glides ? frequency : target;
        voice.phase1 = phase1;
        voice.phase2 = phase2;
        voice.subPhase = subPhase;
        voice.svfState1 = s1;
        voice.svfState2 = s2;
        voice.svfG = g;
        voice.svfK = k;
        voice.svfH = h;
        voice.noiseState = noiseState;
        return frames;
    }

    // Steps from `frame` on until the voice ends or the block does; returns the frame it stopped on.
    int run(int frame, int frames) noexcept
    {
        for (; frame < frames; ++frame)
            if (!step(frame))
                break;
        return frame;
    }

private:
    InstrumentVoice& voice;
    const double* lfo;
    double* samples;
    double* pans;
    const double fs;
    const EnvelopeShape ampShape;
    const EnvelopeShape filterShape;
    const bool mono;
    const double glideSeconds;
    const bool glides;
    const double glideFactor;
    const double bend;
    const double target;
    const double q;
    const double w;
    const MorphedShape wave1;
    const MorphedShape wave2;
    const double mix;
    const double sub;
    const double noise;
    const double lfoDepth;
    const double filterEnv;
    const double cutoffBase;
    const double keyFactor;
    const double velocityFactor;
    const double quality;
    const double k;
    const double pan;
    const double gain;
    const double velocity;
    const double highest;
    const double steadyDt;
    const double steadyDt2;
    VoiceStage ampStage;
    std::uint64_t ampSamples;
    double ampLevel;
    double ampReleaseFrom;
    VoiceStage modStage;
    std::uint64_t modSamples;
    double modLevel;
    double modReleaseFrom;
    double frequency;
    double phase1;
    double phase2;
    double subPhase;
    double s1;
    double s2;
    double g;
    double h;
    double lastCutoff = -1.0;
    std::uint32_t noiseState;
    const bool filterEnvelopeHeard;
    HiddenEnvelope hiddenFilterEnvelope;
    EnvelopeCurve* ampDecayCurve;
    EnvelopeCurve* filterDecayCurve;
    EnvelopeCurve* releaseCurve;
};

int studioPolySynthBlock(InstrumentVoice& voice, const VoiceRenderContext& c, const double* lfo, int frames,
                         double* samples, double* pans) noexcept
{
    PolySynthBlockLane lane(voice, c, lfo, samples, pans);
    return lane.finish(lane.run(0, frames), frames);
}

// Two voices' studioPolySynthBlock in one loop; each voice's samples are the same as alone.
void studioPolySynthBlockPair(InstrumentVoice& first, const VoiceRenderContext& firstContext, InstrumentVoice& second,
                              const VoiceRenderContext& secondContext, const double* lfo, int frames,
                              VoiceBlockOutput firstOut, VoiceBlockOutput secondOut) noexcept
{
    PolySynthBlockLane a(first, firstContext, lfo, firstOut.samples, firstOut.pans);
    PolySynthBlockLane b(second, secondContext, lfo, secondOut.samples, secondOut.pans);
    int frame = 0;
    bool aOn = true;
    bool bOn = true;
    for (; frame < frames; ++frame) {
        aOn = a.step(frame);
        bOn = b.step(frame);
        if (!aOn || !bOn)
            break;
    }
    // A voice that stepped through the stopping frame goes on from the next one alone.
    const int aStop = aOn && frame < frames ? a.run(frame + 1, frames) : frame;
    const int bStop = bOn && frame < frames ? b.run(frame + 1, frames) : frame;
    *firstOut.live = a.finish(aStop, frames);
    *secondOut.live = b.finish(bStop, frames);
}

// The studio poly synth of a chunk in which neither a glide, the filter
// envelope nor the LFO moves anything: pitch, cutoff and filter coefficients
// hold still. Then up to four voices render together in passes: oscillators
// and filters of all of them in one loop (the filter is where a voice waits on
// its previous sample; the other voices fill those waits), then each voice's
// envelopes, which decide how long it sounds, and its samples. Each pass keeps
// the per-sample renderer's arithmetic in its order: the same bits.
struct GroupVoice {
    InstrumentVoice* voice;
    double* samples;
    double* pans;
    int* liveOut;
    double dt;
    double dt2;
    double w;
    double mix;
    double sub;
    double noise;
    double k;
    double g;
    double h;
    double pan;
    double velocity;
    double gain;
    double target;
    double phase1;
    double phase2;
    double subPhase;
    std::uint32_t noiseState;
    int live;
};

bool groupRenders(const VoiceRenderContext& c) noexcept
{
    const bool mono = value(c, poly::mono) > 0.5;
    const bool glides = mono && value(c, poly::glide) > 0.001;
    return !glides && value(c, poly::lfoDepth) == 0.0 && value(c, poly::filterEnv) == 0.0;
}

// Steps of a studio envelope from `samples` until the one whose count reaches
// `length` (that one included), as stepStudioEnvelope counts them.
std::uint64_t stepsToReach(std::uint64_t samples, double length) noexcept
{
    const double end = std::ceil(length);
    return end > static_cast<double>(samples) ? static_cast<std::uint64_t>(end) - samples : 1;
}

// The envelopes of one voice: each sounding frame's amplitude into samples;
// returns the frames the voice sounds. A stage at a time: the decay's and the
// release's exponentials come in runs (from the kept curves where there are
// some), the unheard filter envelope is counted through. A voice that lives
// through the chunk keeps its envelopes' state; one that ends is cleared later.
int groupEnvelopes(InstrumentVoice& voice, const VoiceRenderContext& c, int frames, double* samples,
                   EnvelopeCurve* ampDecayCurve, EnvelopeCurve* releaseCurve) noexcept
{
    const double fs = c.sampleRate;
    const EnvelopeShape ampShape(value(c, poly::attack), value(c, poly::decay), value(c, poly::sustain),
                                 value(c, poly::release), fs);
    constexpr double decayConstant = -6.907755278982137;
    constexpr double releaseConstant = -11.512925464970229;
    VoiceStage stage = voice.ampStage;
    std::uint64_t count = voice.ampSamples;
    double level = voice.ampLevel;
    const double releaseFrom = voice.ampReleaseFrom;
    const double sustain = ampShape.sustain;
    int frame = 0;
    int live = frames;
    while (frame < frames && live == frames) {
        const auto left = static_cast<std::uint64_t>(frames - frame);
        double* out = samples + frame;
        switch (stage) {
        case VoiceStage::attack:
            for (; frame < frames && stage == VoiceStage::attack; ++frame)
                samples[frame] = stepStudioEnvelope({stage, count, level, voice.ampReleaseFrom}, ampShape);
            break;
        case VoiceStage::decay: {
            const std::uint64_t toEnd = stepsToReach(count, ampShape.decayLength);
            const bool ends = toEnd <= left;
            const std::uint64_t run = ends ? toEnd : left;
            const std::uint64_t curved = ends ? run - 1 : run; // the last step of the stage gives the sustain
            const auto decayed = [out, sustain](std::uint64_t k, double e) { out[k] = sustain + (1.0 - sustain) * e; };
            if (ampDecayCurve != nullptr)
                ampDecayCurve->read(decayConstant, ampShape.decayLength, count, curved, decayed);
            else
                for (std::uint64_t k = 0; k < curved; ++k)
                    decayed(k, std::exp(decayConstant * static_cast<double>(count + k) / ampShape.decayLength));
            if (curved > 0)
                level = out[curved - 1];
            count += curved;
            if (ends) {
                out[run - 1] = sustain;
                level = sustain;
                stage = VoiceStage::sustain;
                count = 0;
            }
            frame += static_cast<int>(run);
            break;
        }
        case VoiceStage::sustain:
            std::fill_n(out, left, sustain);
            level = sustain;
            frame = frames;
            break;
        case VoiceStage::release: {
            const std::uint64_t toEnd = stepsToReach(count, ampShape.releaseLength);
            const std::uint64_t run = std::min(toEnd, left);
            const auto released = [out, releaseFrom](std::uint64_t k, double e) { out[k] = releaseFrom * e; };
            if (releaseCurve != nullptr)
                releaseCurve->read(releaseConstant, ampShape.releaseLength, count, run, released);
            else
                for (std::uint64_t k = 0; k < run; ++k)
                    released(k, std::exp(releaseConstant * static_cast<double>(count + k) / ampShape.releaseLength));
            for (std::uint64_t k = 0; k < run; ++k) {
                level = out[k];
                // The step whose count reaches the length, or whose level falls below the floor, ends the voice.
                if (k + 1 == toEnd || level < 0.0000001) {
                    live = frame + static_cast<int>(k);
                    break;
                }
            }
            count += run;
            frame += static_cast<int>(run);
            break;
        }
        case VoiceStage::idle:
            live = frame;
            break;
        }
    }
    if (live < frames)
        return live;
    const EnvelopeShape filterShape(value(c, poly::attack), value(c, poly::filterDecay),
                                    value(c, poly::filterSustain), value(c, poly::release), fs);
    VoiceStage modStage = voice.modStage;
    std::uint64_t modSamples = voice.modSamples;
    double modLevel = voice.modLevel;
    double modReleaseFrom = voice.modReleaseFrom;
    HiddenEnvelope hidden(modStage, modSamples, modLevel, modReleaseFrom, filterShape);
    hidden.advance(frames);
    hidden.finish();
    voice.ampStage = stage;
    voice.ampSamples = count;
    voice.ampLevel = level;
    voice.modStage = modStage;
    voice.modSamples = modSamples;
    voice.modLevel = modLevel;
    voice.modReleaseFrom = modReleaseFrom;
    voice.level = static_cast<float>(level);
    return frames;
}

GroupVoice groupVoice(InstrumentVoice& voice, const VoiceRenderContext& c, VoiceBlockOutput out) noexcept
{
    const double fs = c.sampleRate;
    const bool mono = value(c, poly::mono) > 0.5;
    const double bend = c.channels != nullptr ? c.channels[voice.channel & 15].bendRatio : 1.0;
    const double target = bend * 440.0 * std::exp2((voice.note - 69) / 12.0);
    const double q = std::exp2(value(c, poly::detune) / 1200.0 + value(c, poly::octave2));
    const double dt = std::min(target / fs, 0.42);
    const double keyFactor = std::exp2((voice.note - 60) * value(c, poly::keytrack) / 12.0);
    const double velocityFactor = 1.0 - (1.0 - voice.velocity) * value(c, poly::velocityTone);
    const double quality = std::clamp(0.707 + 3.5 * value(c, poly::resonance), 0.5, 12.0);
    const double k = 1.0 / quality;
    // The filter envelope is silent here: its level never reaches the cutoff.
    const double cutoff = (value(c, poly::filterEnv) * 0.0 + value(c, poly::cutoff)) * keyFactor * velocityFactor;
    const double limited = std::clamp(cutoff, 10.0, 0.45 * fs);
    const double g = std::tan(pi * limited / fs);
    GroupVoice v{};
    v.voice = &voice;
    v.samples = out.samples;
    v.pans = out.pans;
    v.liveOut = out.live;
    v.dt = dt;
    v.dt2 = std::min(q * dt, 0.42);
    v.w = std::clamp(value(c, poly::pulseWidth), 0.1, 0.9);
    v.mix = value(c, poly::oscMix);
    v.sub = value(c, poly::sub);
    v.noise = value(c, poly::noise);
    v.k = k;
    v.g = g;
    v.h = 1.0 / (1.0 + k * g + g * g);
    v.pan = mono ? 0.0 : std::sin(voice.note * spreadAngle) * value(c, poly::width);
    v.velocity = voice.velocity;
    v.gain = value(c, poly::master);
    v.target = target;
    v.phase1 = voice.phase1;
    v.phase2 = voice.phase2;
    v.subPhase = voice.subPhase;
    v.noiseState = voice.noiseState;
    return v;
}

// One oscillator shape known when compiling (the switch folds away), or any
// setting (Shape < 0) through MorphedShape.
template <int Shape>
struct GroupShape {
    explicit GroupShape(double) noexcept {}
    [[gnu::always_inline]] double operator()(double p, double dt, double w) const noexcept
    {
        return bandLimitedWave(Shape, p, dt, w);
    }
};

template <>
struct GroupShape<-1> {
    explicit GroupShape(double wave) noexcept : shape(wave) {}
    [[gnu::always_inline]] double operator()(double p, double dt, double w) const noexcept { return shape(p, dt, w); }
    MorphedShape shape;
};

// The oscillators, sub and noise of `live` frames: the filter's input into pans.
template <int Shape1, int Shape2>
void groupOscillators(GroupVoice& v, double wave1Setting, double wave2Setting) noexcept
{
    const GroupShape<Shape1> wave1(wave1Setting);
    const GroupShape<Shape2> wave2(wave2Setting);
    const double dt = v.dt, dt2 = v.dt2, w = v.w, mix = v.mix, sub = v.sub, noise = v.noise;
    double phase1 = v.phase1, phase2 = v.phase2, subPhase = v.subPhase;
    std::uint32_t noiseState = v.noiseState;
    double* const out = v.pans;
    for (int frame = 0; frame < v.live; ++frame) {
        phase1 = wrapPhase(phase1 + dt);
        phase2 = wrapPhase(phase2 + dt2);
        subPhase = wrapPhase(subPhase + 0.5 * dt);
        double x = (1.0 - mix) * wave1(phase1, dt, w) + mix * wave2(phase2, dt2, w);
        if (sub != 0.0)
            x += sub * sinOfTurns(subPhase);
        if (noise != 0.0)
            x += 0.25 * noise * static_cast<double>(nextNoiseSample(noiseState));
        out[frame] = x;
    }
    // Unheard noise runs on all at once.
    if (noise == 0.0)
        advanceNoiseBy(noiseState, v.live);
    v.phase1 = phase1;
    v.phase2 = phase2;
    v.subPhase = subPhase;
    v.noiseState = noiseState;
}

template <int Shape1>
void groupOscillatorsWith(GroupVoice& v, int shape2, double wave1, double wave2) noexcept
{
    switch (shape2) {
    case 0: groupOscillators<Shape1, 0>(v, wave1, wave2); break;
    case 1: groupOscillators<Shape1, 1>(v, wave1, wave2); break;
    case 2: groupOscillators<Shape1, 2>(v, wave1, wave2); break;
    case 3: groupOscillators<Shape1, 3>(v, wave1, wave2); break;
    default: groupOscillators<Shape1, -1>(v, wave1, wave2); break;
    }
}

// A setting's shape when it is one whole shape (no blend), else -1.
int wholeShape(double wave) noexcept
{
    const MorphedShape shape(wave);
    return shape.blend == 0.0 ? shape.lower : -1;
}

void groupOscillatorPass(GroupVoice& v, const VoiceRenderContext& c) noexcept
{
    const double wave1 = value(c, poly::wave1);
    const double wave2 = value(c, poly::wave2);
    const int shape2 = wholeShape(wave2);
    switch (wholeShape(wave1)) {
    case 0: groupOscillatorsWith<0>(v, shape2, wave1, wave2); break;
    case 1: groupOscillatorsWith<1>(v, shape2, wave1, wave2); break;
    case 2: groupOscillatorsWith<2>(v, shape2, wave1, wave2); break;
    case 3: groupOscillatorsWith<3>(v, shape2, wave1, wave2); break;
    default: groupOscillatorsWith<-1>(v, shape2, wave1, wave2); break;
    }
}

// The common sound of a saw and a pulse, neither sub nor noise heard: the
// voices of a group from `from` up to `to` in one loop: the phases, the waves
// two frames at a time in vector registers where neither frame is near a step
// of either wave (there the residual terms are zero, and the same operations
// give the same bits lane by lane; frames near a step take the scalar wave),
// the filter and the output. Each voice's filter waits on
// its previous sample; the other voices' work and the next frames' waves fill
// those waits. The filter's output goes into samples.
template <int N>
void groupSawAndPulseRun(GroupVoice* const* voices, int from, int to, double* carried, double carriedIncrement) noexcept
{
    using Doubles = double __attribute__((vector_size(16)));
    using Mask = long long __attribute__((vector_size(16)));
    double phase1[N], phase2[N], subPhase[N], dt[N], dt2[N], half[N], w[N], mix[N], sawEdge[N], pulseEdge[N],
        pulseOffset[N], s1[N], s2[N], g[N], h[N], kg[N], pan[N];
    double* samples[N];
    double* pans[N];
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
        const GroupVoice& v = *voices[i];
        phase1[i] = v.phase1;
        phase2[i] = v.phase2;
        subPhase[i] = v.subPhase;
        dt[i] = v.dt;
        dt2[i] = v.dt2;
        half[i] = 0.5 * v.dt;
        w[i] = v.w;
        mix[i] = v.mix;
        sawEdge[i] = 1.0 - v.dt;
        pulseEdge[i] = 1.0 - v.dt2;
        pulseOffset[i] = 2.0 * v.w - 1.0;
        s1[i] = v.voice->svfState1;
        s2[i] = v.voice->svfState2;
        g[i] = v.g;
        h[i] = v.h;
        kg[i] = v.k + v.g;
        pan[i] = v.pan;
        samples[i] = v.samples;
        pans[i] = v.pans;
    }
    const Doubles zero = {0.0, 0.0};
    const Doubles one = {1.0, 1.0};
    const Doubles two = {2.0, 2.0};
    // The carried phase rides along: one more chain that waits on nobody else.
    double carriedValue = carried != nullptr ? *carried : 0.0;
    const auto carry = [&] {
        if (carried == nullptr)
            return;
        carriedValue += carriedIncrement;
        if (carriedValue >= 1.0)
            carriedValue -= carriedValue < 2.0 ? 1.0 : std::floor(carriedValue);
    };
    int frame = from;
    for (; frame + 2 <= to; frame += 2) {
        carry();
        carry();
#pragma GCC unroll 4
        for (int i = 0; i < N; ++i) {
            const double a1 = wrapPhase(phase1[i] + dt[i]);
            const double a2 = wrapPhase(phase2[i] + dt2[i]);
            const double b1 = wrapPhase(a1 + dt[i]);
            const double b2 = wrapPhase(a2 + dt2[i]);
            phase1[i] = b1;
            phase2[i] = b2;
            subPhase[i] = wrapPhase(wrapPhase(subPhase[i] + half[i]) + half[i]);
            const Doubles p1 = {a1, b1};
            const Doubles p2 = {a2, b2};
            Doubles q = p2 + 1.0 - w[i];
            const Mask inRange = (q > zero) & (q < two);
            q = q >= one ? q - 1.0 : q;
            const Mask near = (p1 < dt[i]) | (p1 > sawEdge[i]) | (p2 < dt2[i]) | (p2 > pulseEdge[i]) | (q < dt2[i])
                | (q > pulseEdge[i]) | ~inRange;
            double x0, x1;
            if ((near[0] | near[1]) != 0) {
                x0 = (1.0 - mix[i]) * bandLimitedWave(1, a1, dt[i], w[i])
                    + mix[i] * bandLimitedWave(2, a2, dt2[i], w[i]);
                x1 = (1.0 - mix[i]) * bandLimitedWave(1, b1, dt[i], w[i])
                    + mix[i] * bandLimitedWave(2, b2, dt2[i], w[i]);
            } else {
                const Doubles saw = 2.0 * p1 - 1.0 - zero;
                const Doubles square = p2 < w[i] ? one : -one;
                const Doubles pulse = zero + square - zero - pulseOffset[i];
                const Doubles x = (1.0 - mix[i]) * saw + mix[i] * pulse;
                x0 = x[0];
                x1 = x[1];
            }
            for (int k = 0; k < 2; ++k) {
                const double x = k == 0 ? x0 : x1;
                const double hp = (x - kg[i] * s1[i] - s2[i]) * h[i];
                const double bp = g[i] * hp + s1[i];
                s1[i] = g[i] * hp + bp;
                const double lp = g[i] * bp + s2[i];
                s2[i] = g[i] * bp + lp;
                samples[i][frame + k] = lp;
                pans[i][frame + k] = pan[i];
            }
        }
    }
    for (; frame < to; ++frame) {
        carry();
#pragma GCC unroll 4
        for (int i = 0; i < N; ++i) {
            phase1[i] = wrapPhase(phase1[i] + dt[i]);
            phase2[i] = wrapPhase(phase2[i] + dt2[i]);
            subPhase[i] = wrapPhase(subPhase[i] + half[i]);
            const double x = (1.0 - mix[i]) * bandLimitedWave(1, phase1[i], dt[i], w[i])
                + mix[i] * bandLimitedWave(2, phase2[i], dt2[i], w[i]);
            const double hp = (x - kg[i] * s1[i] - s2[i]) * h[i];
            const double bp = g[i] * hp + s1[i];
            s1[i] = g[i] * hp + bp;
            const double lp = g[i] * bp + s2[i];
            s2[i] = g[i] * bp + lp;
            samples[i][frame] = lp;
            pans[i][frame] = pan[i];
        }
    }
    if (carried != nullptr)
        *carried = carriedValue;
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
        GroupVoice& v = *voices[i];
        v.phase1 = phase1[i];
        v.phase2 = phase2[i];
        v.subPhase = subPhase[i];
        v.voice->svfState1 = s1[i];
        v.voice->svfState2 = s2[i];
    }
}

// Two saw and pulse voices with every step in vector registers, one voice a
// lane: the same operations, lane by lane, as groupSawAndPulseRun gives each
// voice. A frame where a phase wraps, or either wave is near a step, takes the
// scalar expressions for both lanes.
void groupSawAndPulsePair(GroupVoice& a, GroupVoice& b, int from, int to, double* carried,
                          double carriedIncrement) noexcept
{
    using Doubles = double __attribute__((vector_size(16)));
    using Mask = long long __attribute__((vector_size(16)));
    Doubles p1 = {a.phase1, b.phase1};
    Doubles p2 = {a.phase2, b.phase2};
    Doubles sub = {a.subPhase, b.subPhase};
    const Doubles dt = {a.dt, b.dt};
    const Doubles dt2 = {a.dt2, b.dt2};
    const Doubles half = {0.5 * a.dt, 0.5 * b.dt};
    const Doubles w = {a.w, b.w};
    const Doubles mix = {a.mix, b.mix};
    const Doubles sawEdge = 1.0 - dt;
    const Doubles pulseEdge = 1.0 - dt2;
    const Doubles pulseOffset = 2.0 * w - 1.0;
    Doubles s1 = {a.voice->svfState1, b.voice->svfState1};
    Doubles s2 = {a.voice->svfState2, b.voice->svfState2};
    const Doubles g = {a.g, b.g};
    const Doubles h = {a.h, b.h};
    const Doubles kg = {a.k + a.g, b.k + b.g};
    const double panA = a.pan, panB = b.pan;
    double* const samplesA = a.samples;
    double* const samplesB = b.samples;
    double* const pansA = a.pans;
    double* const pansB = b.pans;
    const Doubles zero = {0.0, 0.0};
    const Doubles one = {1.0, 1.0};
    const Doubles two = {2.0, 2.0};
    double carriedValue = carried != nullptr ? *carried : 0.0;
    for (int frame = from; frame < to; ++frame) {
        if (carried != nullptr) {
            carriedValue += carriedIncrement;
            if (carriedValue >= 1.0)
                carriedValue -= carriedValue < 2.0 ? 1.0 : std::floor(carriedValue);
        }
        p1 = p1 + dt;
        p2 = p2 + dt2;
        sub = sub + half;
        // wrapPhase leaves a phase in (0, 1) as it is.
        const Mask wraps = (p1 >= one) | (p2 >= one) | (sub >= one) | ~(p1 > zero) | ~(p2 > zero) | ~(sub > zero);
        if ((wraps[0] | wraps[1]) != 0)
            for (int lane = 0; lane < 2; ++lane) {
                p1[lane] = wrapPhase(p1[lane]);
                p2[lane] = wrapPhase(p2[lane]);
                sub[lane] = wrapPhase(sub[lane]);
            }
        Doubles q = p2 + 1.0 - w;
        const Mask inRange = (q > zero) & (q < two);
        q = q >= one ? q - 1.0 : q;
        const Mask near =
            (p1 < dt) | (p1 > sawEdge) | (p2 < dt2) | (p2 > pulseEdge) | (q < dt2) | (q > pulseEdge) | ~inRange;
        Doubles x;
        if ((near[0] | near[1]) != 0) {
            for (int lane = 0; lane < 2; ++lane)
                x[lane] = (1.0 - mix[lane]) * bandLimitedWave(1, p1[lane], dt[lane], w[lane])
                    + mix[lane] * bandLimitedWave(2, p2[lane], dt2[lane], w[lane]);
        } else {
            const Doubles saw = 2.0 * p1 - 1.0 - zero;
            const Doubles square = p2 < w ? one : -one;
            const Doubles pulse = zero + square - zero - pulseOffset;
            x = (1.0 - mix) * saw + mix * pulse;
        }
        const Doubles hp = (x - kg * s1 - s2) * h;
        const Doubles bp = g * hp + s1;
        s1 = g * hp + bp;
        const Doubles lp = g * bp + s2;
        s2 = g * bp + lp;
        samplesA[frame] = lp[0];
        samplesB[frame] = lp[1];
        pansA[frame] = panA;
        pansB[frame] = panB;
    }
    if (carried != nullptr)
        *carried = carriedValue;
    a.phase1 = p1[0];
    b.phase1 = p1[1];
    a.phase2 = p2[0];
    b.phase2 = p2[1];
    a.subPhase = sub[0];
    b.subPhase = sub[1];
    a.voice->svfState1 = s1[0];
    b.voice->svfState1 = s1[1];
    a.voice->svfState2 = s2[0];
    b.voice->svfState2 = s2[1];
}

bool groupSawAndPulseRenders(const VoiceRenderContext& c) noexcept
{
    return wholeShape(value(c, poly::wave1)) == 1 && wholeShape(value(c, poly::wave2)) == 2
        && value(c, poly::sub) == 0.0 && value(c, poly::noise) == 0.0;
}

// The filters of N voices from `from` up to `to`: the input in pans; writes
// each voice's filter output into samples and its pan into pans.
template <int N>
void groupFilters(GroupVoice* const* voices, int from, int to) noexcept
{
    double s1[N], s2[N], g[N], h[N], kg[N], pan[N];
    double* samples[N];
    double* pans[N];
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
        s1[i] = voices[i]->voice->svfState1;
        s2[i] = voices[i]->voice->svfState2;
        g[i] = voices[i]->g;
        h[i] = voices[i]->h;
        kg[i] = voices[i]->k + voices[i]->g;
        pan[i] = voices[i]->pan;
        samples[i] = voices[i]->samples;
        pans[i] = voices[i]->pans;
    }
    for (int frame = from; frame < to; ++frame) {
#pragma GCC unroll 4
        for (int i = 0; i < N; ++i) {
            const double x = pans[i][frame];
            const double hp = (x - kg[i] * s1[i] - s2[i]) * h[i];
            const double bp = g[i] * hp + s1[i];
            s1[i] = g[i] * hp + bp;
            const double lp = g[i] * bp + s2[i];
            s2[i] = g[i] * bp + lp;
            samples[i][frame] = lp;
            pans[i][frame] = pan[i];
        }
    }
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
        voices[i]->voice->svfState1 = s1[i];
        voices[i]->voice->svfState2 = s2[i];
    }
}

bool studioPolySynthGroup(InstrumentVoice* const* voices, int count, const VoiceRenderContext& c, int frames,
                          const VoiceBlockOutput* outs) noexcept
{
    GroupVoice group[4];
    count = std::clamp(count, 0, 4);
    // The kept curves: the ones all instruments share where this thread can have them.
    constexpr double decayConstant = -6.907755278982137;
    constexpr double releaseConstant = -11.512925464970229;
    const double decayLength = std::max(1.0, value(c, poly::decay) * c.sampleRate);
    const double releaseLength = std::max(1.0, value(c, poly::release) * c.sampleRate);
    SharedEnvelopeCurvesHold shared;
    EnvelopeCurve* decayCurve = nullptr;
    EnvelopeCurve* releaseCurve = nullptr;
    if (c.envelopeCurves != nullptr) {
        decayCurve = shared.find(decayConstant, decayLength, &c.envelopeCurves->ampDecay);
        releaseCurve = shared.find(releaseConstant, releaseLength, &c.envelopeCurves->release);
    }
    // The oscillators and filters of every voice over the whole chunk (past a voice's end nobody
    // hears them); the filter's output goes into samples.
    for (int i = 0; i < count; ++i) {
        group[i] = groupVoice(*voices[i], c, outs[i]);
        group[i].live = frames;
    }
    GroupVoice* order[4] = {&group[0], &group[1], &group[2], &group[3]};
    bool carried = false;
    if (groupSawAndPulseRenders(c)) {
        // The carried phase only where its steps stay as the caller's own: at or above 0, rising.
        double* const phase = count > 0 && c.carriedPhase != nullptr && *c.carriedPhase >= 0.0
                && c.carriedIncrement >= 0.0
            ? c.carriedPhase
            : nullptr;
        const double step = c.carriedIncrement;
        // Pairs of voices in vector lanes, a voice left over on its own.
        double* ride = phase;
        int i = 0;
        for (; i + 2 <= count; i += 2) {
            groupSawAndPulsePair(group[i], group[i + 1], 0, frames, ride, step);
            ride = nullptr;
        }
        if (i < count)
            groupSawAndPulseRun<1>(order + i, 0, frames, ride, step);
        carried = phase != nullptr;
        for (int i = 0; i < count; ++i)
            advanceNoiseBy(group[i].noiseState, frames);
    } else {
        for (int i = 0; i < count; ++i)
            groupOscillatorPass(group[i], c);
        switch (count) {
        case 4: groupFilters<4>(order, 0, frames); break;
        case 3: groupFilters<3>(order, 0, frames); break;
        case 2: groupFilters<2>(order, 0, frames); break;
        case 1: groupFilters<1>(order, 0, frames); break;
        default: break;
        }
    }
    // Then each voice's envelopes, which tell how long it sounds, and its samples.
    for (int i = 0; i < count; ++i) {
        GroupVoice& v = group[i];
        double amplitude[256];
        int done = 0;
        while (done < frames) {
            const int part = std::min(frames - done, 256);
            const int live = groupEnvelopes(*v.voice, c, part, amplitude, decayCurve, releaseCurve);
            for (int k = 0; k < live; ++k)
                v.samples[done + k] = amplitude[k] * v.samples[done + k] * v.velocity * v.gain;
            done += live;
            if (live < part)
                break;
        }
        v.live = done;
    }
    for (int i = 0; i < count; ++i) {
        GroupVoice& v = group[i];
        InstrumentVoice& voice = *v.voice;
        *v.liveOut = v.live;
        if (v.live < frames) {
            // Ended on this frame: a silent sample without a pan, as the per-sample renderer gives.
            clearVoice(voice);
            v.samples[v.live] = 0.0;
            v.pans[v.live] = 0.0;
            continue;
        }
        voice.frequency = v.target;
        voice.phase1 = v.phase1;
        voice.phase2 = v.phase2;
        voice.subPhase = v.subPhase;
        voice.svfG = v.g;
        voice.svfK = v.k;
        voice.svfH = v.h;
        voice.noiseState = v.noiseState;
    }
    return carried;
}

VoiceOutput classicFmKeys(InstrumentVoice& voice, const VoiceRenderContext& c) noexcept
{
    const double fs = c.sampleRate;
    if (!advanceClassicEnvelope(voice, value(c, fm::attack), value(c, fm::decay), value(c, fm::sustain), fs))
        return {};
    const double e = voice.level;
    const double dt = advancePitch(voice, c, false, 0.0);
    const double dm = std::min(value(c, fm::ratio) * dt, 0.45);
    voice.phase2 = wrapPhase(voice.phase2 + dm);
    const double v = value(c, fm::velocity);
    const double depth =
        sinOfTurns(voice.phase2) * (voice.velocity * v + 1.0 - v) * value(c, fm::index) * (0.85 * e + 0.15);
    const double y = sinOfTurns(depth / twoPi + voice.phase1);
    const double cutoff = std::min(16000.0 * value(c, fm::tone) + 800.0, 0.35 * fs);
    voice.filter1 += static_cast<float>((1.0 - std::exp(-twoPi * cutoff / fs)) * (y - voice.filter1));
    const double drive = value(c, fm::drive);
    return {std::tanh((4.0 * drive + 1.0) * voice.filter1) / (2.0 * drive + 1.0) * e * voice.velocity
                * value(c, fm::master),
            0.0};
}

VoiceOutput studioFmKeys(InstrumentVoice& voice, const VoiceRenderContext& c) noexcept
{
    const double fs = c.sampleRate;
    const double release = value(c, fm::release);
    double amp = 0.0;
    if (!advanceStudioAmplitude(voice, value(c, fm::attack), value(c, fm::decay), value(c, fm::sustain), release,
                                fs, amp))
        return {};
    const double dt = advancePitch(voice, c, false, 0.0);
    const double dm = std::min(value(c, fm::ratio) * dt, 0.45);
    voice.phase2 = wrapPhase(voice.phase2 + dm);
    const double modLevel = advanceStudioEnvelope(secondEnvelope(voice), value(c, fm::attack), value(c, fm::modDecay),
                                                  value(c, fm::modSustain), release, fs);
    const double beta = (1.0 - (1.0 - voice.velocity) * value(c, fm::velocity)) * value(c, fm::index) * modLevel;
    // Keep the carrier's widest sideband below 0.43 of the rate: no fold-back at high notes.
    const double limit = std::max(0.0, (0.43 - dt) / std::max(dm, 0.00000001) - 1.0);
    const double depth = beta * std::tanh(limit / std::max(beta, 0.001));
    const double y = sinOfTurns(depth * sinOfTurns(voice.phase2) / twoPi + voice.phase1);
    const double cutoff = (650.0 + 16500.0 * value(c, fm::tone) * value(c, fm::tone))
        * std::exp2((voice.note - 60) * value(c, fm::keytrack) / 12.0);
    const double lp = svfLowPass(voice, y, cutoff, butterworthDamping, fs);
    const double drive = value(c, fm::drive);
    const double pan = std::sin(voice.note * spreadAngle) * value(c, fm::width);
    return {amp * std::tanh((2.0 * drive + 1.0) * lp) / (drive + 1.0)
                * std::pow(static_cast<double>(voice.velocity), 1.35) * value(c, fm::master),
            pan};
}

// studioFmKeys over a block whose parameters hold still, on the same terms as
// studioPolySynthBlock: the pitch, the fold-back limit, the filter, the pan and
// the velocity curve are taken once, the depth limit again only when the
// modulator's level moves.
int studioFmKeysBlock(InstrumentVoice& voice, const VoiceRenderContext& c, int frames, double* samples,
                      double* pans) noexcept
{
    const double fs = c.sampleRate;
    const double release = value(c, fm::release);
    const EnvelopeShape ampShape(value(c, fm::attack), value(c, fm::decay), value(c, fm::sustain), release, fs);
    const EnvelopeShape modShape(value(c, fm::attack), value(c, fm::modDecay), value(c, fm::modSustain), release, fs);
    const double bend = c.channels != nullptr ? c.channels[voice.channel & 15].bendRatio : 1.0;
    const double target = bend * 440.0 * std::exp2((voice.note - 69) / 12.0);
    const double dt = std::min(target / fs, 0.42);
    const double dm = std::min(value(c, fm::ratio) * dt, 0.45);
    const double betaScale = (1.0 - (1.0 - voice.velocity) * value(c, fm::velocity)) * value(c, fm::index);
    const double limit = std::max(0.0, (0.43 - dt) / std::max(dm, 0.00000001) - 1.0);
    const double cutoff = (650.0 + 16500.0 * value(c, fm::tone) * value(c, fm::tone))
        * std::exp2((voice.note - 60) * value(c, fm::keytrack) / 12.0);
    const double g = std::tan(pi * std::clamp(cutoff, 10.0, 0.45 * fs) / fs);
    const double k = butterworthDamping;
    const double h = 1.0 / (1.0 + k * g + g * g);
    const double drive = value(c, fm::drive);
    const double driveIn = 2.0 * drive + 1.0;
    const double driveOut = drive + 1.0;
    const double velocityCurve = std::pow(static_cast<double>(voice.velocity), 1.35);
    const double gain = value(c, fm::master);
    const double pan = std::sin(voice.note * spreadAngle) * value(c, fm::width);

    VoiceStage ampStage = voice.ampStage;
    std::uint64_t ampSamples = voice.ampSamples;
    double ampLevel = voice.ampLevel;
    double ampReleaseFrom = voice.ampReleaseFrom;
    VoiceStage modStage = voice.modStage;
    std::uint64_t modSamples = voice.modSamples;
    double modLevel = voice.modLevel;
    double modReleaseFrom = voice.modReleaseFrom;
    double phase1 = voice.phase1;
    double phase2 = voice.phase2;
    double s1 = voice.svfState1;
    double s2 = voice.svfState2;
    EnvelopeCurve* ampDecayCurve = c.envelopeCurves != nullptr ? &c.envelopeCurves->ampDecay : nullptr;
    EnvelopeCurve* modDecayCurve = c.envelopeCurves != nullptr ? &c.envelopeCurves->modDecay : nullptr;
    EnvelopeCurve* releaseCurve = c.envelopeCurves != nullptr ? &c.envelopeCurves->release : nullptr;
    double lastBeta = std::numeric_limits<double>::quiet_NaN();
    double depth = 0.0;
    int frame = 0;
    for (; frame < frames; ++frame) {
        const double amp = stepStudioEnvelope({ampStage, ampSamples, ampLevel, ampReleaseFrom}, ampShape,
                                              ampDecayCurve, releaseCurve);
        if (ampStage == VoiceStage::idle)
            break;
        phase1 = wrapPhase(phase1 + dt);
        phase2 = wrapPhase(phase2 + dm);
        const double level = stepStudioEnvelope({modStage, modSamples, modLevel, modReleaseFrom}, modShape,
                                                modDecayCurve, releaseCurve);
        const double beta = betaScale * level;
        if (!(beta == lastBeta)) {
            lastBeta = beta;
            depth = beta * std::tanh(limit / std::max(beta, 0.001));
        }
        const double y = sinOfTurns(depth * sinOfTurns(phase2) / twoPi + phase1);
        const double hp = (y - (k + g) * s1 - s2) * h;
        const double bp = g * hp + s1;
        s1 = g * hp + bp;
        const double lp = g * bp + s2;
        s2 = g * bp + lp;
        samples[frame] = amp * std::tanh(driveIn * lp) / driveOut * velocityCurve * gain;
        pans[frame] = pan;
    }
    if (frame < frames) {
        clearVoice(voice);
        samples[frame] = 0.0;
        pans[frame] = 0.0;
        return frame;
    }
    voice.ampStage = ampStage;
    voice.ampSamples = ampSamples;
    voice.ampLevel = ampLevel;
    voice.ampReleaseFrom = ampReleaseFrom;
    voice.modStage = modStage;
    voice.modSamples = modSamples;
    voice.modLevel = modLevel;
    voice.modReleaseFrom = modReleaseFrom;
    voice.level = static_cast<float>(ampLevel);
    voice.frequency = target;
    voice.phase1 = phase1;
    voice.phase2 = phase2;
    voice.svfState1 = s1;
    voice.svfState2 = s2;
    voice.svfG = g;
    voice.svfK = k;
    voice.svfH = h;
    return frames;
}

} // namespace

VoiceOutput renderPolySynthVoice(InstrumentVoice& voice, const VoiceRenderContext& context, bool studio) noexcept
{
    return studio ? studioPolySynth(voice, context) : classicPolySynth(voice, context);
}

int renderStudioPolySynthBlock(InstrumentVoice& voice, const VoiceRenderContext& context, const double* lfo,
                               int frames, double* samples, double* pans) noexcept
{
    return studioPolySynthBlock(voice, context, lfo, frames, samples, pans);
}

void renderStudioPolySynthBlockPair(InstrumentVoice& first, const VoiceRenderContext& firstContext,
                                    InstrumentVoice& second, const VoiceRenderContext& secondContext,
                                    const double* lfo, int frames, VoiceBlockOutput firstOut,
                                    VoiceBlockOutput secondOut) noexcept
{
    studioPolySynthBlockPair(first, firstContext, second, secondContext, lfo, frames, firstOut, secondOut);
}

bool studioPolySynthGroupRenders(const VoiceRenderContext& context) noexcept
{
    return groupRenders(context);
}

bool renderStudioPolySynthGroup(InstrumentVoice* const* voices, int count, const VoiceRenderContext& context,
                                int frames, const VoiceBlockOutput* outs) noexcept
{
    return studioPolySynthGroup(voices, count, context, frames, outs);
}

int renderStudioFmKeysBlock(InstrumentVoice& voice, const VoiceRenderContext& context, int frames, double* samples,
                            double* pans) noexcept
{
    return studioFmKeysBlock(voice, context, frames, samples, pans);
}

VoiceOutput renderFmKeysVoice(InstrumentVoice& voice, const VoiceRenderContext& context, bool studio) noexcept
{
    return studio ? studioFmKeys(voice, context) : classicFmKeys(voice, context);
}

} // namespace velmora
