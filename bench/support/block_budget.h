#pragma once

// Times one audio block per benchmark iteration on this core and reports the share
// of each block's real-time budget it used ("budget_share") and the heap
// allocations it made ("allocations"). Whatever `between` does (draining, keeping
// pace with a writer) runs off the clock.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>

#include "tests/support/allocation_counter.h"

namespace velmora::bench {

template <class Block, class Between>
void timeAudioBlocks(benchmark::State& state, double sampleRate, int blockFrames, Block&& block, Between&& between)
{
    double seconds = 0.0;
    std::size_t allocations = 0;
    for (auto _ : state) {
        between();
        test::AllocationCounter counter;
        const auto start = std::chrono::steady_clock::now();
        block();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        allocations += counter.count();
    }
    const double budget = static_cast<double>(state.iterations()) * blockFrames / sampleRate;
    state.counters["budget_share"] = seconds / budget;
    state.counters["allocations"] = static_cast<double>(allocations);
}

template <class Block>
void timeAudioBlocks(benchmark::State& state, double sampleRate, int blockFrames, Block&& block)
{
    timeAudioBlocks(state, sampleRate, blockFrames, block, [] {});
}

} // namespace velmora::bench
