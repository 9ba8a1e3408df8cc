#pragma once

// What the poly synth's voice renderers share between their files: the
// parameter indices, the studio envelope's shape and steps, and the morphing
// oscillator setting. Internal to instruments/voices; audio thread, no
// allocation.

#include "instruments/voices/band_limited_wave.h"
#include "instruments/voices/envelope_curve.h"
#include "instruments/voices/instrument_voice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velmora::synth_voice_parts {

inline constexpr double pi = 3.1415926535897932384626433832795;
inline constexpr double spreadAngle = 2.3999632297; // golden angle: neighbouring notes land far apart

namespace poly {
constexpr int wave1 = 0, wave2 = 1, oscMix = 2, detune = 3, sub = 4, noise = 5, cutoff = 6, resonance = 7, attack = 8,
              decay = 9, sustain = 10, release = 11, mono = 12, glide = 13, filterEnv = 14, lfoDepth = 16, master = 17,
              filterDecay = 19, filterSustain = 20, keytrack = 21, velocityTone = 22, width = 23, pulseWidth = 24,
              octave2 = 25;
}

inline double value(const VoiceRenderContext& context, int index) noexcept
{
    return context.parameters[index];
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
        const double crossing =
            releaseFrom > 0.0 ? shape.releaseLength * std::log(releaseFrom / 0.0000001) / 11.512925464970229 : 0.0;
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

inline int shapeOf(double wave) noexcept
{
    return std::clamp(static_cast<int>(std::floor(wave)), 0, 3);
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

} // namespace velmora::synth_voice_parts
