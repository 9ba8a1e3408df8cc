/*
 * Synthesizes a small bank of voices one frame at a time, as decaying hits for roles 0 to 2 and as
 * enveloped oscillators for roles 3 to 7. A note-on picks a slot, sets its envelope and tuning
 * from the bank's role, and raises the end index that bounds rendering. Note-offs, pedal and
 * controllers only change flags and bank values; the renderer then fades voices, deactivates
 * finished ones and lowers the end indices. Scheduled and audition notes use separate slot ranges,
 * so neither can steal the other's voices.
 */
#include "engine/realtime/fallback_voices.h"

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

constexpr double twoPi = 6.283185307179586;

// Steps a sine by rotating the (sine, cosine) pair through a fixed angle, which avoids a std::sin
// call per frame. Both new values must come from the old pair, so they are computed before either
// is stored. The value returned is the one before the step.
double advancePhasor(FallbackPhasor& p) noexcept
{
    const double value = p.sine;
    const double s = p.sine * p.rotationCos + p.cosine * p.rotationSin;
    const double c = p.cosine * p.rotationCos - p.sine * p.rotationSin;
    p.sine = s;
    p.cosine = c;
    return value;
}

void setRotation(FallbackPhasor& p, double theta) noexcept
{
    p.rotationCos = std::cos(theta);
    p.rotationSin = std::sin(theta);
}

// Oscillator increments and phasor rotations for the voice's pitch under the bank's bend.
void tune(const FallbackVoiceBank& bank, FallbackVoice& voice) noexcept
{
    // Only increments and rotations change here, never phases, so a sounding voice can be retuned
    // without a jump in its waveform. Pitch 69 without bend gives 440 Hz. The fundamental is
    // capped at 0.22 of the sample rate: at 48000 Hz that is 10560 Hz, which pitch 127 (about
    // 12544 Hz) reaches.
    const double rate = bank.sampleRate;
    const double f = std::min(rate * 0.22, 440.0 * std::pow(2.0, (voice.pitch - 69 + bank.pitchBendSemitones) / 12.0));
    voice.oscillatorA.increment = std::min(0.42, f / rate);
    voice.oscillatorB.increment = std::min(0.42, f * 1.004 / rate);
    setRotation(voice.phasors[0], twoPi * f / rate);
    setRotation(voice.phasors[1], twoPi * 2.0 * f / rate);
    setRotation(voice.phasors[2], twoPi * 3.002 * f / rate);
    // These two are fixed angular speeds in radians per second, 185 Hz and 331 Hz, so they follow
    // neither pitch nor bend.
    setRotation(voice.phasors[3], 1162.3892818282234 / rate);
    setRotation(voice.phasors[4], 2079.734336676443 / rate);
}

void startRelease(FallbackVoice& voice) noexcept
{
    // Repeated calls are harmless: the first releaseStart stands, so a pedal lift or second
    // note-off can't lengthen a fade.
    if (voice.releasing)
        return;
    voice.releasing = true;
    voice.releaseStart = voice.time;
}

inline double blepSaw(FallbackOscillator& o) noexcept
{
    const double a = o.phase;
    const double b = o.increment;
    o.phase = a + b;
    // One subtraction is enough because tune keeps the increment at or below 0.42.
    if (o.phase >= 1.0)
        o.phase -= 1.0;
    double value = 2.0 * a - 1.0;
    if (a < b) {
        const double t = a / b;
        value -= 2.0 * t - t * t - 1.0;
    } else if (a > 1.0 - b) {
        const double t = (a - 1.0) / b;
        value -= t * t + 2.0 * t + 1.0;
    }
    return value;
}

// Level before any release: linear attack to 1, linear decay to sustainLevel, then constant. A
// zero attack or decay fails its test, so neither division sees a zero divisor.
inline double levelAt(const FallbackVoice& v, double t) noexcept
{
    if (t < v.attack)
        return t / v.attack;
    if (t < v.attack + v.decay)
        return 1.0 - (t - v.attack) * (1.0 - v.sustainLevel) / v.decay;
    return v.sustainLevel;
}

} // namespace

void resetFallbackVoices(FallbackVoiceBank& bank) noexcept
{
    for (FallbackVoice& voice : bank.voices)
        voice.active = false;
    bank.scheduledEnd = 0;
    // An empty audition range ends where it begins, at scheduledVoices rather than 0.
    bank.auditionEnd = FallbackVoiceBank::scheduledVoices;
    bank.pitchBendSemitones = 0.0;
    bank.volume = 1.0;
    bank.expression = 1.0;
    bank.sustain = false;
}

void fallbackVoiceNoteOn(FallbackVoiceBank& bank, std::int32_t pitch, std::int32_t velocity, std::uint32_t seed,
                         std::int32_t identity) noexcept
{
    // The identity alone decides which slot range the note may use.
    const bool audition = identity >= FallbackVoiceBank::auditionIdentityBase;
    const std::size_t first = audition ? FallbackVoiceBank::scheduledVoices : 0;
    const std::size_t last = audition ? FallbackVoiceBank::voiceCount : FallbackVoiceBank::scheduledVoices;
    // The value last means no free slot was found yet.
    std::size_t chosen = last;
    for (std::size_t i = first; i < last && chosen == last; ++i)
        if (!bank.voices[i].active)
            chosen = i;
    // With every slot in the range busy, the voice with the largest time, the one sounding
    // longest, is replaced at once; ties go to the lowest index.
    if (chosen == last) {
        chosen = first;
        for (std::size_t i = first + 1; i < last; ++i)
            if (bank.voices[i].time > bank.voices[chosen].time)
                chosen = i;
    }

    // The renderer stops at these ends, so a slot beyond them would stay silent unless raised
    // here.
    if (audition)
        bank.auditionEnd = std::max(bank.auditionEnd, chosen + 1);
    else
        bank.scheduledEnd = std::max(bank.scheduledEnd, chosen + 1);
    FallbackVoice& v = bank.voices[chosen];
    v = FallbackVoice{};
    v.active = true;
    v.keyDown = true;
    v.pitch = std::clamp(pitch, 0, 127);
    v.identity = identity;
    // The noise generator is a xorshift, which would stay at zero forever from a zero state;
    // setting the low bit rules that out.
    v.noiseSeed = seed | 1u;
    v.oscillatorB.phase = 0.17;
    tune(bank, v);

    double gain = 0.36;
    double cutoff = 4200.0;
    switch (bank.role) {
    case 0:
        v.hitLength = 0.6;
        gain = 0.85;
        break;
    case 1:
        v.hitLength = 0.34;
        gain = 0.43;
        break;
    case 2:
        // Pitch 46 rings longer than the other pitches of this role and gets a slower decay below
        // to match.
        v.hitLength = v.pitch == 46 ? 0.34 : 0.095;
        gain = 0.19;
        break;
    case 3:
        v.attack = 0.007;
        v.sustainLevel = 0.77;
        gain = 0.44;
        cutoff = 1150.0;
        break;
    case 4:
        v.attack = 0.01;
        v.decay = 0.32;
        v.sustainLevel = 0.38;
        v.releaseTime = 0.3;
        gain = 0.21;
        cutoff = 2200.0;
        break;
    case 6:
        v.attack = 0.28;
        v.decay = 0.2;
        v.sustainLevel = 0.78;
        v.releaseTime = 1.15;
        gain = 0.16;
        cutoff = 1400.0;
        break;
    case 7:
        v.attack = 0.004;
        v.decay = 0.16;
        v.sustainLevel = 0.16;
        gain = 0.23;
        break;
    default:
        break;
    }
    const double rate = bank.sampleRate;
    v.amplitude = gain * std::clamp(static_cast<double>(velocity) / 127.0, 0.0, 1.0);
    // One-pole lowpass coefficient for the cutoff: 1150 Hz at 48000 Hz gives about 0.14. The
    // cutoff is limited to 0.35 of the sample rate.
    v.lowpassCoefficient = 1.0 - std::exp(-twoPi * std::min(rate * 0.35, cutoff) / rate);
    // Decay rates are per second and become per-frame factors, so the sound lasts equally long at
    // any sample rate. For role 0, 8.5 over its 0.6 s brings the envelope to about 0.006 of its
    // start.
    const double d = bank.role == 0 ? 8.5 : bank.role == 1 ? 15.5 : v.pitch == 46 ? 13.0 : 56.0;
    v.envelopeDecay = std::exp(-d / rate);
    v.noiseDecay = std::exp(-85.0 / rate);
    v.pitchDecay = std::exp(-34.0 / rate);
    v.harmonicDecay = std::exp(-7.0 / rate);
}

void fallbackVoiceNoteOff(FallbackVoiceBank& bank, std::int32_t pitch, std::int32_t identity) noexcept
{
    for (FallbackVoice& v : bank.voices) {
        // A negative identity matches any voice of that pitch. Voices whose key is already up are
        // skipped.
        if (!v.active || !v.keyDown || v.pitch != pitch || (identity >= 0 && v.identity != identity))
            continue;
        v.keyDown = false;
        // Under the pedal the voice keeps sounding with keyDown false, which is how
        // setFallbackVoicesSustain finds it later.
        if (!bank.sustain)
            startRelease(v);
    }
}

// Silences at once without a fade. Unlike resetFallbackVoices, it keeps volume, expression, bend
// and pedal.
void fallbackVoicesAllSoundOff(FallbackVoiceBank& bank) noexcept
{
    for (FallbackVoice& v : bank.voices)
        v.active = false;
    bank.scheduledEnd = 0;
    bank.auditionEnd = FallbackVoiceBank::scheduledVoices;
}

void fallbackVoicesAllNotesOff(FallbackVoiceBank& bank) noexcept
{
    for (FallbackVoice& v : bank.voices)
        if (v.active) {
            v.keyDown = false; // a later pedal change must not hold it again
            startRelease(v);
        }
}

// Releases by identity and ignores the pedal; voices at or above the limit play on.
void fallbackVoicesReleaseBelow(FallbackVoiceBank& bank, std::int32_t identityLimit) noexcept
{
    for (FallbackVoice& v : bank.voices)
        if (v.active && v.identity < identityLimit) {
            v.keyDown = false;
            startRelease(v);
        }
}

void setFallbackVoicesSustain(FallbackVoiceBank& bank, bool on) noexcept
{
    bank.sustain = on;
    // Pressing the pedal does not revive voices already releasing; it only holds keys lifted from
    // now on.
    if (on)
        return;
    for (FallbackVoice& v : bank.voices)
        if (v.active && !v.keyDown)
            startRelease(v);
}

void setFallbackVoicesPitchBend(FallbackVoiceBank& bank, double semitones) noexcept
{
    // A NaN would pass through std::clamp and spoil every tuning, so non-finite input becomes no
    // bend. The stored value also tunes notes started later.
    bank.pitchBendSemitones = std::isfinite(semitones) ? std::clamp(semitones, -2.0, 2.0) : 0.0;
    for (FallbackVoice& v : bank.voices)
        if (v.active)
            tune(bank, v);
}

void fallbackVoicesControllerChange(FallbackVoiceBank& bank, std::int32_t controller, std::int32_t value) noexcept
{
    switch (controller) {
    case 7:
        bank.volume = std::clamp(value / 127.0, 0.0, 1.0);
        break;
    case 11:
        bank.expression = std::clamp(value / 127.0, 0.0, 1.0);
        break;
    case 64:
        // 63 lifts the pedal, 64 presses it.
        setFallbackVoicesSustain(bank, value >= 64);
        break;
    case 120:
        fallbackVoicesAllSoundOff(bank);
        break;
    case 121:
        bank.volume = 1.0;
        bank.expression = 1.0;
        // Bend and pedal go through their setters because sounding voices must be retuned and
        // pedal-held ones released.
        setFallbackVoicesPitchBend(bank, 0.0);
        setFallbackVoicesSustain(bank, false);
        break;
    case 123:
        // Clearing the flag directly is enough, since the next call releases every active voice
        // anyway.
        bank.sustain = false;
        fallbackVoicesAllNotesOff(bank);
        break;
    default:
        break;
    }
}

double polyBlepSaw(FallbackOscillator& o) noexcept
{
    return blepSaw(o);
}

double fallbackVoiceLevel(const FallbackVoice& v) noexcept
{
    if (!v.active)
        return 0.0;
    if (!v.releasing)
        return levelAt(v, v.time);
    // The fade runs linearly from the level held at releaseStart, so a release during the attack
    // does not jump. With attack 0.01, decay 0.32, sustain 0.38 and release 0.3, letting go at
    // 0.17 s starts from 0.69 and is at 0.345 after another 0.15 s.
    return std::max(0.0, 1.0 - (v.time - v.releaseStart) / v.releaseTime) * levelAt(v, v.releaseStart);
}

namespace {

// One frame of one active voice; false when the voice has just ended.
inline bool renderVoice(FallbackVoiceBank& bank, FallbackVoice& v, double step, double& sum) noexcept
{
    {
        // Hits run for their fixed length and never look at releasing, so a note-off does not
        // shorten them.
        if (v.hitLength > 0.0) {
            if (v.time >= v.hitLength) {
                v.active = false;
                return false;
            }
            std::uint32_t seed = v.noiseSeed;
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            v.noiseSeed = seed;
            // Maps the low 24 bits, 0 to 16777215, onto -1 to 1.
            const double n = static_cast<double>(seed & 0xFFFFFFu) / 8388607.5 - 1.0;
            v.noiseLowpass += (n - v.noiseLowpass) * 0.16;
            // Subtracting the lowpassed noise leaves its high frequencies.
            const double h = n - v.noiseLowpass;
            double x = 0.0;
            if (bank.role == 0) {
                // The frequency falls toward 47 Hz as pitchEnvelope decays; the note's pitch plays
                // no part.
                v.bodyPhase += (v.pitchEnvelope * 100.0 + 47.0) * twoPi / bank.sampleRate;
                x = std::sin(v.bodyPhase) * v.envelope + h * v.noiseEnvelope * 0.12;
            } else if (bank.role == 1) {
                const double a = advancePhasor(v.phasors[3]);
                const double b = advancePhasor(v.phasors[4]);
                x = (h * 0.85 + (a + b) * 0.18) * v.envelope;
            } else {
                x = h * v.envelope;
            }
            v.envelope *= v.envelopeDecay;
            v.noiseEnvelope *= v.noiseDecay;
            v.pitchEnvelope *= v.pitchDecay;
            // Ramps the last 12 ms to zero so the cutoff at hitLength does not click; with 6 ms
            // left the factor is 0.5.
            const double fade = std::min(1.0, std::max(0.0, (v.hitLength - v.time) / 0.012));
            v.time += step;
            sum += x * fade * v.amplitude;
            return true;
        }

        if (v.releasing && v.time >= v.releaseStart + v.releaseTime) {
            v.active = false;
            return false;
        }
        // Scales the upper partials of roles 4 and 7. It halves about every 0.1 s, so those notes
        // grow duller while the fundamental holds.
        const double e = v.harmonicEnvelope;
        double m = 0.0;
        switch (bank.role) {
        case 3:
            m = blepSaw(v.oscillatorA) * 0.22 + advancePhasor(v.phasors[0]) * 0.78;
            break;
        case 4: {
            const double sa = blepSaw(v.oscillatorA);
            const double f = advancePhasor(v.phasors[0]);
            const double h2 = advancePhasor(v.phasors[1]);
            const double h3 = advancePhasor(v.phasors[2]);
            m = sa * 0.09 + (h2 * 0.2 * e + f * 0.68 + h3 * 0.09 * e);
            break;
        }
        case 5: {
            const double sb = blepSaw(v.oscillatorB);
            const double sa = blepSaw(v.oscillatorA);
            m = sb * 0.22 + sa * 0.48 + advancePhasor(v.phasors[0]) * 0.36;
            break;
        }
        case 6: {
            const double sa = blepSaw(v.oscillatorA);
            const double sb = blepSaw(v.oscillatorB);
            m = (sa + sb) * 0.32 + advancePhasor(v.phasors[0]) * 0.3;
            break;
        }
        case 7: {
            const double f = advancePhasor(v.phasors[0]);
            const double h2 = advancePhasor(v.phasors[1]);
            const double h3 = advancePhasor(v.phasors[2]);
            m = h2 * 0.2 * e + f * 0.75 + h3 * 0.13 * e;
            break;
        }
        default:
            break;
        }
        // The filter runs before the envelope, so its state follows the raw oscillator mix and not
        // the fade.
        v.filtered += (m - v.filtered) * v.lowpassCoefficient;
        const double w = v.releasing
            ? std::max(0.0, 1.0 - (v.time - v.releaseStart) / v.releaseTime) * levelAt(v, v.releaseStart)
            : levelAt(v, v.time);
        v.harmonicEnvelope *= v.harmonicDecay;
        v.time += step;
        sum += w * v.filtered * v.amplitude;
        return true;
    }
}

} // namespace

float renderFallbackVoices(FallbackVoiceBank& bank) noexcept
{
    const double step = 1.0 / bank.sampleRate;
    double sum = 0.0;
    std::size_t end = 0;
    // A voice ending on this frame adds nothing and does not count toward the new end. If slots 0
    // and 3 were sounding and 3 ends, the bound drops from 4 to 1, and later frames skip the idle
    // slots.
    for (std::size_t i = 0; i < bank.scheduledEnd; ++i)
        if (bank.voices[i].active && renderVoice(bank, bank.voices[i], step, sum))
            end = i + 1;
    bank.scheduledEnd = end;
    end = FallbackVoiceBank::scheduledVoices;
    for (std::size_t i = FallbackVoiceBank::scheduledVoices; i < bank.auditionEnd; ++i)
        if (bank.voices[i].active && renderVoice(bank, bank.voices[i], step, sum))
            end = i + 1;
    bank.auditionEnd = end;
    return static_cast<float>(sum * bank.volume * bank.expression);
}

std::uint32_t activeFallbackVoices(const FallbackVoiceBank& bank) noexcept
{
    std::uint32_t count = 0;
    // Counting up to the ends finds every active voice, because note-on raises them and the
    // renderer lowers them only past inactive slots.
    for (std::size_t i = 0; i < bank.scheduledEnd; ++i)
        count += bank.voices[i].active ? 1u : 0u;
    for (std::size_t i = FallbackVoiceBank::scheduledVoices; i < bank.auditionEnd; ++i)
        count += bank.voices[i].active ? 1u : 0u;
    return count;
}

} // namespace velmora
