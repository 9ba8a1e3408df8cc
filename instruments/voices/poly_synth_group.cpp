#include "instruments/voices/synth_voice_models.h"

#include "instruments/voices/band_limited_wave.h"
#include "instruments/voices/envelope_curve.h"
#include "instruments/voices/noise_jump.h"
#include "instruments/voices/shared_envelope_curves.h"
#include "instruments/voices/sine_of_turns.h"
#include "instruments/voices/synth_voice_parts.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace velmora {
namespace {

using namespace synth_voice_parts;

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
    const EnvelopeShape filterShape(value(c, poly::attack), value(c, poly::filterDecay), value(c, poly::filterSustain),
                                    value(c, poly::release), fs);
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

// f(argument), or the value the voice kept for an argument of the same bits.
template <class Function>
[[gnu::always_inline]] inline double keptValue(InstrumentVoice::KeptValue& kept, double argument, Function f) noexcept
{
    const auto bits = std::bit_cast<std::uint64_t>(argument);
    if (bits != kept.argumentBits) {
        kept.argumentBits = bits;
        kept.value = f(argument);
    }
    return kept.value;
}

GroupVoice groupVoice(InstrumentVoice& voice, const VoiceRenderContext& c, VoiceBlockOutput out) noexcept
{
    const auto exp2 = [](double x) { return std::exp2(x); };
    const double fs = c.sampleRate;
    const bool mono = value(c, poly::mono) > 0.5;
    const double bend = c.channels != nullptr ? c.channels[voice.channel & 15].bendRatio : 1.0;
    const double target = bend * 440.0 * keptValue(voice.keptValues[0], (voice.note - 69) / 12.0, exp2);
    const double q = keptValue(voice.keptValues[4], value(c, poly::detune) / 1200.0 + value(c, poly::octave2), exp2);
    const double dt = std::min(target / fs, 0.42);
    const double keyFactor = keptValue(voice.keptValues[1], (voice.note - 60) * value(c, poly::keytrack) / 12.0, exp2);
    const double velocityFactor = 1.0 - (1.0 - voice.velocity) * value(c, poly::velocityTone);
    const double quality = std::clamp(0.707 + 3.5 * value(c, poly::resonance), 0.5, 12.0);
    const double k = 1.0 / quality;
    // The filter envelope is silent here: its level never reaches the cutoff.
    const double cutoff = (value(c, poly::filterEnv) * 0.0 + value(c, poly::cutoff)) * keyFactor * velocityFactor;
    const double limited = std::clamp(cutoff, 10.0, 0.45 * fs);
    const double g = keptValue(voice.keptValues[2], pi * limited / fs, [](double x) { return std::tan(x); });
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
    v.pan = mono ? 0.0
                 : keptValue(voice.keptValues[3], voice.note * spreadAngle, [](double x) { return std::sin(x); })
            * value(c, poly::width);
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
    case 0:
        groupOscillators<Shape1, 0>(v, wave1, wave2);
        break;
    case 1:
        groupOscillators<Shape1, 1>(v, wave1, wave2);
        break;
    case 2:
        groupOscillators<Shape1, 2>(v, wave1, wave2);
        break;
    case 3:
        groupOscillators<Shape1, 3>(v, wave1, wave2);
        break;
    default:
        groupOscillators<Shape1, -1>(v, wave1, wave2);
        break;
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
    case 0:
        groupOscillatorsWith<0>(v, shape2, wave1, wave2);
        break;
    case 1:
        groupOscillatorsWith<1>(v, shape2, wave1, wave2);
        break;
    case 2:
        groupOscillatorsWith<2>(v, shape2, wave1, wave2);
        break;
    case 3:
        groupOscillatorsWith<3>(v, shape2, wave1, wave2);
        break;
    default:
        groupOscillatorsWith<-1>(v, shape2, wave1, wave2);
        break;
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
    }
    // The pans hold: filled after the loop, which has enough to do.
    std::fill(pansA + from, pansA + to, panA);
    std::fill(pansB + from, pansB + to, panB);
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
        double* const phase =
            count > 0 && c.carriedPhase != nullptr && *c.carriedPhase >= 0.0 && c.carriedIncrement >= 0.0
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
        case 4:
            groupFilters<4>(order, 0, frames);
            break;
        case 3:
            groupFilters<3>(order, 0, frames);
            break;
        case 2:
            groupFilters<2>(order, 0, frames);
            break;
        case 1:
            groupFilters<1>(order, 0, frames);
            break;
        default:
            break;
        }
    }
    // Then each voice's envelopes, which tell how long it sounds, and its samples.
    for (int i = 0; i < count; ++i) {
        GroupVoice& v = group[i];
        double amplitude[256];
        // Held in locals: stores through samples could otherwise change them for the compiler.
        double* const samples = v.samples;
        const double velocity = v.velocity;
        const double gain = v.gain;
        int done = 0;
        while (done < frames) {
            const int part = std::min(frames - done, 256);
            const int live = groupEnvelopes(*v.voice, c, part, amplitude, decayCurve, releaseCurve);
            // Two frames at a time in vector registers: the same arithmetic lane by lane.
            using Doubles = double __attribute__((vector_size(16)));
            double* const out = samples + done;
            int k = 0;
            for (; k + 2 <= live; k += 2) {
                Doubles a, x;
                std::memcpy(&a, amplitude + k, sizeof a);
                std::memcpy(&x, out + k, sizeof x);
                x = a * x * velocity * gain;
                std::memcpy(out + k, &x, sizeof x);
            }
            for (; k < live; ++k)
                out[k] = amplitude[k] * out[k] * velocity * gain;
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

} // namespace

bool studioPolySynthGroupRenders(const VoiceRenderContext& context) noexcept
{
    return groupRenders(context);
}

bool renderStudioPolySynthGroup(InstrumentVoice* const* voices, int count, const VoiceRenderContext& context,
                                int frames, const VoiceBlockOutput* outs) noexcept
{
    return studioPolySynthGroup(voices, count, context, frames, outs);
}

} // namespace velmora
