#pragma once

// How many threads an engine renders its channels on. The thread running the blocks
// (the audio thread, or the caller of an offline render) always takes part; track
// workers help it, each channel still mixed in the single-thread order, so a block
// is bit-identical whatever the count.

#include <thread>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"

namespace velmora {

// Message thread: the track workers of this engine from its next load on (0, the
// default for a live engine: its blocks render on the audio thread alone). Workers
// are started by the load, never by a block; a graph with fewer than three channels
// needs none. Workers the system refuses (a per-user thread limit) are done without.
void setTrackWorkers(ArrangementEngine& engine, int workers);
// The running workers' threads (empty when none), so that tests can watch them.
std::vector<std::thread::id> trackWorkerThreadIds(ArrangementEngine& engine);

// Offline renders (render, freeze, bounce): the threads each uses in all, its calling
// thread included; 0 is every core of the machine, 1 (the default) the calling thread
// alone. The desktop program asks for every core when it starts its window; tools,
// tests and self-checks, which often run many at once, keep one. Any thread.
void setOfflineRenderThreads(int threads) noexcept;
int offlineRenderThreads() noexcept; // resolved: at least 1

} // namespace velmora
