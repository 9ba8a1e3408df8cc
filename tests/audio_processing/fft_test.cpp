/*
 * Compares the FFT's complex, half-bin real and packed real transforms with a direct
 * double-precision DFT on seeded random input. A plan is prepared for one length and then run
 * forward and inverse; neither direction scales, so a round trip returns the input times the
 * length. The size tables mix powers of two with odd factors, because the two parts of a length
 * are planned separately. Further tests cover the stepwise run, the kernel choice, unaligned
 * buffers, signals with known spectra, the empty plan and the double-precision version.
 */
#include "audio_processing/time_stretch/fft.h"
#include "audio_processing/time_stretch/fft_simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace velmora {
namespace {

using Complex = std::complex<double>;

// Double-precision DFT; halfBin shifts the bins to (k + 1/2)/n. Angles come
// from a table of 2n roots indexed by exact integer phase.
std::vector<Complex> referenceDft(const std::vector<Complex>& x, double sign, bool halfBin = false)
{
    const std::size_t n = x.size();
    // With 2n roots a half-bin shift is still a whole table step. For n = 4, k = 1 and halfBin,
    // step is 3 of 8, the 1.5 / 4 turn per sample that bin 1 + 1/2 stands for. Without the shift
    // the steps are even.
    const std::size_t order = 2 * n;
    std::vector<Complex> roots(order);
    for (std::size_t i = 0; i < order; ++i)
        roots[i] = std::polar(1.0, sign * 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(order));
    std::vector<Complex> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t step = (2 * k + (halfBin ? 1 : 0)) % order;
        Complex sum = 0;
        std::size_t index = 0;
        for (std::size_t j = 0; j < n; ++j) {
            sum += x[j] * roots[index];
            // Both index and step are below order, so their sum is below twice order and one
            // subtraction brings it back into the table.
            index += step;
            if (index >= order)
                index -= order;
        }
        out[k] = sum;
    }
    return out;
}

// Root of the error energy over the reference energy, so one limit serves for different lengths
// and signal levels. For an all-zero reference it returns the absolute error instead of dividing
// by zero. got must be at least as long as want.
double relativeError(const std::vector<Complex>& got, const std::vector<Complex>& want)
{
    double diff = 0, ref = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        diff += std::norm(got[i] - want[i]);
        ref += std::norm(want[i]);
    }
    return ref > 0 ? std::sqrt(diff / ref) : std::sqrt(diff);
}

std::vector<float> randomSignal(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(gen);
    return x;
}

// Single-precision rounding for transforms of these sizes stays well below this.
constexpr double tolerance = 2e-6;

// length is powerOfTwo times odd, and the test expects the plan to report these same two factors.
struct SizeCase {
    std::size_t length;
    std::size_t powerOfTwo;
    std::size_t odd;
};

// Besides pure powers of two, the table has odd factors that are small primes, larger primes such
// as 97 and 101, and composites: 9, 15 and 21. Lengths such as 7 have no power-of-two part at all.
const SizeCase complexSizes[] = {
    {1, 1, 1},      {2, 2, 1},     {4, 4, 1},       {8, 8, 1},       {16, 16, 1},       {32, 32, 1},
    {64, 64, 1},    {512, 512, 1}, {1024, 1024, 1}, {2048, 2048, 1}, {3, 1, 3},         {6, 2, 3},
    {24, 8, 3},     {96, 32, 3},   {3072, 1024, 3}, {5, 1, 5},       {10, 2, 5},        {80, 16, 5},
    {2560, 512, 5}, {7, 1, 7},     {56, 8, 7},      {448, 64, 7},    {1792, 256, 7},    {11, 1, 11},
    {13, 1, 13},    {97, 1, 97},   {101, 1, 101},   {9, 1, 9},       {15 * 16, 16, 15}, {21 * 4, 4, 21},
};

TEST(SpectralFft, ComplexTransformMatchesReferenceDftForEveryFactorisation)
{
    for (const SizeCase& c : complexSizes) {
        SCOPED_TRACE("L = " + std::to_string(c.length));
        SpectralFft fft;
        fft.prepareComplexPlan(c.length);
        EXPECT_EQ(fft.powerOfTwoFactor(), c.powerOfTwo);
        EXPECT_EQ(fft.oddFactor(), c.odd);
        // A pure power of two runs as one step. With an odd factor the count is that factor plus
        // three: 96 = 32 * 3 takes 6 steps and 101 takes 104.
        EXPECT_EQ(fft.stepCount(), c.odd == 1 ? 1u : c.odd + 3);

        const std::vector<float> re = randomSignal(c.length, 1);
        const std::vector<float> im = randomSignal(c.length, 2);
        std::vector<Complex> x(c.length);
        for (std::size_t i = 0; i < c.length; ++i)
            x[i] = {re[i], im[i]};

        std::vector<float> outRe(c.length), outIm(c.length);
        fft.forwardComplex(re.data(), im.data(), outRe.data(), outIm.data());
        std::vector<Complex> got(c.length);
        for (std::size_t i = 0; i < c.length; ++i)
            got[i] = {outRe[i], outIm[i]};
        EXPECT_LT(relativeError(got, referenceDft(x, -1)), tolerance);

        // The inverse gets the random input again, not the forward result. It is judged against
        // its own reference with the opposite sign, so errors that cancel in a round trip still
        // show.
        fft.inverseComplex(re.data(), im.data(), outRe.data(), outIm.data());
        for (std::size_t i = 0; i < c.length; ++i)
            got[i] = {outRe[i], outIm[i]};
        EXPECT_LT(relativeError(got, referenceDft(x, +1)), tolerance);
    }
}

TEST(SpectralFft, StepwiseRunEqualsWholeTransform)
{
    SpectralFft fft;
    fft.prepareComplexPlan(3072);
    const std::vector<float> re = randomSignal(3072, 3), im = randomSignal(3072, 4);
    std::vector<float> aRe(3072), aIm(3072), bRe(3072), bIm(3072);
    fft.forwardComplex(re.data(), im.data(), aRe.data(), aIm.data());
    // The steps run in order on the same buffers, six of them for 3072 = 1024 * 3. The results are
    // compared exactly, without a tolerance: the split run must do the same arithmetic as the
    // whole one.
    for (std::size_t s = 0; s < fft.stepCount(); ++s)
        fft.forwardComplexStep(s, re.data(), im.data(), bRe.data(), bIm.data());
    EXPECT_EQ(aRe, bRe);
    EXPECT_EQ(aIm, bIm);
}

// All lengths are even, since a real transform of n samples yields n / 2 complex bins. The halves
// include odd and prime lengths, such as 101 from 202.
const std::size_t realSizes[] = {2, 4, 8, 16, 64, 1024, 6144, 5120, 12288, 6, 10, 14, 112, 22, 202, 2 * 9};

TEST(SpectralFft, HalfBinTransformMatchesReferenceAndRoundTripsTimesN)
{
    for (std::size_t n : realSizes) {
        SCOPED_TRACE("N = " + std::to_string(n));
        SpectralFft fft;
        fft.prepareHalfBinReal(n);
        EXPECT_EQ(fft.realLength(), n);
        const std::vector<float> x = randomSignal(n, 5);
        std::vector<float> spectrum(n);
        fft.forwardHalfBin(x.data(), spectrum.data());

        std::vector<Complex> xc(x.begin(), x.end());
        const std::vector<Complex> full = referenceDft(xc, -1, true);
        // For real input, half-bin k and half-bin n - 1 - k are complex conjugates, so the first n
        // / 2 bins carry everything. Stored as pairs they fill exactly n floats.
        std::vector<Complex> want(full.begin(), full.begin() + static_cast<long>(n / 2));
        std::vector<Complex> got(n / 2);
        for (std::size_t k = 0; k < n / 2; ++k)
            got[k] = {spectrum[2 * k], spectrum[2 * k + 1]};
        EXPECT_LT(relativeError(got, want), tolerance);

        std::vector<float> back(n);
        fft.inverseHalfBin(spectrum.data(), back.data());
        std::vector<Complex> backC(n), scaled(n);
        for (std::size_t i = 0; i < n; ++i) {
            backC[i] = back[i];
            scaled[i] = static_cast<double>(n) * x[i];
        }
        EXPECT_LT(relativeError(backC, scaled), tolerance);
    }
}

TEST(SpectralFft, PackedTransformMatchesReferenceAndRoundTripsTimesN)
{
    for (std::size_t n : realSizes) {
        SCOPED_TRACE("N = " + std::to_string(n));
        SpectralFft fft;
        fft.preparePackedReal(n);
        const std::vector<float> x = randomSignal(n, 6);
        std::vector<float> spectrum(n);
        fft.forwardReal(x.data(), spectrum.data());

        std::vector<Complex> xc(x.begin(), x.end());
        const std::vector<Complex> full = referenceDft(xc, -1);
        std::vector<Complex> want(n / 2), got(n / 2);
        // Bin 0 packs the DC value and the Nyquist value.
        want[0] = {full[0].real(), full[n / 2].real()};
        // The DC and Nyquist bins of a real signal have no imaginary part, so they share the first
        // pair and the spectrum fits in n floats. For n = 4 the order is bin 0, bin 2, then the
        // real and imaginary parts of bin 1.
        got[0] = {spectrum[0], spectrum[1]};
        for (std::size_t k = 1; k < n / 2; ++k) {
            want[k] = full[k];
            got[k] = {spectrum[2 * k], spectrum[2 * k + 1]};
        }
        EXPECT_LT(relativeError(got, want), tolerance);

        std::vector<float> back(n);
        fft.inverseReal(spectrum.data(), back.data());
        std::vector<Complex> backC(n), scaled(n);
        for (std::size_t i = 0; i < n; ++i) {
            backC[i] = back[i];
            scaled[i] = static_cast<double>(n) * x[i];
        }
        EXPECT_LT(relativeError(backC, scaled), tolerance);
    }
}

// Restores the wide (AVX2) kernels when a test that turned them off ends.
struct WideKernels {
    // The destructor sets the switch to true whatever it was before, and it also runs when a
    // failed assertion or an exception leaves the scope.
    explicit WideKernels(bool allowed) { fft_detail::allowWideKernels(allowed); }
    ~WideKernels() { fft_detail::allowWideKernels(true); }
};

// Every kernel path this machine has (the wide AVX2 passes where the processor
// has them, and the SSE2 or portable passes) against the double-precision
// DFT, at sizes that reach each pass shape (outer pass, stride-4 pass,
// radix-2 pass) and the odd combines, on arrays one float off alignment.
TEST(SpectralFft, EveryKernelPathMatchesReferenceAtAnyAlignment)
{
    const std::size_t complexLengths[] = {16, 32, 64, 128, 256, 512, 4096, 96, 192, 3072, 80, 2560, 448};
    const std::size_t realLengths[] = {64, 1024, 1536, 1280, 896};
    // The baseline path is always tested. The wide path joins only if the library reports it
    // enabled after it has been allowed; otherwise the trace would name kernels that never ran.
    std::vector<bool> paths{false};
    {
        WideKernels on(true);
        if (fft_detail::wideKernelsEnabled())
            paths.push_back(true);
    }
    // One float past an aligned start, as a caller's sub-array may be.
    auto offset = [](std::vector<float>& v) { return v.data() + 1; };

    for (std::size_t n : complexLengths) {
        const std::vector<float> re = randomSignal(n, 11), im = randomSignal(n, 12);
        std::vector<Complex> x(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = {re[i], im[i]};
        // Computed once per length and shared by the kernel paths, since the direct DFT takes n *
        // n steps: about 16.8 million for 4096.
        const std::vector<Complex> forward = referenceDft(x, -1), inverse = referenceDft(x, +1);
        for (bool wide : paths) {
            SCOPED_TRACE("L = " + std::to_string(n) + (wide ? ", wide kernels" : ", baseline kernels"));
            // Declared before the transform, so that the plan is prepared and run under the same
            // kernel choice.
            WideKernels choice(wide);
            SpectralFft fft;
            fft.prepareComplexPlan(n);
            // One extra element leaves room for the shift: the data sits in elements 1 to n, and
            // element 0 is not used.
            std::vector<float> inRe(n + 1), inIm(n + 1), outRe(n + 1), outIm(n + 1);
            std::copy(re.begin(), re.end(), offset(inRe));
            std::copy(im.begin(), im.end(), offset(inIm));
            std::vector<Complex> got(n);
            fft.forwardComplex(offset(inRe), offset(inIm), offset(outRe), offset(outIm));
            for (std::size_t i = 0; i < n; ++i)
                got[i] = {outRe[i + 1], outIm[i + 1]};
            EXPECT_LT(relativeError(got, forward), tolerance);
            fft.inverseComplex(offset(inRe), offset(inIm), offset(outRe), offset(outIm));
            for (std::size_t i = 0; i < n; ++i)
                got[i] = {outRe[i + 1], outIm[i + 1]};
            EXPECT_LT(relativeError(got, inverse), tolerance);
        }
    }

    for (std::size_t n : realLengths) {
        const std::vector<float> x = randomSignal(n, 13);
        const std::vector<Complex> xc(x.begin(), x.end());
        const std::vector<Complex> packedWant = referenceDft(xc, -1), halfBinWant = referenceDft(xc, -1, true);
        for (bool wide : paths)
            for (bool halfBin : {false, true}) {
                SCOPED_TRACE("N = " + std::to_string(n) + (halfBin ? " half-bin" : " packed")
                             + (wide ? ", wide kernels" : ", baseline kernels"));
                WideKernels choice(wide);
                SpectralFft fft;
                if (halfBin)
                    fft.prepareHalfBinReal(n);
                else
                    fft.preparePackedReal(n);
                std::vector<float> time(n + 1), spectrum(n + 1), back(n + 1);
                std::copy(x.begin(), x.end(), offset(time));
                if (halfBin)
                    fft.forwardHalfBin(offset(time), offset(spectrum));
                else
                    fft.forwardReal(offset(time), offset(spectrum));
                std::vector<Complex> got(n / 2), want(n / 2);
                for (std::size_t k = 0; k < n / 2; ++k) {
                    // The shift by one float puts the real part of bin k at 2k + 1 and its
                    // imaginary part at 2k + 2.
                    got[k] = {spectrum[2 * k + 1], spectrum[2 * k + 2]};
                    want[k] = halfBin ? halfBinWant[k] : packedWant[k];
                }
                // Only the packed layout needs this: half-bin spectra have no DC or Nyquist bin,
                // so their bin 0 is an ordinary complex value.
                if (!halfBin)
                    want[0] = {packedWant[0].real(), packedWant[n / 2].real()};
                EXPECT_LT(relativeError(got, want), tolerance);

                if (halfBin)
                    fft.inverseHalfBin(offset(spectrum), offset(back));
                else
                    fft.inverseReal(offset(spectrum), offset(back));
                std::vector<Complex> backC(n), scaled(n);
                for (std::size_t i = 0; i < n; ++i) {
                    backC[i] = back[i + 1];
                    scaled[i] = static_cast<double>(n) * x[i];
                }
                EXPECT_LT(relativeError(backC, scaled), tolerance);
            }
    }
}

TEST(SpectralFft, HalfBinCosineConcentratesOnItsBin)
{
    const std::size_t n = 6144;
    SpectralFft fft;
    fft.prepareHalfBinReal(n);
    // The first, second, an inner and the last of the 3,072 bins. A cosine at bin + 1/2 cycles per
    // n samples has its mirror image in the half that is not stored, so one stored bin should hold
    // all the energy.
    for (std::size_t bin : {0u, 1u, 100u, 3071u}) {
        std::vector<float> x(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = static_cast<float>(std::cos(2.0 * std::numbers::pi * (bin + 0.5) * static_cast<double>(i) / n));
        std::vector<float> spectrum(n);
        fft.forwardHalfBin(x.data(), spectrum.data());
        std::size_t loudest = 0;
        double loudestMagnitude = 0, total = 0;
        for (std::size_t k = 0; k < n / 2; ++k) {
            const double m = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
            total += m * m;
            if (m > loudestMagnitude) {
                loudestMagnitude = m;
                loudest = k;
            }
        }
        EXPECT_EQ(loudest, bin);
        // A unit cosine gives n / 2 = 3072 in its bin, with 0.6144 allowed as error. The next
        // check wants over 99.99% of the energy there.
        EXPECT_NEAR(loudestMagnitude, n / 2.0, n * 1e-4);
        EXPECT_GT(loudestMagnitude * loudestMagnitude / total, 0.9999);
    }
}

TEST(SpectralFft, PackedConstantPutsNTimesTheValueInDcOnly)
{
    SpectralFft fft;
    fft.preparePackedReal(1024);
    std::vector<float> x(1024, 0.25f), spectrum(1024);
    fft.forwardReal(x.data(), spectrum.data());
    EXPECT_FLOAT_EQ(spectrum[0], 256.0f);
    // EXPECT_FLOAT_EQ allows four representable steps, which next to zero is practically nothing,
    // so the Nyquist value has to cancel. The other bins get a small absolute tolerance.
    EXPECT_FLOAT_EQ(spectrum[1], 0.0f);
    for (std::size_t i = 2; i < spectrum.size(); ++i)
        EXPECT_NEAR(spectrum[i], 0.0f, 1e-4f);
}

TEST(SpectralFft, DefaultAndLengthOnePlans)
{
    SpectralFft empty;
    EXPECT_EQ(empty.complexLength(), 0u);
    EXPECT_EQ(empty.stepCount(), 0u);
    empty.forwardHalfBin(nullptr, nullptr); // nothing to do, nothing touched

    SpectralFft one;
    one.prepareComplexPlan(1);
    // A transform of length one is the identity, so the values are compared exactly.
    EXPECT_EQ(one.stepCount(), 1u);
    const float re = 3.5f, im = -2.0f;
    float outRe = 0, outIm = 0;
    one.forwardComplex(&re, &im, &outRe, &outIm);
    EXPECT_EQ(outRe, 3.5f);
    EXPECT_EQ(outIm, -2.0f);
}

TEST(SpectralFft, DoublePrecisionPlanIsAccurateToDoubleRounding)
{
    for (std::size_t n : {1024u, 2048u, 4096u, 6144u}) {
        SpectralFft64 fft;
        fft.preparePackedReal(n);
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> dist(-1, 1);
        // Drawn as doubles rather than taken from randomSignal, whose float values would not use
        // the full precision under test.
        std::vector<double> x(n), spectrum(n), back(n);
        for (double& v : x)
            v = dist(gen);
        fft.forwardReal(x.data(), spectrum.data());
        std::vector<Complex> xc(x.begin(), x.end());
        const std::vector<Complex> full = referenceDft(xc, -1);
        std::vector<Complex> want(n / 2), got(n / 2);
        want[0] = {full[0].real(), full[n / 2].real()};
        got[0] = {spectrum[0], spectrum[1]};
        for (std::size_t k = 1; k < n / 2; ++k) {
            want[k] = full[k];
            got[k] = {spectrum[2 * k], spectrum[2 * k + 1]};
        }
        EXPECT_LT(relativeError(got, want), 1e-12);
        fft.inverseReal(spectrum.data(), back.data());
        // The round trip is checked sample by sample. Both the expected value and the tolerance
        // grow with n because the inverse does not scale.
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR(back[i], n * x[i], 1e-9 * n);
    }
}

} // namespace
} // namespace velmora
