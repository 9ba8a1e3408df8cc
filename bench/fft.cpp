// Our mixed-radix FFT beside FFTW (single precision) at the sizes the
// spectral engine and the analysis use. FFTW is linked into this program only.

#include "audio_processing/time_stretch/fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <random>
#include <vector>

namespace {

// Times forward transforms on fixed pseudo-random input, one benchmark for each transform kind and
// library. Buffers and plans are made before the timed loop, so planning and allocation stay out
// of the figures, and each iteration is one transform, which makes items per second read as
// transforms per second. The seed settles the signal: both complex benchmarks take seeds 1 and 2
// and the real ones seed 3, so runs of equal size work on equal input.
std::vector<float> noise(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(gen);
    return x;
}

void oursComplex(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    velmora::SpectralFft fft;
    fft.prepareComplexPlan(n);
    const std::vector<float> re = noise(n, 1), im = noise(n, 2);
    std::vector<float> outRe(n), outIm(n);
    for (auto _ : state) {
        fft.forwardComplex(re.data(), im.data(), outRe.data(), outIm.data());
        benchmark::DoNotOptimize(outRe.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void fftwComplex(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // Split real and imaginary arrays, as ours.
    float* re = fftwf_alloc_real(static_cast<std::size_t>(n));
    float* im = fftwf_alloc_real(static_cast<std::size_t>(n));
    float* outRe = fftwf_alloc_real(static_cast<std::size_t>(n));
    float* outIm = fftwf_alloc_real(static_cast<std::size_t>(n));
    // One dimension of n points with input and output stride 1. The plan below passes no batch
    // dimensions, so each execution does a single transform.
    fftwf_iodim dim{n, 1, 1};
    // The split interface has no sign argument: giving the real array before the imaginary one
    // selects the forward transform. FFTW_MEASURE overwrites the arrays while planning, so the
    // noise must be copied in afterwards.
    fftwf_plan plan = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, re, im, outRe, outIm, FFTW_MEASURE);
    const std::vector<float> a = noise(static_cast<std::size_t>(n), 1), b = noise(static_cast<std::size_t>(n), 2);
    std::copy(a.begin(), a.end(), re);
    std::copy(b.begin(), b.end(), im);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(outRe);
    }
    state.SetItemsProcessed(state.iterations());
    fftwf_destroy_plan(plan);
    fftwf_free(re);
    fftwf_free(im);
    fftwf_free(outRe);
    fftwf_free(outIm);
}

void oursPackedReal(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    velmora::SpectralFft fft;
    fft.preparePackedReal(n);
    const std::vector<float> x = noise(n, 3);
    // The result takes n floats here, against n + 2 in fftwReal, which stores n / 2 + 1 complex
    // bins.
    std::vector<float> spectrum(n);
    for (auto _ : state) {
        fft.forwardReal(x.data(), spectrum.data());
        benchmark::DoNotOptimize(spectrum.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void oursHalfBinReal(benchmark::State& state)
{
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    velmora::SpectralFft fft;
    fft.prepareHalfBinReal(n);
    const std::vector<float> x = noise(n, 3);
    std::vector<float> spectrum(n);
    for (auto _ : state) {
        fft.forwardHalfBin(x.data(), spectrum.data());
        benchmark::DoNotOptimize(spectrum.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void fftwReal(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    float* in = fftwf_alloc_real(static_cast<std::size_t>(n));
    // Real input has a conjugate-symmetric spectrum, so n / 2 + 1 bins suffice: 513 for n = 1024.
    fftwf_complex* out = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    const std::vector<float> x = noise(static_cast<std::size_t>(n), 3);
    std::copy(x.begin(), x.end(), in);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

void sizes(benchmark::internal::Benchmark* b)
{
    // 1024 is a pure power of two, while 6144 = 3 * 2048 and 12288 = 3 * 4096 also need a factor
    // of 3.
    for (int n : {1024, 6144, 12288})
        b->Arg(n);
}

} // namespace

BENCHMARK(oursComplex)->Apply(sizes);
BENCHMARK(fftwComplex)->Apply(sizes);
BENCHMARK(oursPackedReal)->Apply(sizes);
BENCHMARK(oursHalfBinReal)->Apply(sizes);
BENCHMARK(fftwReal)->Apply(sizes);
