#include "instruments/effects/effect_dsp.h"

#include <algorithm>
#include <complex>

namespace velmora {
namespace {

constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double pi = 3.1415926535897932384626433832795;

Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    Biquad filter;
    filter.b0 = b0 / a0;
    filter.b1 = b1 / a0;
    filter.b2 = b2 / a0;
    filter.a1 = a1 / a0;
    filter.a2 = a2 / a0;
    return filter;
}

double logCosh(double v) noexcept
{
    const double a = std::abs(v);
    return a + std::log1p(std::exp(-2.0 * a)) - 0.69314718055994530942;
}

} // namespace

Biquad makeShelfCoefficients(double frequency, double gainDb, double sampleRate, bool high) noexcept
{
    const double A = std::pow(10.0, gainDb / 40.0);
    const double w = twoPi * frequency / sampleRate;
    const double c = std::cos(w);
    const double beta = std::sqrt(2.0 * A) * std::sin(w); // 2 sqrt(A) alpha with shelf slope 1
    if (high)
        return normalised(A * ((A + 1.0) + (A - 1.0) * c + beta), -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
                          A * ((A + 1.0) + (A - 1.0) * c - beta), (A + 1.0) - (A - 1.0) * c + beta,
                          2.0 * ((A - 1.0) - (A + 1.0) * c), (A + 1.0) - (A - 1.0) * c - beta);
    return normalised(A * ((A + 1.0) - (A - 1.0) * c + beta), 2.0 * A * ((A - 1.0) - (A + 1.0) * c),
                      A * ((A + 1.0) - (A - 1.0) * c - beta), (A + 1.0) + (A - 1.0) * c + beta,
                      -2.0 * ((A - 1.0) + (A + 1.0) * c), (A + 1.0) + (A - 1.0) * c - beta);
}

Biquad makePeakCoefficients(double frequency, double gainDb, double sampleRate) noexcept
{
    const double A = std::pow(10.0, gainDb / 40.0);
    const double w = twoPi * frequency / sampleRate;
    const double alpha = std::sin(w) / 1.4;
    return normalised(1.0 + alpha * A, -2.0 * std::cos(w), 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * std::cos(w),
                      1.0 - alpha / A);
}

double biquadMagnitude(const Biquad& f, double frequency, double sampleRate) noexcept
{
    const std::complex<double> z = std::polar(1.0, -twoPi * frequency / sampleRate);
    const std::complex<double> z2 = z * z;
    return std::abs(f.b0 + f.b1 * z + f.b2 * z2) / std::abs(1.0 + f.a1 * z + f.a2 * z2);
}

void MorphingSvf::setCoefficients(double cutoff, double damping, double sampleRate) noexcept
{
    g = std::tan(pi * std::clamp(cutoff, 10.0, 0.45 * sampleRate) / sampleRate);
    k = damping;
    h = 1.0 / (1.0 + k * g + g * g);
}

double MorphingSvf::process(double x, double mode) noexcept
{
    const double hp = (x - (g + k) * s1 - s2) * h;
    const double bp = g * hp + s1;
    s1 = bp + g * hp;
    const double lp = g * bp + s2;
    s2 = lp + g * bp;
    if (mode <= 1.0)
        return (1.0 - mode) * lp + mode * hp;
    return (2.0 - mode) * hp + (mode - 1.0) * k * bp;
}

double AntialiasedTanh::process(double x) noexcept
{
    const double y = std::abs(x - x1) > 0.00001 ? (logCosh(x) - logCosh(x1)) / (x - x1) : std::tanh((x + x1) / 2.0);
    const double z = y / 3.0 + y1 - z1 / 3.0;
    x1 = x;
    y1 = y;
    z1 = z;
    return z;
}

float reverbDampingForRate(float damping, double sampleRate) noexcept
{
    if (sampleRate <= 48000.0 || !(damping > 0.0f))
        return damping;
    const double p = 0.4 * damping;
    const double c48 = std::cos(twoPi * 10000.0 / 48000.0);
    const double c = std::cos(twoPi * 10000.0 / sampleRate);
    const double m = (1.0 - p) * (1.0 - p) / (1.0 - 2.0 * c48 * p + p * p);
    const double e = (1.0 - c * m) / (1.0 - m);
    const double pole = e - std::sqrt(e * e - 1.0);
    return static_cast<float>(pole / 0.4);
}

} // namespace velmora
