// Our mixed-radix FFT beside FFTW (single precision, FFTW_MEASURE plans) at
// the sizes the spectral engine and the analysis use. FFTW is linked into
// this program only.
//
// FFTW's normal layout is interleaved complex, out of place; that is the
// yardstick. Its split real/imaginary layout (ours) is slower in FFTW and is
// kept as a second line only. The pair benchmarks alternate blocks of ours and
// FFTW inside one loop, so the machine's load falls on both sides alike, and
// report both times and their ratio; run with --benchmark_repetitions and
// --benchmark_enable_random_interleaving for medians.

#include "audio_processing/time_stretch/fft.h"
#include "audio_processing/time_stretch/fft_simd.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <functional>
#include <random>
#include <vector>

namespace {

std::vector<float> noise(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(gen);
    return x;
}

// Our complex transform, split arrays.
struct OursComplex {
    velmora::SpectralFft fft;
    std::vector<float> re, im, outRe, outIm;
    explicit OursComplex(std::size_t n) : re(noise(n, 1)), im(noise(n, 2)), outRe(n), outIm(n)
    {
        fft.prepareComplexPlan(n);
    }
    void run()
    {
        fft.forwardComplex(re.data(), im.data(), outRe.data(), outIm.data());
        benchmark::DoNotOptimize(outRe.data());
    }
};

// Our packed (or half-bin) real transform.
struct OursReal {
    velmora::SpectralFft fft;
    bool halfBin;
    std::vector<float> x, spectrum;
    OursReal(std::size_t n, bool halfBinBins) : halfBin(halfBinBins), x(noise(n, 3)), spectrum(n)
    {
        if (halfBin)
            fft.prepareHalfBinReal(n);
        else
            fft.preparePackedReal(n);
    }
    void run()
    {
        if (halfBin)
            fft.forwardHalfBin(x.data(), spectrum.data());
        else
            fft.forwardReal(x.data(), spectrum.data());
        benchmark::DoNotOptimize(spectrum.data());
    }
};

// An FFTW plan with its own aligned arrays, filled after planning (measuring
// overwrites them).
struct Fftw {
    enum Kind { interleaved, split, realToComplex };
    std::vector<float*> arrays;
    fftwf_plan plan = nullptr;

    Fftw(Kind kind, int n)
    {
        const auto count = static_cast<std::size_t>(n);
        if (kind == interleaved) {
            auto* in = fftwf_alloc_complex(count);
            auto* out = fftwf_alloc_complex(count);
            arrays = {reinterpret_cast<float*>(in), reinterpret_cast<float*>(out)};
            plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
            const auto a = noise(count, 1), b = noise(count, 2);
            for (std::size_t i = 0; i < count; ++i) {
                in[i][0] = a[i];
                in[i][1] = b[i];
            }
        } else if (kind == split) {
            for (int i = 0; i < 4; ++i)
                arrays.push_back(fftwf_alloc_real(count));
            fftwf_iodim dim{n, 1, 1};
            plan = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, arrays[0], arrays[1], arrays[2], arrays[3],
                                             FFTW_MEASURE);
            const auto a = noise(count, 1), b = noise(count, 2);
            std::copy(a.begin(), a.end(), arrays[0]);
            std::copy(b.begin(), b.end(), arrays[1]);
        } else {
            auto* in = fftwf_alloc_real(count);
            auto* out = fftwf_alloc_complex(count / 2 + 1);
            arrays = {in, reinterpret_cast<float*>(out)};
            plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
            const auto x = noise(count, 3);
            std::copy(x.begin(), x.end(), in);
        }
    }
    ~Fftw()
    {
        fftwf_destroy_plan(plan);
        for (float* a : arrays)
            fftwf_free(a);
    }
    Fftw(const Fftw&) = delete;
    Fftw& operator=(const Fftw&) = delete;
    void run()
    {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(arrays.back());
    }
};

template <typename Subject, typename... Args>
void single(benchmark::State& state, Args... args)
{
    Subject subject(args...);
    for (auto _ : state)
        subject.run();
    state.SetItemsProcessed(state.iterations());
}

void oursComplex(benchmark::State& state)
{
    single<OursComplex>(state, static_cast<std::size_t>(state.range(0)));
}
void fftwComplexInterleaved(benchmark::State& state)
{
    single<Fftw>(state, Fftw::interleaved, static_cast<int>(state.range(0)));
}
void fftwComplexSplit(benchmark::State& state)
{
    single<Fftw>(state, Fftw::split, static_cast<int>(state.range(0)));
}
void oursPackedReal(benchmark::State& state)
{
    single<OursReal>(state, static_cast<std::size_t>(state.range(0)), false);
}
void oursHalfBinReal(benchmark::State& state)
{
    single<OursReal>(state, static_cast<std::size_t>(state.range(0)), true);
}
void fftwRealToComplex(benchmark::State& state)
{
    single<Fftw>(state, Fftw::realToComplex, static_cast<int>(state.range(0)));
}

// Alternates blocks of runs of both sides within each iteration; the
// counters are microseconds per transform and ours / FFTW.
template <typename Ours>
void pair(benchmark::State& state, Ours& ours, Fftw& fftw)
{
    using Clock = std::chrono::steady_clock;
    constexpr int block = 16;
    double oursSeconds = 0, fftwSeconds = 0;
    long runs = 0;
    for (auto _ : state) {
        const bool oursFirst = (runs / block) % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            const bool runOurs = (side == 0) == oursFirst;
            const auto start = Clock::now();
            for (int i = 0; i < block; ++i) {
                if (runOurs)
                    ours.run();
                else
                    fftw.run();
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            (runOurs ? oursSeconds : fftwSeconds) += seconds;
        }
        runs += block;
    }
    state.counters["ours_us"] = 1e6 * oursSeconds / static_cast<double>(runs);
    state.counters["fftw_us"] = 1e6 * fftwSeconds / static_cast<double>(runs);
    state.counters["ratio"] = fftwSeconds > 0 ? oursSeconds / fftwSeconds : 0.0;
}

void pairComplexInterleaved(benchmark::State& state)
{
    OursComplex ours(static_cast<std::size_t>(state.range(0)));
    Fftw fftw(Fftw::interleaved, static_cast<int>(state.range(0)));
    pair(state, ours, fftw);
}
void pairComplexSplit(benchmark::State& state)
{
    OursComplex ours(static_cast<std::size_t>(state.range(0)));
    Fftw fftw(Fftw::split, static_cast<int>(state.range(0)));
    pair(state, ours, fftw);
}
void pairPackedReal(benchmark::State& state)
{
    OursReal ours(static_cast<std::size_t>(state.range(0)), false);
    Fftw fftw(Fftw::realToComplex, static_cast<int>(state.range(0)));
    pair(state, ours, fftw);
}

// The same pairs with our baseline kernels (SSE2 on x86-64), as a processor
// without AVX2 runs them; FFTW still picks its best kernels.
void pairComplexInterleavedBaseline(benchmark::State& state)
{
    velmora::fft_detail::allowWideKernels(false);
    OursComplex ours(static_cast<std::size_t>(state.range(0)));
    velmora::fft_detail::allowWideKernels(true);
    Fftw fftw(Fftw::interleaved, static_cast<int>(state.range(0)));
    pair(state, ours, fftw);
}
void pairPackedRealBaseline(benchmark::State& state)
{
    velmora::fft_detail::allowWideKernels(false);
    OursReal ours(static_cast<std::size_t>(state.range(0)), false);
    velmora::fft_detail::allowWideKernels(true);
    Fftw fftw(Fftw::realToComplex, static_cast<int>(state.range(0)));
    pair(state, ours, fftw);
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {1024, 2048, 4096, 6144, 8192, 12288})
        b->Arg(n);
}

} // namespace

BENCHMARK(pairComplexInterleaved)->Apply(sizes);
BENCHMARK(pairPackedReal)->Apply(sizes);
BENCHMARK(pairComplexSplit)->Apply(sizes);
BENCHMARK(pairComplexInterleavedBaseline)->Apply(sizes);
BENCHMARK(pairPackedRealBaseline)->Apply(sizes);
BENCHMARK(oursComplex)->Apply(sizes);
BENCHMARK(fftwComplexInterleaved)->Apply(sizes);
BENCHMARK(fftwComplexSplit)->Apply(sizes);
BENCHMARK(oursPackedReal)->Apply(sizes);
BENCHMARK(oursHalfBinReal)->Apply(sizes);
BENCHMARK(fftwRealToComplex)->Apply(sizes);
