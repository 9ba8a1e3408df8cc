#pragma once

// Band-limited oscillator shapes: the naive saw, pulse and triangle with their
// corners and kinks smoothed over one sample (polyBLEP for steps, polyBLAMP for
// slope changes), so that bright waves high on the keyboard do not fold back as
// inharmonic aliases. Shared by the studio poly synth and the Sound Lab engine.
// Pure functions; realtime-safe.

#include "instruments/voices/sine_of_turns.h"

#include <cmath>

namespace velmora {

// x - floor(x); a phase that has just passed 1 (the common case) skips the rounding.
inline double wrapPhase(double x) noexcept
{
    if (x > 0.0 && x < 2.0)
        return x >= 1.0 ? x - 1.0 : x;
    return x - std::floor(x);
}

// Residual of a unit step at phase 0 for phase p and increment dt.
inline double polyBlep(double p, double dt) noexcept
{
    if (dt <= 0.0)
        return 0.0;
    if (p < dt) {
        const double t = p / dt - 1.0;
        return -(t * t);
    }
    if (p > 1.0 - dt) {
        const double t = (p - 1.0) / dt + 1.0;
        return t * t;
    }
    return 0.0;
}

// Residual of a unit slope change at phase 0 (integrated polyBLEP).
inline double polyBlamp(double p, double dt) noexcept
{
    if (dt <= 0.0 || (p >= dt && p <= 1.0 - dt))
        return 0.0;
    const double x = p < dt ? 1.0 - p / dt : (p - 1.0) / dt + 1.0;
    return dt * x * x * x / 3.0;
}

// One sample of shape 0 sine, 1 saw, 2 pulse (width w, zero mean), any other
// triangle, at phase p in [0, 1) advancing by dt per sample.
[[gnu::always_inline]] inline double bandLimitedWave(int shape, double p, double dt, double w) noexcept
{
    switch (shape) {
    case 0:
        return sinOfTurns(p);
    case 1:
        return 2.0 * p - 1.0 - polyBlep(p, dt);
    case 2:
        return polyBlep(p, dt) + (p < w ? 1.0 : -1.0) - polyBlep(wrapPhase(p + 1.0 - w), dt) - (2.0 * w - 1.0);
    default:
        return 1.0 - 4.0 * std::abs(p - 0.5) + 4.0 * (polyBlamp(p, dt) - polyBlamp(wrapPhase(p + 0.5), dt));
    }
}

} // namespace velmora
