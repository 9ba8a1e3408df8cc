#pragma once

// Wider kernels for the single-precision FFT, chosen at run time on x86-64
// processors that have AVX2 and FMA (the build itself targets plain SSE2).
// Internal to fft.cpp and its tests.

#include <cstddef>

namespace velmora::fft_detail {

// True when this processor runs the AVX2 kernels and tests have not turned
// them off. Read when a plan is prepared.
bool wideKernelsEnabled() noexcept;

// For tests: false makes later preparations use the SSE2 (or portable)
// kernels, so both paths can be checked on one machine.
void allowWideKernels(bool allowed) noexcept;

// One radix-4 pass of the power-of-two kernel (sizes, strides and tables as
// in fft.cpp), eight lanes at a time. Returns false, having done nothing,
// for the shapes it does not take. outerTw, laid out eight lanes per value,
// may be null (then the outermost pass is left to the caller).
bool radix4PassWide(bool inverse, std::size_t size, std::size_t stride, std::size_t powerOfTwo, const float* passTw,
                    const float* outerTw, const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

// The cross twiddle and the radix-3 and radix-5 combines of fft.cpp, eight
// lanes at a time; each returns how far it got (a multiple of eight), and
// the caller finishes the rest. c carries the inverse's sign, as in fft.cpp;
// sign is +1 forward and -1 inverse.
std::size_t crossTwiddleWide(bool inverse, std::size_t count, const float* wRe, const float* wIm, float* re,
                             float* im) noexcept;
std::size_t combine3Wide(std::size_t m, float c, float* outRe, float* outIm) noexcept;
std::size_t combine5Wide(std::size_t m, float sign, float* outRe, float* outIm) noexcept;

} // namespace velmora::fft_detail
