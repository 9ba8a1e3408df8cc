// The AVX2/FMA radix-4 passes of the single-precision FFT. Only this file is
// compiled for AVX2 (by the pragmas below, after every header), and everything
// in it has internal linkage or raw-pointer entry points, so no AVX2 code
// leaks into shared inline functions. fft.cpp calls it only when the processor
// has the instructions.

#include "audio_processing/time_stretch/fft_simd.h"

#include <atomic>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELMORA_FFT_WIDE 1
#endif

namespace velmora::fft_detail {

namespace {
// Written by allowWideKernels and read by wideKernelsEnabled, possibly on different threads, so
// the flag is atomic.
std::atomic<bool> wideAllowed{true};
}

void allowWideKernels(bool allowed) noexcept
{
    // A change is seen at the next wideKernelsEnabled call; code that has already stored an
    // earlier answer keeps it.
    wideAllowed.store(allowed, std::memory_order_release);
}

#if !defined(VELMORA_FFT_WIDE)

bool wideKernelsEnabled() noexcept
{
    return false;
}

bool radix4PassWide(bool, std::size_t, std::size_t, std::size_t, const float*, const float*, const float*, const float*,
                    float*, float*) noexcept
{
    // False means no output was written, so the caller must run the whole pass itself.
    return false;
}

std::size_t crossTwiddleWide(bool, std::size_t, const float*, const float*, float*, float*) noexcept
{
    // Zero elements done: the caller's own loop starts at index 0 and covers the full count.
    return 0;
}

std::size_t combine3Wide(std::size_t, float, float*, float*) noexcept
{
    return 0;
}

std::size_t combine5Wide(std::size_t, float, float*, float*) noexcept
{
    return 0;
}

#else

bool wideKernelsEnabled() noexcept
{
    // The processor query runs once, at the first call, and its result is kept. The test switch is
    // deliberately outside the static, so it is read afresh on each call and can be flipped back
    // and forth.
    static const bool supported = [] {
        __builtin_cpu_init(); // safe even if a static initialiser asks first
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return supported && wideAllowed.load(std::memory_order_acquire);
}

// gcc takes the target pragma; clang ignores it and takes the attribute form,
// which reaches every function defined below it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace {

using Float8 = __m256;

inline Float8 load8(const float* p)
{
    // Unaligned access, because offsets such as j + n or 4 * i need not fall on 32-byte boundaries
    // of the caller's arrays.
    return _mm256_loadu_ps(p);
}

inline void store8(float* p, Float8 v)
{
    _mm256_storeu_ps(p, v);
}

// Product of b with w, or with conj(w) for the inverse.
template <bool inverse>
inline void twiddle(Float8& xr, Float8& xi, Float8 wr, Float8 wi)
{
    // Both results need both original parts, so they are copied before xr and xi are overwritten.
    // With b = 1 + 2i and w = -i, the forward branch gives 2 - i and the inverse branch, using
    // conj(w) = i, gives -2 + i.
    const Float8 br = xr, bi = xi;
    if constexpr (inverse) {
        xr = _mm256_fmadd_ps(br, wr, bi * wi);
        xi = _mm256_fmsub_ps(bi, wr, br * wi);
    } else {
        xr = _mm256_fmsub_ps(br, wr, bi * wi);
        xi = _mm256_fmadd_ps(br, wi, bi * wr);
    }
}

// Four-point transform of eight independent lanes, with the results stored step apart. t3 is x1 -
// x3 turned by -i forward and by +i inverse, which is just a swap of parts and a sign. Inputs 1,
// 2, 3, 4 forward give t0 = 4, t1 = -2, t2 = 6, t3 = 2i, and so 10, -2 + 2i, -2, -2 - 2i. Nothing
// is scaled.
template <bool inverse>
inline void butterfly4Store(Float8 x0r, Float8 x0i, Float8 x1r, Float8 x1i, Float8 x2r, Float8 x2i, Float8 x3r,
                            Float8 x3i, float* oRe, float* oIm, std::size_t step)
{
    const Float8 t0r = x0r + x2r, t0i = x0i + x2i;
    const Float8 t1r = x0r - x2r, t1i = x0i - x2i;
    const Float8 t2r = x1r + x3r, t2i = x1i + x3i;
    Float8 t3r, t3i;
    if constexpr (inverse) {
        t3r = x3i - x1i;
        t3i = x1r - x3r;
    } else {
        t3r = x1i - x3i;
        t3i = x3r - x1r;
    }
    store8(oRe, t0r + t2r);
    store8(oIm, t0i + t2i);
    store8(oRe + step, t1r + t3r);
    store8(oIm + step, t1i + t3i);
    store8(oRe + 2 * step, t0r - t2r);
    store8(oIm + 2 * step, t0i - t2i);
    store8(oRe + 3 * step, t1r - t3r);
    store8(oIm + 3 * step, t1i - t3i);
}

// Stride of at least 8: the lanes run along j, the twiddles are per group.
template <bool inverse>
void passAlongStride(std::size_t quarter, std::size_t n, const float* tw, const float* inRe, const float* inIm,
                     float* outRe, float* outIm)
{
    // Group i reads four adjacent runs of n values but writes them quarter runs apart, which is
    // what sorts the output as the passes proceed. With quarter = 4 and n = 8, group 1 reads from
    // 32, 40, 48 and 56 and writes to 8, 40, 72 and 104. Group 0 has by then written to 32, so
    // input and output must be separate arrays.
    const std::size_t step = quarter * n;
    for (std::size_t i = 0; i < quarter; ++i) {
        const float* aRe = inRe + 4 * i * n;
        const float* aIm = inIm + 4 * i * n;
        float* oRe = outRe + i * n;
        float* oIm = outIm + i * n;
        const float* w = tw + 6 * i;
        const Float8 w1r = _mm256_set1_ps(w[0]), w1i = _mm256_set1_ps(w[1]), w2r = _mm256_set1_ps(w[2]),
                     w2i = _mm256_set1_ps(w[3]), w3r = _mm256_set1_ps(w[4]), w3i = _mm256_set1_ps(w[5]);
        // There is no tail loop: pass() only sends strides that are multiples of 8 here.
        for (std::size_t j = 0; j < n; j += 8) {
            const Float8 x0r = load8(aRe + j), x0i = load8(aIm + j);
            Float8 x1r = load8(aRe + j + n), x1i = load8(aIm + j + n);
            Float8 x2r = load8(aRe + j + 2 * n), x2i = load8(aIm + j + 2 * n);
            Float8 x3r = load8(aRe + j + 3 * n), x3i = load8(aIm + j + 3 * n);
            // Group 0 has twiddles equal to 1, so its multiplications are skipped.
            if (i != 0) {
                twiddle<inverse>(x1r, x1i, w1r, w1i);
                twiddle<inverse>(x2r, x2i, w2r, w2i);
                twiddle<inverse>(x3r, x3i, w3r, w3i);
            }
            butterfly4Store<inverse>(x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i, oRe + j, oIm + j, step);
        }
    }
}

// Neighbour q of groups i and i + 1 at stride 4 (p at group i).
inline Float8 pairOf(const float* p, std::size_t offset)
{
    // A group at stride 4 spans 4 x 4 = 16 floats, hence the 16 between the two halves. The first
    // argument of the intrinsic fills the high half, the second the low half.
    return _mm256_loadu2_m128(p + 16 + offset, p + offset);
}

// Twiddle value k of group i in the low half, of group i + 1 in the high half.
inline Float8 splitPair(const float* w, int k)
{
    return _mm256_set_m128(_mm_set1_ps(w[6 + k]), _mm_set1_ps(w[k]));
}

// Stride 4: groups i and i + 1 share one register (four lanes each), and
// their outputs are neighbours.
template <bool inverse>
void passStrideFour(std::size_t quarter, const float* tw, const float* inRe, const float* inIm, float* outRe,
                    float* outIm)
{
    const std::size_t step = quarter * 4;
    // Groups are taken in pairs, so quarter must be even or the last step would read beyond the
    // input; pass() checks this. Group 0 shares its registers with group 1, so it goes through the
    // twiddle like the rest.
    for (std::size_t i = 0; i < quarter; i += 2) {
        const float* aRe = inRe + 16 * i;
        const float* aIm = inIm + 16 * i;
        const float* w = tw + 6 * i;
        const Float8 x0r = pairOf(aRe, 0), x0i = pairOf(aIm, 0);
        Float8 x1r = pairOf(aRe, 4), x1i = pairOf(aIm, 4);
        Float8 x2r = pairOf(aRe, 8), x2i = pairOf(aIm, 8);
        Float8 x3r = pairOf(aRe, 12), x3i = pairOf(aIm, 12);
        twiddle<inverse>(x1r, x1i, splitPair(w, 0), splitPair(w, 1));
        twiddle<inverse>(x2r, x2i, splitPair(w, 2), splitPair(w, 3));
        twiddle<inverse>(x3r, x3i, splitPair(w, 4), splitPair(w, 5));
        butterfly4Store<inverse>(x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i, outRe + 4 * i, outIm + 4 * i, step);
    }
}

// Four rows of eight lanes, read as eight groups of four neighbours, turned
// into one register per neighbour with the groups in order.
inline void transposeGroups(const float* p, Float8& x0, Float8& x1, Float8& x2, Float8& x3)
{
    // Each register holds two whole groups: v0 has groups 0 and 1, v1 has 2 and 3, v2 has 4 and 5,
    // v3 has 6 and 7.
    const Float8 v0 = load8(p), v1 = load8(p + 8), v2 = load8(p + 16), v3 = load8(p + 24);
    // Groups (0,4), (1,5), (2,6), (3,7) in the two halves.
    const Float8 a0 = _mm256_permute2f128_ps(v0, v2, 0x20), a1 = _mm256_permute2f128_ps(v0, v2, 0x31);
    const Float8 a2 = _mm256_permute2f128_ps(v1, v3, 0x20), a3 = _mm256_permute2f128_ps(v1, v3, 0x31);
    // Unpack and shuffle work inside each 128-bit half, which is why the halves were paired four
    // groups apart first. The low half now finishes groups 0 to 3 and the high half groups 4 to 7.
    // For input values 0 to 31, x0 becomes 0, 4, 8, ... 28 and x1 becomes 1, 5, 9, ... 29.
    const Float8 t0 = _mm256_unpacklo_ps(a0, a1), t1 = _mm256_unpackhi_ps(a0, a1);
    const Float8 t2 = _mm256_unpacklo_ps(a2, a3), t3 = _mm256_unpackhi_ps(a2, a3);
    x0 = _mm256_shuffle_ps(t0, t2, 0x44);
    x1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    x2 = _mm256_shuffle_ps(t1, t3, 0x44);
    x3 = _mm256_shuffle_ps(t1, t3, 0xEE);
}

// Stride 1 (the outermost pass): eight groups at a time, transposed, with
// the twiddles laid out eight lanes per value.
template <bool inverse>
void passOuter(std::size_t quarter, const float* tw, const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    // Each round consumes 32 inputs and writes eight neighbours at four places quarter apart, so
    // quarter must be a multiple of 8.
    for (std::size_t i = 0; i < quarter; i += 8) {
        Float8 r0, r1, r2, r3, m0, m1, m2, m3;
        transposeGroups(inRe + 4 * i, r0, r1, r2, r3);
        transposeGroups(inIm + 4 * i, m0, m1, m2, m3);
        // Eight groups with six values each take 48 floats, so the offset 6 * i still lands on the
        // right block: i = 8 starts at 48. Within a block the order is w1, w2, w3, real lanes
        // before imaginary lanes.
        const float* w = tw + 6 * i;
        twiddle<inverse>(r1, m1, load8(w), load8(w + 8));
        twiddle<inverse>(r2, m2, load8(w + 16), load8(w + 24));
        twiddle<inverse>(r3, m3, load8(w + 32), load8(w + 40));
        butterfly4Store<inverse>(r0, m0, r1, m1, r2, m2, r3, m3, outRe + i, outIm + i, quarter);
    }
}

// Picks the loop whose lane layout fits the shape, and refuses before anything is written. Size 64
// at stride 4 has quarter = 16 and goes to passStrideFour; size 4 at stride 4 has quarter = 1 and
// is refused, as is stride 2 at any size. passTw must point at the first group of this pass, since
// the loops index it from group 0.
template <bool inverse>
bool pass(std::size_t size, std::size_t stride, std::size_t powerOfTwo, const float* passTw, const float* outerTw,
          const float* inRe, const float* inIm, float* outRe, float* outIm)
{
    const std::size_t quarter = size / 4;
    if (stride >= 8 && stride % 8 == 0)
        passAlongStride<inverse>(quarter, stride, passTw, inRe, inIm, outRe, outIm);
    else if (stride == 4 && quarter % 2 == 0)
        passStrideFour<inverse>(quarter, passTw, inRe, inIm, outRe, outIm);
    else if (stride == 1 && size == powerOfTwo && quarter % 8 == 0 && outerTw != nullptr)
        passOuter<inverse>(quarter, outerTw, inRe, inIm, outRe, outIm);
    else
        return false;
    return true;
}

} // namespace

bool radix4PassWide(bool inverse, std::size_t size, std::size_t stride, std::size_t powerOfTwo, const float* passTw,
                    const float* outerTw, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    // The run-time direction becomes a template argument here, so the inner loops carry no branch
    // on it.
    return inverse ? pass<true>(size, stride, powerOfTwo, passTw, outerTw, inRe, inIm, outRe, outIm)
                   : pass<false>(size, stride, powerOfTwo, passTw, outerTw, inRe, inIm, outRe, outIm);
}

std::size_t crossTwiddleWide(bool inverse, std::size_t count, const float* wRe, const float* wIm, float* re,
                             float* im) noexcept
{
    std::size_t i = 0;
    // Works in place on whole blocks of eight. A count of 20 stops at 16 and leaves elements 16 to
    // 19 to the caller; a count below 8 returns 0.
    for (; i + 8 <= count; i += 8) {
        Float8 xr = load8(re + i), xi = load8(im + i);
        if (inverse)
            twiddle<true>(xr, xi, load8(wRe + i), load8(wIm + i));
        else
            twiddle<false>(xr, xi, load8(wRe + i), load8(wIm + i));
        store8(re + i, xr);
        store8(im + i, xi);
    }
    return i;
}

// Three-point transforms across three blocks of m values, in place: each round loads all its
// inputs before the first store. Blocks 1 and 2 share the middle term x0 - s/2 and differ only in
// the sign of the turned difference, so negating c swaps them, which is the inverse. Inputs 1, 2,
// 3 with c = 0.866 give 6, -1.5 + 0.866i and -1.5 - 0.866i.
std::size_t combine3Wide(std::size_t m, float c, float* outRe, float* outIm) noexcept
{
    const Float8 half = _mm256_set1_ps(0.5f), cc = _mm256_set1_ps(c);
    std::size_t k = 0;
    for (; k + 8 <= m; k += 8) {
        const Float8 x0r = load8(outRe + k), x0i = load8(outIm + k);
        const Float8 x1r = load8(outRe + k + m), x1i = load8(outIm + k + m);
        const Float8 x2r = load8(outRe + k + 2 * m), x2i = load8(outIm + k + 2 * m);
        const Float8 sr = x1r + x2r, si = x1i + x2i;
        const Float8 dr = x1r - x2r, di = x1i - x2i;
        const Float8 mr = x0r - half * sr, mi = x0i - half * si;
        const Float8 rr = cc * di, ri = _mm256_setzero_ps() - cc * dr;
        store8(outRe + k, x0r + sr);
        store8(outIm + k, x0i + si);
        store8(outRe + k + m, mr + rr);
        store8(outIm + k + m, mi + ri);
        store8(outRe + k + 2 * m, mr - rr);
        store8(outIm + k + 2 * m, mi - ri);
    }
    return k;
}

std::size_t combine5Wide(std::size_t m, float sign, float* outRe, float* outIm) noexcept
{
    // Cosines and sines of 72 and 36 degrees. The 144-degree terms reuse them, as cos 144 = -cos
    // 36 and sin 144 = sin 36, so the minus signs in a1 and a2 belong to the formula.
    const Float8 c72 = _mm256_set1_ps(0.309017f), c36 = _mm256_set1_ps(0.809017f);
    const Float8 s72 = _mm256_set1_ps(0.95105654f), s36 = _mm256_set1_ps(0.58778524f);
    const Float8 sg = _mm256_set1_ps(sign);
    std::size_t k = 0;
    for (; k + 8 <= m; k += 8) {
        const Float8 x0r = load8(outRe + k), x0i = load8(outIm + k);
        const Float8 x1r = load8(outRe + k + m), x1i = load8(outIm + k + m);
        const Float8 x2r = load8(outRe + k + 2 * m), x2i = load8(outIm + k + 2 * m);
        const Float8 x3r = load8(outRe + k + 3 * m), x3i = load8(outIm + k + 3 * m);
        const Float8 x4r = load8(outRe + k + 4 * m), x4i = load8(outIm + k + 4 * m);
        // Inputs 1 and 4, and 2 and 3, have conjugate factors, so only their sums and differences
        // are needed.
        const Float8 s1r = x1r + x4r, s1i = x1i + x4i, d1r = x1r - x4r, d1i = x1i - x4i;
        const Float8 s2r = x2r + x3r, s2i = x2i + x3i, d2r = x2r - x3r, d2i = x2i - x3i;
        const Float8 a1r = x0r + c72 * s1r - c36 * s2r, a1i = x0i + c72 * s1i - c36 * s2i;
        const Float8 a2r = x0r - c36 * s1r + c72 * s2r, a2i = x0i - c36 * s1i + c72 * s2i;
        const Float8 b1r = s72 * d1r + s36 * d2r, b1i = s72 * d1i + s36 * d2i;
        const Float8 b2r = s36 * d1r - s72 * d2r, b2i = s36 * d1i - s72 * d2i;
        // Multiplies b1 by -i times sign; outputs 1 and 4 then add and subtract the same value, as
        // outputs 2 and 3 do with b2. If only x1 = 1 and sign = +1, then a1 = 0.309 and b1 =
        // 0.951, giving 0.309 - 0.951i in block 1 and 0.309 + 0.951i in block 4.
        const Float8 r1r = sg * b1i, r1i = _mm256_setzero_ps() - sg * b1r;
        const Float8 r2r = sg * b2i, r2i = _mm256_setzero_ps() - sg * b2r;
        store8(outRe + k, x0r + s1r + s2r);
        store8(outIm + k, x0i + s1i + s2i);
        store8(outRe + k + m, a1r + r1r);
        store8(outIm + k + m, a1i + r1i);
        store8(outRe + k + 4 * m, a1r - r1r);
        store8(outIm + k + 4 * m, a1i - r1i);
        store8(outRe + k + 2 * m, a2r + r2r);
        store8(outIm + k + 2 * m, a2i + r2i);
        store8(outRe + k + 3 * m, a2r - r2r);
        store8(outIm + k + 3 * m, a2i - r2i);
    }
    return k;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif

} // namespace velmora::fft_detail
