#pragma once

// Small signal helpers of the stock effects, shared with the EQ response and
// the Sound Lab engine: the biquad with its shelf and peak coefficient makers,
// the morphing state-variable filter, the antialiased tanh saturator, and the
// reverb damping that keeps its high-frequency loss the same at high rates.
// Everything in 64-bit floating point; realtime-safe.

#include <cmath>

namespace velmora {

// Transposed direct form II; coefficients normalised so that a0 = 1.
struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    double process(double x) noexcept
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
    void clearState() noexcept { s1 = s2 = 0.0; }
    void setCoefficients(const Biquad& from) noexcept
    {
        b0 = from.b0, b1 = from.b1, b2 = from.b2, a1 = from.a1, a2 = from.a2;
    }
};

// Shelf slope 1: low shelf when high is false, high shelf when true.
Biquad makeShelfCoefficients(double frequency, double gainDb, double sampleRate, bool high) noexcept;
// Peak with Q 0.7.
Biquad makePeakCoefficients(double frequency, double gainDb, double sampleRate) noexcept;

// |H| of the biquad in dB-free linear terms at a frequency, in complex double.
double biquadMagnitude(const Biquad& filter, double frequency, double sampleRate) noexcept;

// Trapezoidal state-variable filter whose output morphs continuously from
// low-pass (mode 0) to high-pass (1) to band-pass (2).
struct MorphingSvf {
    double s1 = 0.0, s2 = 0.0;
    double g = 0.0, k = 1.4142135623730951, h = 1.0;

    void setCoefficients(double cutoff, double damping, double sampleRate) noexcept;
    double process(double x, double mode) noexcept;
    void clearState() noexcept { s1 = s2 = 0.0; }
};

// tanh through its antiderivative (first-order antialiasing), followed by an
// all-pass that makes its low-frequency delay exactly one sample.
struct AntialiasedTanh {
    double x1 = 0.0, y1 = 0.0, z1 = 0.0;

    double process(double x) noexcept;
    void clear() noexcept { x1 = y1 = z1 = 0.0; }
};

// The reverb's damping d at a rate fs above 48 kHz, so that its damping filter
// loses as much at 10 kHz as it does at 48 kHz.
float reverbDampingForRate(float damping, double sampleRate) noexcept;

} // namespace velmora
