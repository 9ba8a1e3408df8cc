/*
 * Turns a voice's stored state into sound for a poly and an FM instrument, each in a classic and a
 * studio model. A sample first advances the amplitude envelope, which may end and clear the voice,
 * then the pitch and phases, then the oscillators, filter and gain. Everything that lasts between
 * samples lives on the voice, so per-sample and block calls can follow one another. The block
 * renderers, for the studio models alone, work on copies of that state and write them back only
 * when the voice sounds through the whole block.
 */
#include "instruments/voices/synth_voice_models.h"

#include "instruments/voices/band_limited_wave.h"
#include "instruments/voices/envelope_curve.h"
#include "instruments/voices/noise_jump.h"
#include "instruments/voices/shared_envelope_curves.h"
#include "instruments/voices/sine_of_turns.h"
#include "instruments/voices/synth_voice_parts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmora {
namespace {

using namespace synth_voice_parts;

constexpr double twoPi = 6.283185307179586476925286766559;
// Equal to 1 / 0.707, the damping the studio poly filter has at resonance 0.
constexpr double butterworthDamping = 1.4144271570014144;

namespace fm {
// The numbers are what value() is asked for, so a name can move in this list but its number cannot
// change; 10 has no name here.
constexpr int ratio = 0, index = 1, tone = 2, velocity = 3, attack = 4, decay = 5, sustain = 6, release = 7, drive = 8,
              master = 9, modDecay = 11, modSustain = 12, keytrack = 13, width = 14;
}

// The classic linear envelope; false when the voice has just ended.
bool advanceClassicEnvelope(InstrumentVoice& voice, double attack, double decay, double sustain, double fs) noexcept
{
    switch (voice.stage) {
    case VoiceStage::attack:
        // A linear rise: 0.01 s at 48000 Hz is 480 samples, so each adds 1/480. The floor of one
        // sample lets an attack of 0 reach full level at once instead of dividing by zero.
        voice.level += static_cast<float>(1.0 / std::max(1.0, attack * fs));
        if (voice.level >= 1.0f) {
            voice.level = 1.0f;
            voice.stage = VoiceStage::decay;
        }
        break;
    case VoiceStage::decay:
        // Spreads the whole fall over the decay time: to sustain 0.6 in 0.1 s at 48000 Hz, each
        // sample takes off 0.4/4800. With sustain 1 the step is 0 and the test below ends the
        // stage on its first sample.
        voice.level -= static_cast<float>((1.0 - sustain) / std::max(1.0, decay * fs));
        if (voice.level <= sustain) {
            voice.level = static_cast<float>(sustain);
            voice.stage = VoiceStage::sustain;
        }
        break;
    case VoiceStage::release:
        // The release takes no time parameter here; its step must already be on the voice when the
        // stage is set to release. A step of 0 would leave a sounding voice on for good.
        voice.level -= voice.releaseStep;
        if (voice.level <= 0.00001f) {
            clearVoice(voice);
            return false;
        }
        break;
    // Sustain holds the level the decay ended on, so a sustain parameter moved during a held note
    // is not followed, unlike in the studio envelope.
    case VoiceStage::sustain:
    case VoiceStage::idle:
        break;
    }
    return true;
}

// The studio exponential envelope: one sample; returns the new level.
double advanceStudioEnvelope(Envelope envelope, double attack, double decay, double sustain, double release,
                             double fs) noexcept
{
    // Read before the counter goes up, so the first sample of a decay or release has n = 0 and
    // starts exactly at 1 or at releaseFrom, without a jump.
    const double n = static_cast<double>(envelope.samples);
    switch (envelope.stage) {
    case VoiceStage::attack: {
        const double length = std::max(1.0, attack * fs);
        // Each sample covers a fixed share of the distance to 1.0001. Over the full length the
        // distance shrinks to 1/10000, so a start from 0 arrives at about 1 just as the count ends
        // the stage. The rise goes on from the current level, so an attack that starts above 0
        // does not drop first.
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
        // Worked out from the count, not from the level before. The exponential falls to 0.001
        // over the full length: towards sustain 0.5 the curve gets to about 0.5005, and the last
        // step sets it to 0.5 exactly.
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
        // Falls to 1/100000 of releaseFrom over the release time, so releaseFrom must be set when
        // the stage begins. Quiet releases stop early at the floor below: from 0.001 the level
        // passes 0.0000001 after about 80% of the time.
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

// The envelope has to refer to the voice's own fields, not to copies: advanceStudioEnvelope takes
// it by value, yet the new stage is read back from the voice afterwards.
Envelope amplitudeEnvelope(InstrumentVoice& voice) noexcept
{
    return {voice.ampStage, voice.ampSamples, voice.ampLevel, voice.ampReleaseFrom};
}

// The same view of the voice's second set of envelope fields, which drives the filter in the poly
// model and the modulation depth in the FM model. Its reaching idle does not end the voice; only
// the amplitude envelope does.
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
    // The stage turns idle on the very sample that ends the release, so that sample is already
    // silent and the caller returns an empty output for it.
    if (voice.ampStage == VoiceStage::idle) {
        clearVoice(voice);
        return false;
    }
    // The envelope itself runs on ampLevel in double precision; this is a float copy and is not
    // fed back into it.
    voice.level = static_cast<float>(amp);
    return true;
}

// Pitch work common to both instruments: bend, glide, the main phase. Returns dt.
double advancePitch(InstrumentVoice& voice, const VoiceRenderContext& context, bool glides,
                    double glideSeconds) noexcept
{
    const double fs = context.sampleRate;
    // The mask keeps the index within 0 to 15: channel 17 reads entry 1. Without channel data the
    // pitch is unbent.
    const double bend = context.channels != nullptr ? context.channels[voice.channel & 15].bendRatio : 1.0;
    // Equal temperament from note 69 at 440 Hz: note 81 gives 2 * 440 = 880 Hz before the bend.
    const double target = bend * 440.0 * std::exp2((voice.note - 69) / 12.0);
    // The glide closes a fixed share of the remaining distance per sample, starting from whatever
    // frequency the voice holds. With 0.05 s at 48000 Hz, about 37% of the distance is left after
    // 2400 samples. The threshold also keeps a glide time of 0 out of the division.
    if (glides && glideSeconds > 0.001)
        voice.frequency = target + std::exp(-1.0 / (glideSeconds * fs)) * (voice.frequency - target);
    else
        voice.frequency = target;
    // Only the increment is capped, at 20160 Hz for a rate of 48000; the stored frequency stays
    // uncapped, so a glide coming down from above the cap keeps its course.
    const double dt = std::min(voice.frequency / fs, 0.42);
    voice.phase1 = wrapPhase(voice.phase1 + dt);
    return dt;
}

// The triangle runs from -1 at p = 0 through 0 at 0.25 to 1 at 0.5 and back, so `p` has to be a
// wrapped phase. The last argument of bandLimitedWave stays at 0.5: the classic model has no pulse
// width of its own.
double classicShape(int shape, double p, double dt) noexcept
{
    if (shape == 3)
        return 1.0 - 4.0 * std::abs(p - 0.5); // the classic triangle has no corner correction
    return bandLimitedWave(shape, p, dt, 0.5);
}

// Trapezoidal state-variable filter, low-pass output.
double svfLowPass(InstrumentVoice& voice, double x, double cutoff, double k, double fs) noexcept
{
    // The upper limit keeps the tangent's argument at 0.45 pi or less. Past half the rate the
    // tangent would turn negative and the filter would no longer be stable.
    const double g = std::tan(pi * std::clamp(cutoff, 10.0, 0.45 * fs) / fs);
    const double h = 1.0 / (1.0 + k * g + g * g);
    voice.svfG = g;
    voice.svfK = k;
    voice.svfH = h;
    // Solves the loop without a delay: hp = x - k * bp - lp, with bp = g * hp + state1 and lp = g
    // * bp + state2 put in, gives this numerator over 1 + k * g + g * g. It needs both states from
    // the previous sample, so it comes before either is updated.
    const double hp = (x - (k + g) * voice.svfState1 - voice.svfState2) * h;
    const double bp = g * hp + voice.svfState1;
    voice.svfState1 = g * hp + bp;
    const double lp = g * bp + voice.svfState2;
    voice.svfState2 = g * bp + lp;
    return lp;
}

// One classic sample: two oscillators, a sub sine and noise go through a saturated two-stage
// low-pass with feedback, always in the centre. The envelope comes first because it can clear the
// voice, and a cleared voice must not have its phases advanced.
VoiceOutput classicPolySynth(InstrumentVoice& voice, const VoiceRenderContext& c) noexcept
{
    const double fs = c.sampleRate;
    if (!advanceClassicEnvelope(voice, value(c, poly::attack), value(c, poly::decay), value(c, poly::sustain), fs))
        return {};
    const double e = voice.level;
    const double dt = advancePitch(voice, c, value(c, poly::mono) > 0.5, value(c, poly::glide));
    // Detune is in cents: 1200 doubles the increment. Deriving it from dt makes the second
    // oscillator follow bend and glide.
    const double dt2 = std::min(std::exp2(value(c, poly::detune) / 1200.0) * dt, 0.42);
    voice.phase2 = wrapPhase(voice.phase2 + dt2);
    // The sub runs an octave down on a phase of its own. Half of phase1 would not do: it would
    // jump from 0.5 to 0 at each wrap.
    voice.subPhase = wrapPhase(voice.subPhase + 0.5 * dt);
    // This generator lives outside the voice and is drawn from even when the noise amount is 0, so
    // voices sharing it get samples that depend on the order they are rendered in.
    const double u = c.processorNoise != nullptr ? nextNoiseSample(*c.processorNoise) : 0.0;
    const double o1 = classicShape(shapeOf(value(c, poly::wave1)), voice.phase1, dt);
    const double o2 = classicShape(shapeOf(value(c, poly::wave2)), voice.phase2, dt2);
    // The LFO scales the cutoff in octaves, two at full depth: with depth 1, an LFO value of 1
    // gives four times the cutoff and -1 a quarter of it.
    const double cutoff = std::clamp(std::exp2(2.0 * value(c, poly::lfoDepth) * c.lfoValue)
                                         * (value(c, poly::filterEnv) * e + value(c, poly::cutoff)),
                                     30.0, 0.35 * fs);
    // The share of the old value each filter stage keeps: 1000 Hz at a rate of 48000 gives about
    // 0.877, so a stage moves about 12% of the way to its input per sample.
    const double a = std::exp(-twoPi * cutoff / fs);
    const double mix = value(c, poly::oscMix);
    // The feedback reads filter2 as the previous sample left it. The tanh around the whole sum
    // holds the filter's input within -1 to 1, so a high resonance cannot make it grow without
    // bound.
    const double x = std::tanh(value(c, poly::sub) * sinOfTurns(voice.subPhase) + (1.0 - mix) * o1 + mix * o2
                               + 0.3 * value(c, poly::noise) * u - value(c, poly::resonance) * voice.filter2);
    voice.filter1 += static_cast<float>((1.0 - a) * (x - voice.filter1));
    // Must follow the filter1 update: the second stage takes the first one's new value, and
    // swapping them would add a sample of delay.
    voice.filter2 += static_cast<float>((1.0 - a) * (voice.filter1 - voice.filter2));
    return {e * voice.filter2 * voice.velocity * value(c, poly::master), 0.0};
}

// One studio sample. PolySynthBlockLane repeats this arithmetic term by term, so a change here,
// even in the order of the factors, has to be made there too, or the two ways of rendering a voice
// drift apart.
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
    // Cents and whole octaves add up in the exponent: detune 12 with octave2 at -1 gives 2^(0.01 -
    // 1), about 0.503 of the main pitch.
    const double q = std::exp2(value(c, poly::detune) / 1200.0 + value(c, poly::octave2));
    const double dt2 = std::min(q * dt, 0.42);
    voice.phase2 = wrapPhase(voice.phase2 + dt2);
    voice.subPhase = wrapPhase(voice.subPhase + 0.5 * dt);
    const double w = std::clamp(value(c, poly::pulseWidth), 0.1, 0.9);
    // Drawn from the voice's own generator, so it does not depend on other voices. It moves one
    // step per sample at any noise amount, which the block renderer has to match.
    const double u = nextNoiseSample(voice.noiseState);
    const double o1 = MorphedShape(value(c, poly::wave1))(voice.phase1, dt, w);
    const double o2 = MorphedShape(value(c, poly::wave2))(voice.phase2, dt2, w);
    const double mix = value(c, poly::oscMix);
    const double x = (1.0 - mix) * o1 + mix * o2 + value(c, poly::sub) * sinOfTurns(voice.subPhase)
        + 0.25 * value(c, poly::noise) * u;

    // Shares attack and release with the amplitude envelope; only decay and sustain are its own.
    const double filterLevel =
        advanceStudioEnvelope(secondEnvelope(voice), value(c, poly::attack), value(c, poly::filterDecay),
                              value(c, poly::filterSustain), release, fs);
    // Note 60 is the pivot: with keytrack 1, note 72 doubles the cutoff and note 48 halves it;
    // with 0 the factor is 1 for all notes.
    const double keyFactor = std::exp2((voice.note - 60) * value(c, poly::keytrack) / 12.0);
    // The last factor darkens soft notes: velocity 0.4 with velocityTone 0.5 gives 1 - 0.6 * 0.5 =
    // 0.7 of the cutoff, while velocity 1 leaves it alone. svfLowPass does the limiting.
    const double cutoff = std::exp2(value(c, poly::lfoDepth) * c.lfoValue)
        * (value(c, poly::filterEnv) * filterLevel + value(c, poly::cutoff)) * keyFactor
        * (1.0 - (1.0 - voice.velocity) * value(c, poly::velocityTone));
    // Resonance 0 gives 0.707 and 1 gives 4.207. The lower bound also keeps the reciprocal passed
    // as damping finite and positive.
    const double quality = std::clamp(0.707 + 3.5 * value(c, poly::resonance), 0.5, 12.0);
    const double lp = svfLowPass(voice, x, cutoff, 1.0 / quality, fs);
    // The position depends on the note alone, so a repeated note comes back at the same place.
    // Mono voices stay in the centre.
    const double pan = mono ? 0.0 : std::sin(voice.note * spreadAngle) * value(c, poly::width);
    return {amp * lp * voice.velocity * value(c, poly::master), pan};
}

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
    // Takes every steady value once and copies the voice's state in. Until finish the voice itself
    // is left untouched, so nothing else may render or change it in the meantime. `lfo` is read
    // per frame only when the LFO depth is not 0.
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

    // A copy would hold its own state but refer to the same voice, and whichever finished last
    // would overwrite the other's result.
    PolySynthBlockLane(const PolySynthBlockLane&) = delete;
    PolySynthBlockLane& operator=(const PolySynthBlockLane&) = delete;

    // One frame; false (and nothing written) when the voice ends on it.
    [[gnu::always_inline]] bool step(int frame) noexcept
    {
        const double amp =
            stepStudioEnvelope({ampStage, ampSamples, ampLevel, ampReleaseFrom}, ampShape, ampDecayCurve, releaseCurve);
        // Leaves before any phase, filter or noise state moves, as the per-sample renderer does;
        // finish writes the silent sample.
        if (ampStage == VoiceStage::idle)
            return false;
        double dt = steadyDt;
        double dt2 = steadyDt2;
        if (glides) {
            // The same glide as in advancePitch, with its factor taken once. The uncapped
            // frequency is kept here too.
            frequency = target + glideFactor * (frequency - target);
            dt = std::min(frequency / fs, 0.42);
            dt2 = std::min(q * dt, 0.42);
        }
        // All three phases move even when an oscillator is not heard, so that a later block with
        // the sub turned up finds its phase where the per-sample renderer would have it.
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
        // When the amount is 0, filterLevel is multiplied by 0 below, so leaving it at 0 gives the
        // same cutoff.
        if (filterEnvelopeHeard)
            filterLevel = stepStudioEnvelope({modStage, modSamples, modLevel, modReleaseFrom}, filterShape,
                                             filterDecayCurve, releaseCurve);
        else
            hiddenFilterEnvelope.step();
        double cutoff = (filterEnv * filterLevel + cutoffBase) * keyFactor * velocityFactor;
        // Written out in full rather than as `cutoff` times the LFO factor: the per-sample
        // renderer multiplies by that factor first, and another order could round differently. At
        // depth 0 the factor is exactly 1, so the plain product above already matches.
        if (lfoDepth != 0.0)
            cutoff =
                std::exp2(lfoDepth * lfo[frame]) * (filterEnv * filterLevel + cutoffBase) * keyFactor * velocityFactor;
        const double limited = std::clamp(cutoff, 10.0, highest);
        // The limited value is compared, so a cutoff that moves beyond the limits costs no new
        // tangent.
        if (limited != lastCutoff) {
            lastCutoff = limited;
            g = std::tan(pi * limited / fs);
            h = 1.0 / (1.0 + k * g + g * g);
        }
        // The filter of svfLowPass on the lane's members; the two have to stay alike.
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
        // Only frames up to this one are written. If a voice ends on frame 10 of 64, frames 0 to 9
        // sound, 10 is silent, 11 to 63 keep what the buffers held, and 10 is returned. The lane's
        // state is dropped, since writing it back would undo the clearing.
        if (frame < frames) {
            // The voice ended on this frame: a silent sample without a pan, as the per-sample renderer gives.
            clearVoice(voice);
            samples[frame] = 0.0;
            pans[frame] = 0.0;
            return frame;
        }
        // Has to come before the mod fields are copied: the hidden envelope brings them up to date
        // here.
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
        // Without a glide the member was never stepped, so the target is stored, as advancePitch
        // would have left it. A later glide then starts from the right pitch.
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
        // A result below `frames` means the voice ended on that frame, which is how finish tells
        // the two cases apart.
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
    // Members are initialised in the order declared here, not in the order of the constructor's
    // list. The shapes, glideFactor, highest and the steady increments read fs and other earlier
    // members, so a member must stay below those it is made from.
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
    // From here on the members are the working copy of the voice: step changes them and finish
    // stores them.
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
    // A limited cutoff is at least 10, so -1 never matches and the first step works out g and h
    // afresh. That matters because k may differ from the one the voice's stored h was made with.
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
    // The two voices must be different ones: each lane starts from its voice's state and writes it
    // back at the end, so one voice passed twice would advance only once.
    PolySynthBlockLane a(first, firstContext, lfo, firstOut.samples, firstOut.pans);
    PolySynthBlockLane b(second, secondContext, lfo, secondOut.samples, secondOut.pans);
    int frame = 0;
    bool aOn = true;
    bool bOn = true;
    for (; frame < frames; ++frame) {
        // Both lanes step before either result is tested. If the first voice ends on frame 5, the
        // second has already rendered 5 and goes on alone from 6; starting at 5 again would
        // advance it twice. If both end on 5, neither runs on.
        aOn = a.step(frame);
        bOn = b.step(frame);
        if (!aOn || !bOn)
            break;
    }
    // A voice that stepped through the stopping frame goes on from the next one alone.
    const int aStop = aOn && frame < frames ? a.run(frame + 1, frames) : frame;
    // When the loop got through the block, `frame` equals `frames` and finish stores the state of
    // a voice still sounding.
    const int bStop = bOn && frame < frames ? b.run(frame + 1, frames) : frame;
    *firstOut.live = a.finish(aStop, frames);
    *secondOut.live = b.finish(bStop, frames);
}

// One classic FM sample: a sine modulator shifts the phase of a sine carrier, then come a one-pole
// low-pass and a drive stage. One linear envelope serves both loudness and modulation depth.
VoiceOutput classicFmKeys(InstrumentVoice& voice, const VoiceRenderContext& c) noexcept
{
    const double fs = c.sampleRate;
    if (!advanceClassicEnvelope(voice, value(c, fm::attack), value(c, fm::decay), value(c, fm::sustain), fs))
        return {};
    const double e = voice.level;
    const double dt = advancePitch(voice, c, false, 0.0);
    // The modulator follows the carrier's increment, so the ratio holds under bend until either
    // cap is reached.
    const double dm = std::min(value(c, fm::ratio) * dt, 0.45);
    voice.phase2 = wrapPhase(voice.phase2 + dm);
    const double v = value(c, fm::velocity);
    // Velocity acts by the amount v: velocity 0.4 with v = 0.5 gives 0.2 + 0.5 = 0.7, and v = 0
    // gives 1. The envelope factor never takes the depth below 15%, so some modulation lasts to
    // the end of the note.
    const double depth =
        sinOfTurns(voice.phase2) * (voice.velocity * v + 1.0 - v) * value(c, fm::index) * (0.85 * e + 0.15);
    // The depth is in radians and sinOfTurns takes turns, hence the division: a depth of pi shifts
    // the carrier by half a turn.
    const double y = sinOfTurns(depth / twoPi + voice.phase1);
    // Tone 1 asks for 16800 Hz, which is just the limit at a rate of 48000; at 44100 the limit is
    // 15435 Hz.
    const double cutoff = std::min(16000.0 * value(c, fm::tone) + 800.0, 0.35 * fs);
    voice.filter1 += static_cast<float>((1.0 - std::exp(-twoPi * cutoff / fs)) * (y - voice.filter1));
    const double drive = value(c, fm::drive);
    // The divisor grows more slowly than the drive inside the tanh: small signals get louder with
    // drive, while the peak is held to 1 / (2 * drive + 1), a third at drive 1.
    return {std::tanh((4.0 * drive + 1.0) * voice.filter1) / (2.0 * drive + 1.0) * e * voice.velocity
                * value(c, fm::master),
            0.0};
}

// One studio FM sample, with a second envelope for the modulation depth and a soft limit on that
// depth. studioFmKeysBlock repeats the arithmetic, so the two must be changed together.
VoiceOutput studioFmKeys(InstrumentVoice& voice, const VoiceRenderContext& c) noexcept
{
    const double fs = c.sampleRate;
    const double release = value(c, fm::release);
    double amp = 0.0;
    if (!advanceStudioAmplitude(voice, value(c, fm::attack), value(c, fm::decay), value(c, fm::sustain), release, fs,
                                amp))
        return {};
    const double dt = advancePitch(voice, c, false, 0.0);
    const double dm = std::min(value(c, fm::ratio) * dt, 0.45);
    voice.phase2 = wrapPhase(voice.phase2 + dm);
    const double modLevel = advanceStudioEnvelope(secondEnvelope(voice), value(c, fm::attack), value(c, fm::modDecay),
                                                  value(c, fm::modSustain), release, fs);
    const double beta = (1.0 - (1.0 - voice.velocity) * value(c, fm::velocity)) * value(c, fm::index) * modLevel;
    // Keep the carrier's widest sideband below 0.43 of the rate: no fold-back at high notes.
    const double limit = std::max(0.0, (0.43 - dt) / std::max(dm, 0.00000001) - 1.0);
    // A soft limit: a small beta passes almost unchanged, a large one approaches `limit`. With dt
    // and dm both 0.1 the limit is 2.3, and a beta of 5 becomes about 2.15. The floor of 0.001
    // avoids dividing by zero; a beta of 0 still gives a depth of 0.
    const double depth = beta * std::tanh(limit / std::max(beta, 0.001));
    const double y = sinOfTurns(depth * sinOfTurns(voice.phase2) / twoPi + voice.phase1);
    // Squaring the tone gives finer control at the dark end: 0.5 adds 4125 Hz to the 650 at note
    // 60, not half of 16500.
    const double cutoff = (650.0 + 16500.0 * value(c, fm::tone) * value(c, fm::tone))
        * std::exp2((voice.note - 60) * value(c, fm::keytrack) / 12.0);
    const double lp = svfLowPass(voice, y, cutoff, butterworthDamping, fs);
    const double drive = value(c, fm::drive);
    const double pan = std::sin(voice.note * spreadAngle) * value(c, fm::width);
    // The power makes soft notes quieter than a straight line would: velocity 0.5 plays at about
    // 0.39.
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
    // Pitch as in advancePitch with gliding off. With bend and note fixed for the block, both
    // increments are constants.
    const double bend = c.channels != nullptr ? c.channels[voice.channel & 15].bendRatio : 1.0;
    const double target = bend * 440.0 * std::exp2((voice.note - 69) / 12.0);
    const double dt = std::min(target / fs, 0.42);
    const double dm = std::min(value(c, fm::ratio) * dt, 0.45);
    // The leading factors of beta in the per-sample order, so that multiplying by the level later
    // rounds the same way.
    const double betaScale = (1.0 - (1.0 - voice.velocity) * value(c, fm::velocity)) * value(c, fm::index);
    const double limit = std::max(0.0, (0.43 - dt) / std::max(dm, 0.00000001) - 1.0);
    const double cutoff = (650.0 + 16500.0 * value(c, fm::tone) * value(c, fm::tone))
        * std::exp2((voice.note - 60) * value(c, fm::keytrack) / 12.0);
    // The coefficients svfLowPass would work out for each sample; here neither the LFO nor an
    // envelope moves the cutoff, so once is enough.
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
    // One release curve serves both envelopes because both shapes are built with the same release
    // time; the decays differ and have a curve each.
    EnvelopeCurve* releaseCurve = c.envelopeCurves != nullptr ? &c.envelopeCurves->release : nullptr;
    // NaN compares unequal to everything, so the first frame always works out the depth.
    double lastBeta = std::numeric_limits<double>::quiet_NaN();
    double depth = 0.0;
    int frame = 0;
    for (; frame < frames; ++frame) {
        const double amp =
            stepStudioEnvelope({ampStage, ampSamples, ampLevel, ampReleaseFrom}, ampShape, ampDecayCurve, releaseCurve);
        if (ampStage == VoiceStage::idle)
            break;
        phase1 = wrapPhase(phase1 + dt);
        phase2 = wrapPhase(phase2 + dm);
        const double level =
            stepStudioEnvelope({modStage, modSamples, modLevel, modReleaseFrom}, modShape, modDecayCurve, releaseCurve);
        const double beta = betaScale * level;
        // While the modulator's level stands still, as in sustain, the tanh is skipped. Written as
        // a negated equality so that a NaN counts as changed.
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
    // Stopping short means the voice ended: it is cleared, the stopping frame is made silent and
    // the local state is dropped. The return value counts only the sounding frames before it.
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
    // Stored although the block never reads them back, so that the voice ends up as svfLowPass
    // would have left it.
    voice.svfG = g;
    voice.svfK = k;
    voice.svfH = h;
    return frames;
}

} // namespace

// Renders and advances the voice by one sample; a voice whose envelope ends on it comes back
// cleared, with an empty output.
VoiceOutput renderPolySynthVoice(InstrumentVoice& voice, const VoiceRenderContext& context, bool studio) noexcept
{
    return studio ? studioPolySynth(voice, context) : classicPolySynth(voice, context);
}

// The LFO comes from `lfo`, one value per frame; context.lfoValue is not used here. `samples` and
// `pans` need room for `frames` entries.
int renderStudioPolySynthBlock(InstrumentVoice& voice, const VoiceRenderContext& context, const double* lfo, int frames,
                               double* samples, double* pans) noexcept
{
    return studioPolySynthBlock(voice, context, lfo, frames, samples, pans);
}

// Each voice has its own context, but both read the same `lfo`. The count of sounding frames goes
// out through each output's `live`, which must point to an int.
void renderStudioPolySynthBlockPair(InstrumentVoice& first, const VoiceRenderContext& firstContext,
                                    InstrumentVoice& second, const VoiceRenderContext& secondContext, const double* lfo,
                                    int frames, VoiceBlockOutput firstOut, VoiceBlockOutput secondOut) noexcept
{
    studioPolySynthBlockPair(first, firstContext, second, secondContext, lfo, frames, firstOut, secondOut);
}

// Takes no LFO because the FM model has no use for one. The result is below `frames` only when the
// voice has ended and been cleared.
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
