/*
 * Computes complex and real Fourier transforms in numbered steps, so that a caller can spread one
 * transform over several calls. The prepare methods split the complex length L into a power of two
 * M and an odd factor P, then build the tables and the list of steps. If P is above 1, the steps
 * split the input into P sub-sequences, transform each, apply cross twiddles and combine them. A
 * real transform of 2L samples wraps a complex one of length L between a first and a last step.
 * Intermediate results live in the object, so steps must run in order, one transform at a time.
 */
#include "audio_processing/time_stretch/fft.h"
#include "audio_processing/time_stretch/fft_simd.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;

// Twiddles are formed in double precision and rounded once to the sample type.
template <typename Sample>
void unitRoot(double angle, Sample& re, Sample& im)
{
    re = static_cast<Sample>(std::cos(angle));
    im = static_cast<Sample>(std::sin(angle));
}

} // namespace

template <typename Sample>
BasicSpectralFft<Sample>::BasicSpectralFft()
{
    // Starts with length 0, whose plan is empty, so a transform called before any other prepare
    // method leaves its output untouched.
    prepareHalfBinReal(0);
}

// Splits the length into M * P with P odd, such as 24 = 8 * 3, and rebuilds every table and
// buffer. All allocation happens in the prepare methods, which lets the transform steps be
// noexcept.
template <typename Sample>
void BasicSpectralFft<Sample>::prepareComplexPlan(std::size_t length)
{
    L = length;
    M = 1;
    P = length;
    plan.clear();
    kernelTwRe.clear();
    kernelTwIm.clear();
    kernelWorkRe.clear();
    kernelWorkIm.clear();
    passTw.clear();
    outerTw.clear();
    crossTwRe.clear();
    crossTwIm.clear();
    rootRe.clear();
    rootIm.clear();
    scratch.clear();
    decimRe.clear();
    decimIm.clear();
    // Length 0 must return here: the halving loop below would never end, since 0 stays even.
    if (length == 0) {
        P = 1;
        return;
    }
    while (P % 2 == 0) {
        M *= 2;
        P /= 2;
    }

    // A radix-4 pass needs the powers q * i with q up to 3 and i below M / 4, so the highest index
    // is 3 * (M / 4 - 1). The minimum of 1 covers M = 1, where 3 * M / 4 is 0.
    const std::size_t twiddleCount = std::max<std::size_t>(3 * M / 4, 1);
    kernelTwRe.resize(twiddleCount);
    kernelTwIm.resize(twiddleCount);
    for (std::size_t k = 0; k < twiddleCount; ++k)
        unitRoot(-twoPi * static_cast<double>(k) / static_cast<double>(M), kernelTwRe[k], kernelTwIm[k]);
    kernelWorkRe.assign(M, Sample(0));
    kernelWorkIm.assign(M, Sample(0));
    // One table for each radix-4 pass, found through passOffsets by the base-2 logarithm of its
    // size. M = 64 gives tables for 64, 16 and 4; M = 32 gives 32 and 8, and the kernel finishes
    // with a plain two-point butterfly.
    for (std::size_t size = M; size >= 4; size /= 4) {
        passOffsets[std::countr_zero(size)] = passTw.size();
        for (std::size_t i = 0; i < size / 4; ++i)
            for (std::size_t q = 1; q < 4; ++q) {
                // A root of a smaller size is also a root of size M, so it can be picked from the
                // large table: with M = 64, size = 16, i = 3 and q = 2 the index is 6 * 4 = 24.
                passTw.push_back(kernelTwRe[q * i * (M / size)]);
                passTw.push_back(kernelTwIm[q * i * (M / size)]);
            }
    }
    wide = false;
    // The wide kernels take only float, so the double version never asks for them.
    if constexpr (std::is_same_v<Sample, float>)
        wide = fft_detail::wideKernelsEnabled();
    // The number of groups the outermost pass handles at once. That pass has M / 4 groups, so
    // eight at a time need M of at least 32 and four need 16; 0 means no outer table.
    outerWidth = wide && M >= 32 ? 8 : M >= 16 ? 4 : 0;
    for (std::size_t i = 0; outerWidth != 0 && i < M / 4; i += outerWidth)
        for (std::size_t q = 1; q < 4; ++q) {
            // Each block holds outerWidth real parts and then outerWidth imaginary parts for q =
            // 1, 2 and 3. That makes 6 * outerWidth values, so the block for group i starts at 6 *
            // i.
            for (std::size_t u = 0; u < outerWidth; ++u)
                outerTw.push_back(kernelTwRe[q * (i + u)]);
            for (std::size_t u = 0; u < outerWidth; ++u)
                outerTw.push_back(kernelTwIm[q * (i + u)]);
        }

    if (P == 1) {
        // With no odd factor, a single kernel call takes the input straight to the output.
        plan.push_back({StepKind::direct, 0});
        return;
    }

    // Row p - 1 holds the M twiddles of sub-sequence p. Sub-sequence 0 has no row because all its
    // twiddles are 1.
    crossTwRe.resize((P - 1) * M);
    crossTwIm.resize((P - 1) * M);
    for (std::size_t p = 1; p < P; ++p)
        for (std::size_t k = 0; k < M; ++k) {
            // Reduce k*p modulo L in integers so the angle stays small and exact.
            const std::size_t e = (k * p) % L;
            unitRoot(-twoPi * static_cast<double>(e) / static_cast<double>(L), crossTwRe[k + M * (p - 1)],
                     crossTwIm[k + M * (p - 1)]);
        }
    // Holds the P sub-sequences end to end, M values each, between the deinterleave step and the
    // kernel steps.
    decimRe.assign(L, Sample(0));
    decimIm.assign(L, Sample(0));

    StepKind deinterleave = StepKind::deinterleaveGeneric;
    StepKind combine = StepKind::combineGeneric;
    if (P == 3) {
        deinterleave = StepKind::deinterleave3;
        combine = StepKind::combine3;
    } else if (P == 5) {
        deinterleave = StepKind::deinterleave5;
        combine = StepKind::combine5;
    } else {
        // Other odd factors, including products such as 9 or 15, use a direct P-point sum for each
        // output. Its cost grows with the square of P, so lengths with a large odd factor are
        // slow.
        rootRe.resize(P);
        rootIm.resize(P);
        for (std::size_t j = 0; j < P; ++j)
            unitRoot(-twoPi * static_cast<double>(j) / static_cast<double>(P), rootRe[j], rootIm[j]);
        // Real parts of one column in the first P places, imaginary parts in the rest.
        scratch.assign(2 * P, Sample(0));
    }
    // The order is fixed, as each stage reads what the one before it left. Each sub-sequence gets
    // its own kernel step, so the plan has P + 3 steps: six when P is 3.
    plan.push_back({deinterleave, 0});
    for (std::size_t p = 0; p < P; ++p)
        plan.push_back({StepKind::kernel, static_cast<std::uint64_t>(p * M)});
    plan.push_back({StepKind::crossTwiddle, 0});
    plan.push_back({combine, 0});
}

// Sets up a complex transform of half the length plus the twiddles that wrap it. An odd length is
// rounded down, so its last sample is not used.
template <typename Sample>
void BasicSpectralFft<Sample>::prepareReal(std::size_t length, RealKind kind)
{
    realKind = kind;
    const std::size_t half = length / 2;
    prepareComplexPlan(half);
    realInRe.assign(half, Sample(0));
    realInIm.assign(half, Sample(0));
    realOutRe.assign(half, Sample(0));
    realOutIm.assign(half, Sample(0));
    const std::size_t n = 2 * half;
    // The last step of a forward transform handles bins in mirrored pairs, so k never goes beyond
    // L / 2, which is n / 4.
    const std::size_t postCount = n / 4 + 1;
    postRe.resize(postCount);
    postIm.resize(postCount);
    for (std::size_t k = 0; k < postCount; ++k) {
        const double offset = kind == RealKind::halfBin ? 0.5 : 0.0;
        // The extra quarter turn builds the factor -i of the odd-sample part into the twiddle,
        // which saves a separate multiplication. Length 0 gets a fixed angle because the other
        // form would divide by zero.
        const double angle = n == 0
            ? -std::numbers::pi / 2
            : -twoPi * (static_cast<double>(k) + offset) / static_cast<double>(n) - std::numbers::pi / 2;
        unitRoot(angle, postRe[k], postIm[k]);
    }
    preRe.clear();
    preIm.clear();
    if (kind == RealKind::halfBin) {
        // Half-bin frequencies lie at k + 0.5. Turning packed sample j by e^(-2 pi i j / n)
        // beforehand moves them onto the whole bins that the complex transform computes.
        preRe.resize(half);
        preIm.resize(half);
        for (std::size_t j = 0; j < half; ++j)
            unitRoot(-twoPi * static_cast<double>(j) / static_cast<double>(n), preRe[j], preIm[j]);
    }
}

// Gives L = length / 2 complex bins at the frequencies 0.5, 1.5 and so on, with no special first
// or last bin.
template <typename Sample>
void BasicSpectralFft<Sample>::prepareHalfBinReal(std::size_t length)
{
    prepareReal(length, RealKind::halfBin);
}

// Gives the bins 0 to L. Bins 0 and L are real for real input and share the first output pair, so
// the spectrum still fits in 2L values.
template <typename Sample>
void BasicSpectralFft<Sample>::preparePackedReal(std::size_t length)
{
    prepareReal(length, RealKind::packed);
}

// ---------------------------------------------------------------------------
// Power-of-two kernel

namespace {

#if defined(__SSE2__)
// Four single-precision lanes. __m128 is a GCC vector type, so the arithmetic
// operators work on it directly; only shuffles need the intrinsics.
using Float4 = __m128;

inline Float4 load4(const float* p)
{
    // Unaligned access, because callers pass table and buffer addresses at arbitrary element
    // offsets.
    return _mm_loadu_ps(p);
}

inline void store4(float* p, Float4 v)
{
    _mm_storeu_ps(p, v);
}
#endif

// Loads and stores of one value or of four lanes, so one loop body serves both.
template <typename V, typename S>
inline V loadAs(const S* p)
{
    if constexpr (std::is_same_v<V, S>)
        return *p;
#if defined(__SSE2__)
    else
        return load4(p);
#endif
}

template <typename V, typename S>
inline void storeAs(S* p, V v)
{
    if constexpr (std::is_same_v<V, S>)
        *p = v;
#if defined(__SSE2__)
    else
        store4(p, v);
#endif
}

// Product of b with w, or with conj(w) for the inverse.
template <bool inverse, typename V>
inline void twiddle(V br, V bi, V wr, V wi, V& xr, V& xi)
{
    // b is taken by value, so a caller may pass the same variables for the input and the result.
    if constexpr (inverse) {
        xr = br * wr + bi * wi;
        xi = bi * wr - br * wi;
    } else {
        xr = br * wr - bi * wi;
        xi = br * wi + bi * wr;
    }
}

// The four-point DFT of x0..x3 (kernel e^(-2 pi i qr/4), or its conjugate for
// the inverse), stored at o + r * step.
template <bool inverse, typename V, typename S>
inline void butterfly4Store(V x0r, V x0i, V x1r, V x1i, V x2r, V x2i, V x3r, V x3i, S* oRe, S* oIm, std::size_t step)
{
    // For the inputs 1, 2, 3, 4 the forward case has t0 = 4, t1 = -2, t2 = 6 and t3 = 2i, which
    // gives 10, -2 + 2i, -2 and -2 - 2i.
    const V t0r = x0r + x2r, t0i = x0i + x2i;
    const V t1r = x0r - x2r, t1i = x0i - x2i;
    const V t2r = x1r + x3r, t2i = x1i + x3i;
    // t3 is (x1 - x3) turned by -i (forward) or +i (inverse).
    V t3r, t3i;
    if constexpr (inverse) {
        t3r = x3i - x1i;
        t3i = x1r - x3r;
    } else {
        t3r = x1i - x3i;
        t3i = x3r - x1r;
    }
    storeAs(oRe, V(t0r + t2r));
    storeAs(oIm, V(t0i + t2i));
    storeAs(oRe + step, V(t1r + t3r));
    storeAs(oIm + step, V(t1i + t3i));
    storeAs(oRe + 2 * step, V(t0r - t2r));
    storeAs(oIm + 2 * step, V(t0i - t2i));
    storeAs(oRe + 3 * step, V(t1r - t3r));
    storeAs(oIm + 3 * step, V(t1i - t3i));
}

// One radix-4 butterfly group: four inputs at stride n, twiddled (unless the
// group is the first, whose twiddles are all 1), written as the four-point DFT
// at stride quarterStride. Element by element: the portable path, and the tail.
template <bool inverse, bool first, typename V, typename S>
inline void radix4At(std::size_t j, std::size_t n, std::size_t quarterStride, S w1r, S w1i, S w2r, S w2i, S w3r, S w3i,
                     const S* __restrict aRe, const S* __restrict aIm, S* __restrict oRe, S* __restrict oIm)
{
    const V x0r = loadAs<V>(aRe + j), x0i = loadAs<V>(aIm + j);
    V x1r = loadAs<V>(aRe + j + n), x1i = loadAs<V>(aIm + j + n);
    V x2r = loadAs<V>(aRe + j + 2 * n), x2i = loadAs<V>(aIm + j + 2 * n);
    V x3r = loadAs<V>(aRe + j + 3 * n), x3i = loadAs<V>(aIm + j + 3 * n);
    if constexpr (!first) {
        twiddle<inverse, V>(x1r, x1i, w1r, w1i, x1r, x1i);
        twiddle<inverse, V>(x2r, x2i, w2r, w2i, x2r, x2i);
        twiddle<inverse, V>(x3r, x3i, w3r, w3i, x3r, x3i);
    }
    butterfly4Store<inverse, V>(x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i, oRe + j, oIm + j, quarterStride);
}

template <bool inverse, bool first, typename S>
inline void radix4Group(std::size_t n, std::size_t quarterStride, const S* w, const S* __restrict aRe,
                        const S* __restrict aIm, S* __restrict oRe, S* __restrict oIm)
{
    // All n butterflies of a group share one set of twiddles, so the lanes run along j. The
    // element loop takes what is left, or everything when n is below 4.
    std::size_t j = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<S, float>) {
        const Float4 w1r = _mm_set1_ps(w[0]), w1i = _mm_set1_ps(w[1]), w2r = _mm_set1_ps(w[2]), w2i = _mm_set1_ps(w[3]),
                     w3r = _mm_set1_ps(w[4]), w3i = _mm_set1_ps(w[5]);
        for (; j + 4 <= n; j += 4) {
            const Float4 x0r = load4(aRe + j), x0i = load4(aIm + j);
            Float4 x1r = load4(aRe + j + n), x1i = load4(aIm + j + n);
            Float4 x2r = load4(aRe + j + 2 * n), x2i = load4(aIm + j + 2 * n);
            Float4 x3r = load4(aRe + j + 3 * n), x3i = load4(aIm + j + 3 * n);
            if constexpr (!first) {
                twiddle<inverse>(x1r, x1i, w1r, w1i, x1r, x1i);
                twiddle<inverse>(x2r, x2i, w2r, w2i, x2r, x2i);
                twiddle<inverse>(x3r, x3i, w3r, w3i, x3r, x3i);
            }
            butterfly4Store<inverse, Float4>(x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i, oRe + j, oIm + j, quarterStride);
        }
    }
#endif
    for (; j < n; ++j)
        radix4At<inverse, first, S, S>(j, n, quarterStride, w[0], w[1], w[2], w[3], w[4], w[5], aRe, aIm, oRe, oIm);
}

#if defined(__SSE2__)
// The outermost pass (stride 1): each group reads four neighbours, so four
// groups are loaded as a 4 x 4 block and transposed; the twiddles come from a
// table laid out in the order this loop reads them.
template <bool inverse>
void radix4Outer(std::size_t quarter, const float* tw, const float* __restrict inRe, const float* __restrict inIm,
                 float* __restrict outRe, float* __restrict outIm)
{
    // There is no tail loop: quarter is a multiple of 4 because M is a power of two and at least
    // 16 when this pass is chosen.
    for (std::size_t i = 0; i < quarter; i += 4) {
        Float4 r0 = load4(inRe + 4 * i), r1 = load4(inRe + 4 * i + 4), r2 = load4(inRe + 4 * i + 8),
               r3 = load4(inRe + 4 * i + 12);
        Float4 m0 = load4(inIm + 4 * i), m1 = load4(inIm + 4 * i + 4), m2 = load4(inIm + 4 * i + 8),
               m3 = load4(inIm + 4 * i + 12);
        // After the transpose r0 holds the first input of four neighbouring groups, r1 the second,
        // and so on, with one group in each lane.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS(m0, m1, m2, m3);
        // Four groups use six vectors of twiddles, 24 floats, which matches the block layout of
        // outerTw for a width of 4.
        const float* w = tw + 6 * i;
        twiddle<inverse>(r1, m1, load4(w), load4(w + 4), r1, m1);
        twiddle<inverse>(r2, m2, load4(w + 8), load4(w + 12), r2, m2);
        twiddle<inverse>(r3, m3, load4(w + 16), load4(w + 20), r3, m3);
        // The four groups store side by side, since group i writes to i, i + quarter, i + 2 *
        // quarter and i + 3 * quarter.
        butterfly4Store<inverse, Float4>(r0, m0, r1, m1, r2, m2, r3, m3, outRe + i, outIm + i, quarter);
    }
}
#endif

#if defined(__SSE2__)
// Twelve values x[3m + p] (four m) to four values of each sub-sequence p.
inline void deinterleave3x4(const float* x, float* d0, float* d1, float* d2)
{
    // Inputs numbered 0 to 11 leave as 0 3 6 9, 1 4 7 10 and 2 5 8 11.
    const Float4 a = load4(x), b = load4(x + 4), c = load4(x + 8);
    const Float4 t0 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(0, 1, 0, 2)); // b2 . c1 .
    const Float4 t1 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(0, 2, 0, 3)); // b3 . c2 .
    const Float4 s1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 0, 1)); // a1 . b0 .
    const Float4 s2 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 1, 0, 2)); // a2 . b1 .
    store4(d0, _mm_shuffle_ps(a, t0, _MM_SHUFFLE(2, 0, 3, 0))); // a0 a3 b2 c1
    store4(d1, _mm_shuffle_ps(s1, t1, _MM_SHUFFLE(2, 0, 2, 0))); // a1 b0 b3 c2
    store4(d2, _mm_shuffle_ps(s2, c, _MM_SHUFFLE(3, 0, 2, 0))); // a2 b1 c0 c3
}
#endif

template <typename V, typename S>
inline void crossTwiddleAt(std::size_t i, S sign, const S* wRe, const S* wIm, S* re, S* im)
{
    // A sign of -1 conjugates the twiddle, so one table serves both directions.
    const V wr = loadAs<V>(wRe + i), wi = sign * loadAs<V>(wIm + i);
    const V xr = loadAs<V>(re + i), xi = loadAs<V>(im + i);
    storeAs(re + i, V(xr * wr - xi * wi));
    storeAs(im + i, V(xr * wi + xi * wr));
}

template <typename V, typename S>
inline void combine3At(std::size_t k, std::size_t m, S c, S* outRe, S* outIm)
{
    // A three-point DFT in place, so all inputs are loaded before the first store. The 0.5 comes
    // from cos(120 degrees) = -0.5, and c is sin(120 degrees), negated by the caller for the
    // inverse.
    const V x0r = loadAs<V>(outRe + k), x0i = loadAs<V>(outIm + k);
    const V x1r = loadAs<V>(outRe + k + m), x1i = loadAs<V>(outIm + k + m);
    const V x2r = loadAs<V>(outRe + k + 2 * m), x2i = loadAs<V>(outIm + k + 2 * m);
    const V sr = x1r + x2r, si = x1i + x2i;
    const V dr = x1r - x2r, di = x1i - x2i;
    const V mr = x0r - S(0.5) * sr, mi = x0i - S(0.5) * si;
    // -i * c * d
    const V rr = c * di, ri = -c * dr;
    storeAs(outRe + k, V(x0r + sr));
    storeAs(outIm + k, V(x0i + si));
    storeAs(outRe + k + m, V(mr + rr));
    storeAs(outIm + k + m, V(mi + ri));
    storeAs(outRe + k + 2 * m, V(mr - rr));
    storeAs(outIm + k + 2 * m, V(mi - ri));
}

template <typename V, typename S>
inline void combine5At(std::size_t k, std::size_t m, S sign, S c72, S c36, S s72, S s36, S* outRe, S* outIm)
{
    // A five-point DFT in place. Inputs 1 and 4, and 2 and 3, enter as sums and differences; the
    // sums give the part that outputs q and 5 - q share, the differences the part that they add or
    // subtract.
    const V x0r = loadAs<V>(outRe + k), x0i = loadAs<V>(outIm + k);
    const V x1r = loadAs<V>(outRe + k + m), x1i = loadAs<V>(outIm + k + m);
    const V x2r = loadAs<V>(outRe + k + 2 * m), x2i = loadAs<V>(outIm + k + 2 * m);
    const V x3r = loadAs<V>(outRe + k + 3 * m), x3i = loadAs<V>(outIm + k + 3 * m);
    const V x4r = loadAs<V>(outRe + k + 4 * m), x4i = loadAs<V>(outIm + k + 4 * m);
    const V s1r = x1r + x4r, s1i = x1i + x4i, d1r = x1r - x4r, d1i = x1i - x4i;
    const V s2r = x2r + x3r, s2i = x2i + x3i, d2r = x2r - x3r, d2i = x2i - x3i;
    // c36 is subtracted because cos(144 degrees) is -cos(36 degrees).
    const V a1r = x0r + c72 * s1r - c36 * s2r, a1i = x0i + c72 * s1i - c36 * s2i;
    const V a2r = x0r - c36 * s1r + c72 * s2r, a2i = x0i - c36 * s1i + c72 * s2i;
    // The second output swaps the two sines and flips one sign, because sin(144 degrees) equals
    // sin(36 degrees) and sin(288 degrees) equals -sin(72 degrees).
    const V b1r = s72 * d1r + s36 * d2r, b1i = s72 * d1i + s36 * d2i;
    const V b2r = s36 * d1r - s72 * d2r, b2i = s36 * d1i - s72 * d2i;
    // -i*B forward, +i*B inverse: (sign*B.im, -sign*B.re)
    const V r1r = sign * b1i, r1i = -sign * b1r;
    const V r2r = sign * b2i, r2i = -sign * b2r;
    storeAs(outRe + k, V(x0r + s1r + s2r));
    storeAs(outIm + k, V(x0i + s1i + s2i));
    storeAs(outRe + k + m, V(a1r + r1r));
    storeAs(outIm + k + m, V(a1i + r1i));
    storeAs(outRe + k + 4 * m, V(a1r - r1r));
    storeAs(outIm + k + 4 * m, V(a1i - r1i));
    storeAs(outRe + k + 2 * m, V(a2r + r2r));
    storeAs(outIm + k + 2 * m, V(a2i + r2i));
    storeAs(outRe + k + 3 * m, V(a2r - r2r));
    storeAs(outIm + k + 3 * m, V(a2i - r2i));
}

} // namespace

// One radix-4 level over `stride` interleaved transforms. Groups are read in blocks of four but
// written a quarter apart, which sorts the result along the way, so no bit-reversal step is
// needed. Input and output must be separate buffers.
template <typename Sample>
void BasicSpectralFft<Sample>::radix4Pass(std::size_t size, std::size_t stride, bool inverse, const Sample* inRe,
                                          const Sample* inIm, Sample* outRe, Sample* outIm) noexcept
{
    const std::size_t quarter = size / 4;
    const std::size_t n = stride;
    if constexpr (std::is_same_v<Sample, float>)
        if (wide
            && fft_detail::radix4PassWide(inverse, size, stride, M, passTw.data() + passOffsets[std::countr_zero(size)],
                                          outerWidth == 8 ? outerTw.data() : nullptr, inRe, inIm, outRe, outIm))
            return;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Sample, float>) {
        // With stride 1 each group has a single butterfly and radix4Group() would fall back to its
        // element loop. The outer pass vectorises across groups instead; its table is laid out for
        // the full size M alone.
        if (n == 1 && outerWidth == 4 && quarter * 4 == M) {
            if (inverse)
                radix4Outer<true>(quarter, outerTw.data(), inRe, inIm, outRe, outIm);
            else
                radix4Outer<false>(quarter, outerTw.data(), inRe, inIm, outRe, outIm);
            return;
        }
    }
#endif
    // Twiddles of group i: six values (w1, w2, w3) at passTw[passOffset + 6i].
    const Sample* tw = passTw.data() + passOffsets[std::countr_zero(size)];
    // Passing the direction as a type settles it once, outside the loops.
    auto groups = [&](auto inverseTag) {
        constexpr bool inv = decltype(inverseTag)::value;
        radix4Group<inv, true, Sample>(n, quarter * n, tw, inRe, inIm, outRe, outIm);
        // With size 16 and stride 1, group 1 reads places 4 to 7 and writes places 1, 5, 9 and 13.
        for (std::size_t i = 1; i < quarter; ++i)
            radix4Group<inv, false, Sample>(n, quarter * n, tw + 6 * i, inRe + 4 * i * n, inIm + 4 * i * n,
                                            outRe + i * n, outIm + i * n);
    };
    if (inverse)
        groups(std::true_type{});
    else
        groups(std::false_type{});
}

// Recursive power-of-two transform, where size * stride stays equal to M: for M = 64 the levels
// are size 64, 16 and 4 with strides 1, 4 and 16. Output and work buffers swap roles at each
// level, so the result ends in the output without a copy. The input must not overlap the output,
// which serves as scratch space on the way.
template <typename Sample>
void BasicSpectralFft<Sample>::kernel(std::size_t size, std::size_t stride, bool inverse, const Sample* inRe,
                                      const Sample* inIm, Sample* outRe, Sample* outIm, Sample* workRe,
                                      Sample* workIm) noexcept
{
    // Reached only when M is 1, since larger powers of two end at size 2 or 4.
    if (size == 1) {
        std::memcpy(outRe, inRe, stride * sizeof(Sample));
        std::memcpy(outIm, inIm, stride * sizeof(Sample));
        return;
    }
    // The last level when M is 2, 8, 32 and so on. A two-point transform has no twiddles and is
    // the same in both directions.
    if (size == 2) {
        std::size_t j = 0;
#if defined(__SSE2__)
        if constexpr (std::is_same_v<Sample, float>)
            for (; j + 4 <= stride; j += 4) {
                const Float4 ar = load4(inRe + j), ai = load4(inIm + j);
                const Float4 br = load4(inRe + j + stride), bi = load4(inIm + j + stride);
                store4(outRe + j, ar + br);
                store4(outIm + j, ai + bi);
                store4(outRe + j + stride, ar - br);
                store4(outIm + j + stride, ai - bi);
            }
#endif
        for (; j < stride; ++j) {
            const Sample ar = inRe[j], ai = inIm[j];
            const Sample br = inRe[j + stride], bi = inIm[j + stride];
            outRe[j] = ar + br;
            outIm[j] = ai + bi;
            outRe[j + stride] = ar - br;
            outIm[j + stride] = ai - bi;
        }
        return;
    }
    if (size == 4) {
        radix4Pass(4, stride, inverse, inRe, inIm, outRe, outIm);
        return;
    }
    // Peel one radix-4 level: the quarter-size transforms land in the work
    // pair (borrowing the output as their own work), then one pass combines.
    kernel(size / 4, stride * 4, inverse, inRe, inIm, workRe, workIm, outRe, outIm);
    // The inner call wrote to the work pair, so this pass reads from there and leaves the result
    // in the output.
    radix4Pass(size, stride, inverse, workRe, workIm, outRe, outIm);
}

// ---------------------------------------------------------------------------
// Plan steps

template <typename Sample>
void BasicSpectralFft<Sample>::runComplexStep(std::size_t step, bool inverse, const Sample* inRe, const Sample* inIm,
                                              Sample* outRe, Sample* outIm) noexcept
{
    // A step number past the end of the plan does nothing.
    if (step >= plan.size())
        return;
    const Step s = plan[step];
    switch (s.kind) {
    case StepKind::direct:
        kernel(M, 1, inverse, inRe, inIm, outRe, outIm, kernelWorkRe.data(), kernelWorkIm.data());
        return;
    // All three deinterleave cases produce one layout: sample P * m + p goes to place p * M + m.
    // With P = 3 and M = 4, sample 7 = 3 * 2 + 1 goes to place 6.
    case StepKind::deinterleave3: {
        std::size_t m = 0;
#if defined(__SSE2__)
        if constexpr (std::is_same_v<Sample, float>)
            for (; m + 4 <= M; m += 4)
                for (int part = 0; part < 2; ++part) {
                    const float* x = (part == 0 ? inRe : inIm) + 3 * m;
                    float* d = (part == 0 ? decimRe : decimIm).data() + m;
                    deinterleave3x4(x, d, d + M, d + 2 * M);
                }
#endif
        for (; m < M; ++m) {
            decimRe[m] = inRe[3 * m];
            decimIm[m] = inIm[3 * m];
            decimRe[M + m] = inRe[3 * m + 1];
            decimIm[M + m] = inIm[3 * m + 1];
            decimRe[2 * M + m] = inRe[3 * m + 2];
            decimIm[2 * M + m] = inIm[3 * m + 2];
        }
        return;
    }
    case StepKind::deinterleave5:
        for (std::size_t m = 0; m < M; ++m)
            for (std::size_t p = 0; p < 5; ++p) {
                decimRe[p * M + m] = inRe[5 * m + p];
                decimIm[p * M + m] = inIm[5 * m + p];
            }
        return;
    case StepKind::deinterleaveGeneric:
        for (std::size_t m = 0; m < M; ++m)
            for (std::size_t p = 0; p < P; ++p) {
                decimRe[p * M + m] = inRe[P * m + p];
                decimIm[p * M + m] = inIm[P * m + p];
            }
        return;
    case StepKind::kernel: {
        // The argument p * M locates both the sub-sequence and its output. The kernel steps share
        // one work pair, so they cannot run at the same time.
        const std::size_t offset = static_cast<std::size_t>(s.argument);
        kernel(M, 1, inverse, decimRe.data() + offset, decimIm.data() + offset, outRe + offset, outIm + offset,
               kernelWorkRe.data(), kernelWorkIm.data());
        return;
    }
    case StepKind::crossTwiddle: {
        const Sample sign = inverse ? Sample(-1) : Sample(1);
        const std::size_t count = (P - 1) * M;
        // Skips the first M outputs, whose twiddles are all 1.
        Sample* re = outRe + M;
        Sample* im = outIm + M;
        // i counts the values already done, so each narrower loop goes on where the wider one
        // stopped.
        std::size_t i = 0;
        if constexpr (std::is_same_v<Sample, float>)
            if (wide)
                i = fft_detail::crossTwiddleWide(inverse, count, crossTwRe.data(), crossTwIm.data(), re, im);
#if defined(__SSE2__)
        if constexpr (std::is_same_v<Sample, float>)
            for (; i + 4 <= count; i += 4)
                crossTwiddleAt<Float4>(i, sign, crossTwRe.data(), crossTwIm.data(), re, im);
#endif
        for (; i < count; ++i)
            crossTwiddleAt<Sample>(i, sign, crossTwRe.data(), crossTwIm.data(), re, im);
        return;
    }
    case StepKind::combine3: {
        // The sign carried by c is the only difference between the forward and the inverse
        // combination.
        const Sample c = static_cast<Sample>(std::sqrt(0.75)) * (inverse ? Sample(-1) : Sample(1));
        std::size_t k = 0;
        if constexpr (std::is_same_v<Sample, float>)
            if (wide)
                k = fft_detail::combine3Wide(M, c, outRe, outIm);
#if defined(__SSE2__)
        if constexpr (std::is_same_v<Sample, float>)
            for (; k + 4 <= M; k += 4)
                combine3At<Float4>(k, M, c, outRe, outIm);
#endif
        for (; k < M; ++k)
            combine3At<Sample>(k, M, c, outRe, outIm);
        return;
    }
    case StepKind::combine5: {
        // Cosines and sines of 72 and 36 degrees. All four are positive; combine5At() supplies the
        // signs.
        Sample c72, c36, s72, s36;
        if constexpr (std::is_same_v<Sample, float>) {
            c72 = 0.309017f;
            c36 = 0.809017f;
            s72 = 0.95105654f;
            s36 = 0.58778524f;
        } else {
            c72 = std::cos(twoPi / 5);
            c36 = std::cos(twoPi / 10);
            s72 = std::sin(twoPi / 5);
            s36 = std::sin(twoPi / 10);
        }
        const Sample sign = inverse ? Sample(-1) : Sample(1);
        std::size_t k = 0;
        if constexpr (std::is_same_v<Sample, float>)
            if (wide)
                k = fft_detail::combine5Wide(M, sign, outRe, outIm);
#if defined(__SSE2__)
        if constexpr (std::is_same_v<Sample, float>)
            for (; k + 4 <= M; k += 4)
                combine5At<Float4>(k, M, sign, c72, c36, s72, s36, outRe, outIm);
#endif
        for (; k < M; ++k)
            combine5At<Sample>(k, M, sign, c72, c36, s72, s36, outRe, outIm);
        return;
    }
    case StepKind::combineGeneric: {
        const Sample sign = inverse ? Sample(-1) : Sample(1);
        Sample* xr = scratch.data();
        Sample* xi = scratch.data() + P;
        for (std::size_t k = 0; k < M; ++k) {
            Sample sumR = 0, sumI = 0;
            for (std::size_t p = 0; p < P; ++p) {
                // The column is copied first because its outputs go back to the same P places.
                xr[p] = outRe[k + M * p];
                xi[p] = outIm[k + M * p];
                sumR += xr[p];
                sumI += xi[p];
            }
            // Output 0 is the plain sum, since all its roots are 1.
            outRe[k] = sumR;
            outIm[k] = sumI;
            for (std::size_t q = 1; q < P; ++q) {
                Sample accR = xr[0], accI = xi[0];
                std::size_t index = 0;
                for (std::size_t p = 1; p < P; ++p) {
                    // Tracks q * p modulo P without a multiplication. One subtraction is enough
                    // because index and q are both below P: for P = 7 and q = 3 the sequence is 3,
                    // 6, 2, 5, 1, 4.
                    index += q;
                    if (index >= P)
                        index -= P;
                    const Sample wr = rootRe[index], wi = sign * rootIm[index];
                    accR += xr[p] * wr - xi[p] * wi;
                    accI += xr[p] * wi + xi[p] * wr;
                }
                outRe[k + M * q] = accR;
                outIm[k + M * q] = accI;
            }
        }
        return;
    }
    }
}

// Call with steps from 0 upwards and the same buffers each time. With an odd factor, the first
// step reads the input, and the last two rework the output in place.
template <typename Sample>
void BasicSpectralFft<Sample>::forwardComplexStep(std::size_t step, const Sample* inRe, const Sample* inIm,
                                                  Sample* outRe, Sample* outIm) noexcept
{
    runComplexStep(step, false, inRe, inIm, outRe, outIm);
}

// The result is not scaled: a forward transform followed by an inverse one returns the input times
// L.
template <typename Sample>
void BasicSpectralFft<Sample>::inverseComplexStep(std::size_t step, const Sample* inRe, const Sample* inIm,
                                                  Sample* outRe, Sample* outIm) noexcept
{
    runComplexStep(step, true, inRe, inIm, outRe, outIm);
}

// ---------------------------------------------------------------------------
// Real transforms

namespace {

#if defined(__SSE2__)
// Lanes 0 1 2 3 become 3 2 1 0, so a block loaded in rising order can be paired with mirrored
// bins.
inline Float4 reversed(Float4 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

// Four interleaved (re, im) pairs from p, split.
inline void loadPairs(const float* p, Float4& re, Float4& im)
{
    const Float4 a = load4(p), b = load4(p + 4);
    re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

// Undoes loadPairs(): the first four floats are re0 im0 re1 im1, the next four re2 im2 re3 im3.
inline void storePairs(float* p, Float4 re, Float4 im)
{
    store4(p, _mm_unpacklo_ps(re, im));
    store4(p + 4, _mm_unpackhi_ps(re, im));
}
#endif

} // namespace

// The loops below run four lanes at a time in single precision where SSE2
// exists, with the same operations in the same order as the element loops
// that finish them, so every path gives the same values.
template <typename Sample>
void BasicSpectralFft<Sample>::realPreForward(const Sample* time) noexcept
{
    // Packs 2L real samples into L complex values, even samples as real parts and odd ones as
    // imaginary parts. For half-bin spectra each value is also turned by its pre-twiddle.
    const bool halfBin = realKind == RealKind::halfBin;
    std::size_t n = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Sample, float>)
        for (; n + 4 <= L; n += 4) {
            Float4 zr, zi;
            loadPairs(time + 2 * n, zr, zi);
            if (halfBin) {
                const Float4 pr = load4(preRe.data() + n), pi = load4(preIm.data() + n);
                store4(realInRe.data() + n, zr * pr - zi * pi);
                store4(realInIm.data() + n, zr * pi + zi * pr);
            } else {
                store4(realInRe.data() + n, zr);
                store4(realInIm.data() + n, zi);
            }
        }
#endif
    for (; n < L; ++n) {
        const Sample zr = time[2 * n], zi = time[2 * n + 1];
        if (halfBin) {
            realInRe[n] = zr * preRe[n] - zi * preIm[n];
            realInIm[n] = zr * preIm[n] + zi * preRe[n];
        } else {
            realInRe[n] = zr;
            realInIm[n] = zi;
        }
    }
}

template <typename Sample>
void BasicSpectralFft<Sample>::realPostForward(Sample* spectrum) noexcept
{
    const Sample* zr = realOutRe.data();
    const Sample* zi = realOutIm.data();
    // X[k] = A + B and X[m] = conj(A - B), A and B from Z[k] and conj(Z[m]).
    auto pair = [&](std::size_t k, std::size_t m) {
        // A is the contribution of the even samples; h, once turned by the post-twiddle, becomes
        // B, that of the odd samples.
        const Sample ar = Sample(0.5) * (zr[k] + zr[m]), ai = Sample(0.5) * (zi[k] - zi[m]);
        const Sample hr = Sample(0.5) * (zr[k] - zr[m]), hi = Sample(0.5) * (zi[k] + zi[m]);
        const Sample br = postRe[k] * hr - postIm[k] * hi, bi = postRe[k] * hi + postIm[k] * hr;
        // Bin m is written before bin k. Where the two are the same bin the second write stays,
        // and both values agree up to rounding.
        spectrum[2 * m] = ar - br;
        spectrum[2 * m + 1] = -(ai - bi);
        spectrum[2 * k] = ar + br;
        spectrum[2 * k + 1] = ai + bi;
    };
    if (L == 0)
        return;
    // Pairs (k, L - 1 - k) for the half-bin bins, (k, L - k) from k = 1 for the packed ones.
    const bool halfBin = realKind == RealKind::halfBin;
    // With L = 8 the half-bin pairs are (0, 7), (1, 6), (2, 5) and (3, 4), while the packed ones
    // are (1, 7), (2, 6), (3, 5) and (4, 4).
    const std::size_t mirror = halfBin ? L - 1 : L;
    std::size_t k = 0;
    if (!halfBin) {
        // Bin 0 is the sum of all samples and bin L the even ones minus the odd ones. Both are
        // real, so they share the first pair; the general formula would need a value at index L,
        // past the end.
        spectrum[0] = zr[0] + zi[0];
        spectrum[1] = zr[0] - zi[0];
        k = 1;
    }
#if defined(__SSE2__)
    // Four pairs at once while the k block and the mirrored block stay apart.
    if constexpr (std::is_same_v<Sample, float>) {
        const Float4 half = _mm_set1_ps(0.5f);
        for (; 2 * k + 7 < mirror; k += 4) {
            // m is the lowest index of the mirrored block: with mirror = 15 and k = 0, bins 0 to 3
            // pair with bins 15 down to 12, so the load starts at 12.
            const std::size_t m = mirror - k - 3;
            const Float4 zkr = load4(zr + k), zki = load4(zi + k);
            const Float4 zmr = reversed(load4(zr + m)), zmi = reversed(load4(zi + m));
            const Float4 ar = half * (zkr + zmr), ai = half * (zki - zmi);
            const Float4 hr = half * (zkr - zmr), hi = half * (zki + zmi);
            const Float4 pr = load4(postRe.data() + k), pi = load4(postIm.data() + k);
            const Float4 br = pr * hr - pi * hi, bi = pr * hi + pi * hr;
            storePairs(spectrum + 2 * m, reversed(ar - br), reversed(_mm_setzero_ps() - (ai - bi)));
            storePairs(spectrum + 2 * k, ar + br, ai + bi);
        }
    }
#endif
    // Goes up to and including the middle. An even mirror leaves one bin that pairs with itself,
    // and an odd one stops just before the middle, so no pair is done twice.
    for (; 2 * k <= mirror; ++k)
        pair(k, mirror - k);
}

template <typename Sample>
void BasicSpectralFft<Sample>::realPreInverse(const Sample* spectrum) noexcept
{
    // Undoes realPostForward() without halving: X[k] + conj(X[m]) is 2A, so the values handed to
    // the complex inverse are twice the originals. With the factor L from that transform, a
    // forward and an inverse real transform return the input times 2L.
    auto pair = [&](std::size_t k, std::size_t m) {
        const Sample xkr = spectrum[2 * k], xki = spectrum[2 * k + 1];
        const Sample xmr = spectrum[2 * m], xmi = spectrum[2 * m + 1];
        const Sample ar = xkr + xmr, ai = xki - xmi;
        const Sample dr = xkr - xmr, di = xki + xmi;
        // B' = conj(t[k]) * (X[k] - conj(X[m]))
        const Sample br = postRe[k] * dr + postIm[k] * di, bi = postRe[k] * di - postIm[k] * dr;
        realInRe[m] = ar - br;
        realInIm[m] = -(ai - bi);
        realInRe[k] = ar + br;
        realInIm[k] = ai + bi;
    };
    if (L == 0)
        return;
    const bool halfBin = realKind == RealKind::halfBin;
    const std::size_t mirror = halfBin ? L - 1 : L;
    std::size_t k = 0;
    if (!halfBin) {
        // The first pair holds re + im and re - im of Z[0], so its sum and difference give twice
        // each part, the same doubling as in the other bins.
        realInRe[0] = spectrum[0] + spectrum[1];
        realInIm[0] = spectrum[0] - spectrum[1];
        k = 1;
    }
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Sample, float>) {
        for (; 2 * k + 7 < mirror; k += 4) {
            const std::size_t m = mirror - k - 3;
            Float4 xkr, xki, xmr, xmi;
            loadPairs(spectrum + 2 * k, xkr, xki);
            loadPairs(spectrum + 2 * m, xmr, xmi);
            xmr = reversed(xmr);
            xmi = reversed(xmi);
            const Float4 ar = xkr + xmr, ai = xki - xmi;
            const Float4 dr = xkr - xmr, di = xki + xmi;
            const Float4 pr = load4(postRe.data() + k), pi = load4(postIm.data() + k);
            const Float4 br = pr * dr + pi * di, bi = pr * di - pi * dr;
            store4(realInRe.data() + m, reversed(ar - br));
            store4(realInIm.data() + m, reversed(_mm_setzero_ps() - (ai - bi)));
            store4(realInRe.data() + k, ar + br);
            store4(realInIm.data() + k, ai + bi);
        }
    }
#endif
    for (; 2 * k <= mirror; ++k)
        pair(k, mirror - k);
}

template <typename Sample>
void BasicSpectralFft<Sample>::realPostInverse(Sample* time) noexcept
{
    // Turns each value back by the conjugate pre-twiddle for half-bin spectra, then unpacks real
    // parts to even samples and imaginary parts to odd ones.
    const bool halfBin = realKind == RealKind::halfBin;
    std::size_t n = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Sample, float>)
        for (; n + 4 <= L; n += 4) {
            const Float4 zr = load4(realOutRe.data() + n), zi = load4(realOutIm.data() + n);
            if (halfBin) {
                const Float4 pr = load4(preRe.data() + n), pi = load4(preIm.data() + n);
                storePairs(time + 2 * n, zr * pr + zi * pi, zi * pr - zr * pi);
            } else {
                storePairs(time + 2 * n, zr, zi);
            }
        }
#endif
    for (; n < L; ++n) {
        const Sample zr = realOutRe[n], zi = realOutIm[n];
        if (halfBin) {
            time[2 * n] = zr * preRe[n] + zi * preIm[n];
            time[2 * n + 1] = zi * preRe[n] - zr * preIm[n];
        } else {
            time[2 * n] = zr;
            time[2 * n + 1] = zi;
        }
    }
}

// Step 0 packs the samples, steps 1 to plan.size() run the complex plan, and one more builds the
// spectrum; higher numbers do nothing. `time` is read only in step 0 and `spectrum` is written
// only in the last step, so both may be the same buffer.
template <typename Sample>
void BasicSpectralFft<Sample>::forwardHalfBinStep(std::size_t step, const Sample* time, Sample* spectrum) noexcept
{
    const std::size_t s = plan.size();
    if (step == 0)
        realPreForward(time);
    else if (step <= s)
        runComplexStep(step - 1, false, realInRe.data(), realInIm.data(), realOutRe.data(), realOutIm.data());
    else if (step == s + 1)
        realPostForward(spectrum);
}

// Uses the same numbering as the forward steps. The samples are complete only after step
// plan.size() + 1; until then `time` is unchanged.
template <typename Sample>
void BasicSpectralFft<Sample>::inverseHalfBinStep(std::size_t step, const Sample* spectrum, Sample* time) noexcept
{
    const std::size_t s = plan.size();
    if (step == 0)
        realPreInverse(spectrum);
    else if (step <= s)
        runComplexStep(step - 1, true, realInRe.data(), realInIm.data(), realOutRe.data(), realOutIm.data());
    else if (step == s + 1)
        realPostInverse(time);
}

// The packed steps share the step machinery; the prepared kind picks the
// pre- and post-processing.
template <typename Sample>
void BasicSpectralFft<Sample>::forwardPackedStep(std::size_t step, const Sample* time, Sample* spectrum) noexcept
{
    forwardHalfBinStep(step, time, spectrum);
}

template <typename Sample>
void BasicSpectralFft<Sample>::inversePackedStep(std::size_t step, const Sample* spectrum, Sample* time) noexcept
{
    inverseHalfBinStep(step, spectrum, time);
}

// Runs the whole plan in one call. When L is a power of two the kernel uses the output as scratch
// while it still reads the input, so the two must not overlap.
template <typename Sample>
void BasicSpectralFft<Sample>::forwardComplex(const Sample* inRe, const Sample* inIm, Sample* outRe,
                                              Sample* outIm) noexcept
{
    for (std::size_t s = 0; s < plan.size(); ++s)
        runComplexStep(s, false, inRe, inIm, outRe, outIm);
}

template <typename Sample>
void BasicSpectralFft<Sample>::inverseComplex(const Sample* inRe, const Sample* inIm, Sample* outRe,
                                              Sample* outIm) noexcept
{
    for (std::size_t s = 0; s < plan.size(); ++s)
        runComplexStep(s, true, inRe, inIm, outRe, outIm);
}

template <typename Sample>
void BasicSpectralFft<Sample>::forwardHalfBin(const Sample* time, Sample* spectrum) noexcept
{
    // The two extra steps are the packing before the complex plan and the unpacking after it.
    for (std::size_t s = 0; s < plan.size() + 2; ++s)
        forwardHalfBinStep(s, time, spectrum);
}

template <typename Sample>
void BasicSpectralFft<Sample>::inverseHalfBin(const Sample* spectrum, Sample* time) noexcept
{
    for (std::size_t s = 0; s < plan.size() + 2; ++s)
        inverseHalfBinStep(s, spectrum, time);
}

// The last prepare call decides which spectrum comes out: packed bins after preparePackedReal(),
// half-bin ones after prepareHalfBinReal().
template <typename Sample>
void BasicSpectralFft<Sample>::forwardReal(const Sample* time, Sample* spectrum) noexcept
{
    forwardHalfBin(time, spectrum);
}

template <typename Sample>
void BasicSpectralFft<Sample>::inverseReal(const Sample* spectrum, Sample* time) noexcept
{
    inverseHalfBin(spectrum, time);
}

// The member templates are defined in this source file, so these two lines are what make them
// available to other files. A further sample type would need its own line here.
template class BasicSpectralFft<float>;
template class BasicSpectralFft<double>;

} // namespace velmora
