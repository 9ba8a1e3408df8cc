#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora {

// The program's one FFT: a mixed-radix complex plan of length L = M x P
// (M a power of two, P odd) with a self-sorting radix-4/radix-2 kernel, and
// two real transforms of length N = 2L built on it: the half-bin transform
// (bins at (k + 1/2)/N) and the packed transform (bins k/N, Nyquist packed
// into bin 0). Nothing scales: forward then inverse multiplies by L (complex)
// or N (real). Preparation allocates every table; runs allocate nothing.
//
// Complex data is split (one real array, one imaginary array); real spectra
// are interleaved (re, im) pairs. Input and output arrays must not overlap.
// A real transform is runHalfBin/runPacked of steps 0..stepCount()+1; the
// whole-transform helpers below run them in order.
//
// Single precision runs four-lane SSE2 kernels on x86-64, or eight-lane
// AVX2/FMA ones where the processor has them (chosen when a plan is
// prepared); other machines, and double precision, run the element loops.
// All paths agree within single-precision rounding.
template <typename Sample>
class BasicSpectralFft {
public:
    // A default object is a half-bin transform prepared for length 0.
    BasicSpectralFft();

    void prepareComplexPlan(std::size_t length);
    void prepareHalfBinReal(std::size_t length);
    void preparePackedReal(std::size_t length);

    std::size_t complexLength() const noexcept { return L; }
    std::size_t realLength() const noexcept { return 2 * L; }
    std::size_t powerOfTwoFactor() const noexcept { return M; }
    std::size_t oddFactor() const noexcept { return P; }
    // Number of complex plan steps S; a real transform has S + 2 steps.
    std::size_t stepCount() const noexcept { return plan.size(); }

    // One plan step each. Realtime safe: no allocation, no locks.
    void forwardComplexStep(std::size_t step, const Sample* inRe, const Sample* inIm, Sample* outRe,
                            Sample* outIm) noexcept;
    void inverseComplexStep(std::size_t step, const Sample* inRe, const Sample* inIm, Sample* outRe,
                            Sample* outIm) noexcept;

    // Real transforms, steps 0..S+1. The half-bin and packed step functions
    // share one machinery: the kind last prepared picks the pre- and
    // post-processing, so call the pair that matches the preparation. Time blocks hold N samples, spectra N/2
    // interleaved complex values. Realtime safe.
    void forwardHalfBinStep(std::size_t step, const Sample* time, Sample* spectrum) noexcept;
    void inverseHalfBinStep(std::size_t step, const Sample* spectrum, Sample* time) noexcept;
    void forwardPackedStep(std::size_t step, const Sample* time, Sample* spectrum) noexcept;
    void inversePackedStep(std::size_t step, const Sample* spectrum, Sample* time) noexcept;

    // Whole transforms (all steps in order). Realtime safe.
    void forwardComplex(const Sample* inRe, const Sample* inIm, Sample* outRe, Sample* outIm) noexcept;
    void inverseComplex(const Sample* inRe, const Sample* inIm, Sample* outRe, Sample* outIm) noexcept;
    void forwardHalfBin(const Sample* time, Sample* spectrum) noexcept;
    void inverseHalfBin(const Sample* spectrum, Sample* time) noexcept;
    // Packed real transform: X_k for k < N/2, bin 0 holding (X_0, X_N/2).
    void forwardReal(const Sample* time, Sample* spectrum) noexcept;
    void inverseReal(const Sample* spectrum, Sample* time) noexcept;

private:
    enum class StepKind : std::uint8_t {
        direct,
        deinterleave3,
        deinterleave5,
        deinterleaveGeneric,
        kernel,
        crossTwiddle,
        combine3,
        combine5,
        combineGeneric,
    };
    struct Step {
        StepKind kind;
        std::uint64_t argument;
    };
    enum class RealKind : std::uint8_t { halfBin, packed };

    void runComplexStep(std::size_t step, bool inverse, const Sample* inRe, const Sample* inIm, Sample* outRe,
                        Sample* outIm) noexcept;
    void kernel(std::size_t size, std::size_t stride, bool inverse, const Sample* inRe, const Sample* inIm,
                Sample* outRe, Sample* outIm, Sample* workRe, Sample* workIm) noexcept;
    void radix4Pass(std::size_t size, std::size_t stride, bool inverse, const Sample* inRe, const Sample* inIm,
                    Sample* outRe, Sample* outIm) noexcept;
    void prepareReal(std::size_t length, RealKind kind);
    void realPreForward(const Sample* time) noexcept;
    void realPostForward(Sample* spectrum) noexcept;
    void realPreInverse(const Sample* spectrum) noexcept;
    void realPostInverse(Sample* time) noexcept;

    std::size_t L = 0, M = 1, P = 1;
    RealKind realKind = RealKind::halfBin;
    std::vector<Sample> kernelTwRe, kernelTwIm;
    std::vector<Sample> kernelWorkRe, kernelWorkIm;
    // The kernel twiddles again, in the order the radix-4 passes read them:
    // per pass six values (w1, w2, w3) per group, starting at passOffsets[log2
    // of the pass size]; and, for the outermost pass, grouped by four lanes.
    std::vector<Sample> passTw, outerTw;
    std::size_t passOffsets[64] = {};
    std::size_t outerWidth = 0; // lanes per value in outerTw (0: no table)
    bool wide = false; // the AVX2 passes (single precision, when the processor has them)
    std::vector<Sample> crossTwRe, crossTwIm;
    std::vector<Sample> rootRe, rootIm;
    std::vector<Sample> scratch;
    std::vector<Sample> decimRe, decimIm;
    std::vector<Step> plan;
    std::vector<Sample> realInRe, realInIm, realOutRe, realOutIm;
    std::vector<Sample> postRe, postIm;
    std::vector<Sample> preRe, preIm;
};

using SpectralFft = BasicSpectralFft<float>;
// Double precision for the analysis code that needs it (the pitch detector).
using SpectralFft64 = BasicSpectralFft<double>;

extern template class BasicSpectralFft<float>;
extern template class BasicSpectralFft<double>;

} // namespace velmora
