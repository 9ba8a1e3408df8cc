/*
 * Estimates the pitch of one window by finding the lag at which the signal best repeats itself.
 * The constructor fixes lag range, transform size and buffers; detect then removes the mean, turns
 * an FFT correlation into a normalised difference per lag, picks a dip, refines it and checks the
 * energy at that frequency. Each failed check returns the estimate early, unvoiced but with its
 * level already set. The buffers are overwritten by every call that gets past the silence test.
 */
#include "audio_processing/pitch/audio_pitch_detector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora {

namespace {

constexpr double firstDipThreshold = 0.16;
constexpr double shallowDip = 0.008;
// A dip at a multiple of the lag wins only below 22% of the depth value currently held.
constexpr double subharmonicRatio = 0.22;
// Smallest accepted amplitude at the found frequency, as a share of the window's RMS.
constexpr double fundamentalShare = 0.05;

} // namespace

// At 48000 Hz, 50 to 1000 Hz and 4096 samples, tauMax is 960, W is 3135, N is 8192 and tauMin is
// 48. Lengths under 4 are raised to 4, so callers must size the window by windowLength().
AudioPitchDetector::AudioPitchDetector(double sampleRate, double minimumHz, double maximumHz, std::size_t windowLength)
    : rate(sampleRate), minimumHz(minimumHz), maximumHz(maximumHz), L(std::max<std::size_t>(windowLength, 4))
{
    tauMax = static_cast<std::size_t>(std::ceil(rate / minimumHz));
    // The analysis always gives at least four periods; a shorter window still
    // compares at least one sample and never lets a lag run past it.
    tauMax = std::min(tauMax, L - 2);
    // Makes tauMax + W equal L - 1, so no lagged copy reads past the window.
    W = L - tauMax - 1;
    N = 1;
    while (N < W + L)
        N *= 2;
    // At least 2, so the neighbour t - 1 exists and 0 is free to mean that no dip was found.
    tauMin = std::max<std::size_t>(2, static_cast<std::size_t>(std::floor(rate / maximumHz)));
    head.assign(N, 0.0);
    windowBuffer.assign(N, 0.0);
    correlation.assign(N, 0.0);
    prefix.assign(L + 1, 0.0);
    normalised.assign(tauMax + 1, 0.0);
    headSpectrum.assign(N, 0.0);
    windowSpectrum.assign(N, 0.0);
    hann.resize(L);
    for (std::size_t l = 0; l < L; ++l) {
        hann[l] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(l) / static_cast<double>(L - 1));
        hannSum += hann[l];
    }
    fft.preparePackedReal(N);
}

// Value at the vertex of a parabola through three neighbouring lags; t must lie from 1 to tauMax -
// 1. For 0.3, 0.1, 0.2 the curvature is 0.3, s is 0.167 and the result about 0.096. Flat or
// downward curves return the middle value.
double AudioPitchDetector::interpolatedDip(std::size_t t) const noexcept
{
    const double before = normalised[t - 1], at = normalised[t], after = normalised[t + 1];
    const double curvature = before - 2.0 * at + after;
    double s = 0.0;
    if (curvature > 1e-20)
        s = std::clamp((before - after) * 0.5 / curvature, -0.5, 0.5);
    return std::max(0.0, at - 0.25 * (before - after) * s);
}

AudioPitchEstimate AudioPitchDetector::detect(double* x, double silenceThreshold) noexcept
{
    AudioPitchEstimate estimate;
    double mean = 0.0;
    for (std::size_t j = 0; j < L; ++j)
        mean += x[j];
    mean /= static_cast<double>(L);
    double energy = 0.0;
    for (std::size_t j = 0; j < L; ++j) {
        x[j] -= mean;
        energy += x[j] * x[j];
    }
    estimate.level = std::sqrt(energy / static_cast<double>(L));
    if (silenceThreshold > estimate.level)
        return estimate;

    // Correlation of the first W samples with every lagged copy: N >= W + L
    // keeps the circular correlation equal to the linear one.
    std::fill(head.begin(), head.end(), 0.0);
    std::fill(windowBuffer.begin(), windowBuffer.end(), 0.0);
    std::copy(x, x + L, windowBuffer.begin());
    std::copy(x, x + W, head.begin());
    prefix[0] = 0.0;
    for (std::size_t j = 0; j < L; ++j)
        prefix[j + 1] = prefix[j] + x[j] * x[j];
    fft.forwardReal(windowBuffer.data(), windowSpectrum.data());
    fft.forwardReal(head.data(), headSpectrum.data());
    // Bin 0 packs the DC and Nyquist values, both real.
    windowSpectrum[0] *= headSpectrum[0];
    windowSpectrum[1] *= headSpectrum[1];
    // Multiplies by the conjugate of the head spectrum, which gives correlation instead of
    // convolution.
    for (std::size_t k = 1; k < N / 2; ++k) {
        const double xr = windowSpectrum[2 * k], xi = windowSpectrum[2 * k + 1];
        const double hr = headSpectrum[2 * k], hi = headSpectrum[2 * k + 1];
        windowSpectrum[2 * k] = xr * hr + xi * hi;
        windowSpectrum[2 * k + 1] = xi * hr - xr * hi;
    }
    fft.inverseReal(windowSpectrum.data(), correlation.data());
    const double scale = 1.0 / static_cast<double>(N);

    normalised[0] = 1.0;
    double runningSum = 0.0;
    for (std::size_t tau = 1; tau <= tauMax; ++tau) {
        // Sum of (x[j] - x[j + tau])² over W samples, expanded into two energies minus twice the
        // correlation. Rounding can push it slightly below 0, hence the clamp.
        const double d = std::max(0.0, prefix[W] + (prefix[tau + W] - prefix[tau]) - 2.0 * correlation[tau] * scale);
        runningSum += d;
        // Divides d by its mean up to this lag. For differences 4, 2 and 0.3 the third value is 3
        // * 0.3 / 6.3 = 0.143, below the threshold. Pure silence gives 1 throughout and finds no
        // dip.
        normalised[tau] = runningSum > 1e-25 ? static_cast<double>(tau) * d / runningSum : 1.0;
    }

    std::size_t tau = 0;
    for (std::size_t t = tauMin; t < tauMax; ++t)
        if (normalised[t] < firstDipThreshold && normalised[t] <= normalised[t - 1]
            && normalised[t] < normalised[t + 1]) {
            tau = t;
            break;
        }
    if (tau == 0)
        return estimate;

    // A shallow first dip may be a harmonic: a much deeper dip near a multiple
    // of its lag is the fundamental.
    const std::size_t first = tau;
    // A first lag of 100 searches 198 to 202, 297 to 303 and 396 to 404. Periodic sound also
    // repeats at multiples of its true period, so the strict ratio keeps a similar dip there from
    // lowering the pitch by an octave.
    if (interpolatedDip(first) > shallowDip)
        for (std::size_t l = 2; l <= 4 && l * first + 1 < tauMax; ++l) {
            const std::size_t from = std::max<std::size_t>(2, l * first - l);
            const std::size_t to = std::min(l * first + l, tauMax - 1);
            for (std::size_t m = from; m <= to; ++m)
                if (interpolatedDip(m) < subharmonicRatio * interpolatedDip(tau) && normalised[m - 1] >= normalised[m]
                    && normalised[m] < normalised[m + 1])
                    tau = m;
        }

    const double curvature = normalised[tau - 1] - 2.0 * normalised[tau] + normalised[tau + 1];
    double offset = 0.0;
    if (std::abs(curvature) > 1e-20)
        offset = std::clamp((normalised[tau - 1] - normalised[tau + 1]) * 0.5 / curvature, -0.5, 0.5);
    // Lag 109 with offset 0.09 at 48000 Hz gives about 440 Hz; whole lags alone would be too
    // coarse at high pitches.
    const double frequency = rate / (static_cast<double>(tau) + offset);
    if (!std::isfinite(frequency) || frequency < minimumHz || frequency > maximumHz)
        return estimate;

    // The window's amplitude at the found frequency, Hann weighted; the
    // oscillator advances by rotation, renormalised against drift.
    const double step = 2.0 * std::numbers::pi * frequency / rate;
    const double stepCos = std::cos(step), stepSin = std::sin(step);
    double c = 1.0, s = 0.0, sumCos = 0.0, sumSin = 0.0;
    for (std::size_t l = 0; l < L; ++l) {
        const double weighted = hann[l] * x[l];
        sumCos += weighted * c;
        sumSin -= weighted * s;
        const double nextC = c * stepCos - s * stepSin;
        s = s * stepCos + c * stepSin;
        c = nextC;
        if ((l & 255) == 255) {
            const double norm = 1.0 / std::hypot(c, s);
            c *= norm;
            s *= norm;
        }
    }
    // Dividing by half the Hann sum makes a sine of amplitude 1 read about 1.
    const double amplitude = 2.0 * std::hypot(sumCos, sumSin) / hannSum;
    if (fundamentalShare * estimate.level > amplitude)
        return estimate;

    const double pitch = 69.0 + 12.0 * std::log2(frequency / 440.0);
    if (!std::isfinite(pitch) || pitch < 0.0 || pitch > 127.0)
        return estimate;
    estimate.pitch = pitch;
    // Uses the dip at the whole lag: 0.05 gives confidence 0.95.
    estimate.confidence = std::clamp(1.0 - normalised[tau], 0.0, 1.0);
    estimate.voiced = true;
    return estimate;
}

} // namespace velmora
