// The block's channels spread over the track workers. Each channel is a task in the
// processing order. The routes into a channel are summed in the order the
// single-thread block sums them, so every buffer sees the same additions in the same
// order and the block stays bit-identical; they are summed as soon as their sources
// have rendered, by the thread that rendered the last of them, while its output is
// still in that core's cache (a bus or master summing 64 feeds at the end of the
// block, from other cores, was a serial tail of 35 us). Routes to the outputs are
// summed by the block's thread after all channels, again in that order.

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include "engine/arrangement/engine_impl.h"
#include "engine/arrangement/render_threads.h"
#include "engine/realtime/track_workers.h"

namespace velmora {
namespace {

constexpr int maxOfflineThreads = 16;
std::atomic<int> offlineThreads{1};

// Sums the feeds of the channel at `target` whose sources have rendered this block,
// in order, unless another thread is summing them.
void sumReadyFeeds(ArrangementEngine::Impl& d, TrackWorkers& w, std::int32_t target) noexcept
{
    TrackWorkers::FeedSum& sum = w.feedSums[static_cast<std::size_t>(target)];
    const std::vector<std::int32_t>& routes = w.incoming[static_cast<std::size_t>(target)];
    const auto ready = [&](std::size_t k) {
        const PreparedRoute& route = d.routes[static_cast<std::size_t>(routes[k])];
        const auto from = static_cast<std::size_t>(w.positionOf[static_cast<std::size_t>(route.source)]);
        return w.rendered[from].load(std::memory_order_seq_cst) == w.block;
    };
    for (;;) {
        if (sum.busy.exchange(true, std::memory_order_seq_cst))
            return;
        auto k = static_cast<std::size_t>(sum.summed.load(std::memory_order_relaxed));
        for (; k < routes.size() && ready(k); ++k) {
            PreparedRoute& route = d.routes[static_cast<std::size_t>(routes[k])];
            d.emitRoute(*d.channels[static_cast<std::size_t>(route.source)], route,
                        w.audible[static_cast<std::size_t>(route.source)] != 0, w.outLeft, w.outRight, w.frames);
        }
        sum.summed.store(static_cast<std::int32_t>(k), std::memory_order_release);
        sum.busy.store(false, std::memory_order_seq_cst);
        // A source that finished while this thread summed found the sum busy: look again.
        if (k == routes.size() || !ready(k))
            return;
    }
}

// One channel: the rest of the routes into it, its render, then the sums it feeds.
// Runs on a worker or the block's thread.
void renderPlannedChannel(void* context, std::int32_t task) noexcept
{
    auto& d = *static_cast<ArrangementEngine::Impl*>(context);
    TrackWorkers& w = *d.trackWorkers;
    if (d.failureCode.load(std::memory_order_relaxed) != 0)
        return;
    const auto position = static_cast<std::size_t>(task);
    const std::int32_t index = d.processingOrder[position];
    TrackChannel& channel = *d.channels[static_cast<std::size_t>(index)];
    // Read here rather than for every channel by the block's thread: a channel's
    // controls share cache lines with what its task writes.
    w.audible[static_cast<std::size_t>(index)] = d.isChannelAudible(index, w.anySolo) ? 1 : 0;
    std::fill_n(channel.outputLeft.begin(), w.frames, 0.0f);
    std::fill_n(channel.outputRight.begin(), w.frames, 0.0f);
    // Every source has rendered (the plan waits for them); one may still be summing.
    const auto feedCount = static_cast<std::int32_t>(w.incoming[position].size());
    for (int round = 0; w.feedSums[position].summed.load(std::memory_order_acquire) < feedCount; ++round) {
        if (d.failureCode.load(std::memory_order_relaxed) != 0)
            return;
        sumReadyFeeds(d, w, task);
        if (round >= 64)
            std::this_thread::yield();
    }
    d.renderChannelInOrder(index, w.frames, w.audible[static_cast<std::size_t>(index)] != 0, w.decay);
    w.rendered[position].store(w.block, std::memory_order_seq_cst);
    for (const std::int32_t target : w.feeds[position])
        sumReadyFeeds(d, w, target);
}

} // namespace

void ArrangementEngine::Impl::planTrackWorkers()
{
    const std::size_t count = processingOrder.size();
    const int workers = std::min(trackWorkerCount, static_cast<int>(count) - 2);
    if (workers < 1) {
        trackWorkers.reset();
        return;
    }
    if (trackWorkers)
        trackWorkers->planned = false;

    // Only a graph whose routes all run forward in the processing order is split: a
    // channel then has every feed summed before it renders.
    std::vector<std::int32_t> position(channels.size(), -1);
    for (std::size_t k = 0; k < count; ++k) {
        std::int32_t& at = position[static_cast<std::size_t>(processingOrder[k])];
        if (at >= 0) {
            trackWorkers.reset();
            return;
        }
        at = static_cast<std::int32_t>(k);
    }
    for (const PreparedRoute& route : routes) {
        const std::int32_t from = position[static_cast<std::size_t>(route.source)];
        if (from < 0 || (route.target >= 0 && position[static_cast<std::size_t>(route.target)] <= from)) {
            trackWorkers.reset();
            return;
        }
    }
    if (!trackWorkers || trackWorkers->asked != workers) {
        trackWorkers.reset();
        trackWorkers = std::make_unique<TrackWorkers>(workers);
    }
    // The system allowed no worker (a thread limit): the block's thread renders alone, and
    // the next graph asks again.
    if (trackWorkers->pool.threads() == 0) {
        trackWorkers.reset();
        return;
    }
    TrackWorkers& w = *trackWorkers;

    std::vector<std::vector<std::int32_t>> waitsFor(count);
    w.incoming.assign(count, {});
    w.feeds.assign(count, {});
    w.outputRoutes.clear();
    for (std::size_t k = 0; k < count; ++k)
        for (const std::int32_t r : channels[static_cast<std::size_t>(processingOrder[k])]->outgoingRoutes) {
            const PreparedRoute& route = routes[static_cast<std::size_t>(r)];
            if (route.target < 0) {
                w.outputRoutes.push_back(r);
                continue;
            }
            const auto to = static_cast<std::size_t>(position[static_cast<std::size_t>(route.target)]);
            w.incoming[to].push_back(r);
            if (waitsFor[to].empty() || waitsFor[to].back() != static_cast<std::int32_t>(k))
                waitsFor[to].push_back(static_cast<std::int32_t>(k));
            if (std::find(w.feeds[k].begin(), w.feeds[k].end(), static_cast<std::int32_t>(to)) == w.feeds[k].end())
                w.feeds[k].push_back(static_cast<std::int32_t>(to));
        }
    w.pool.setPlan(waitsFor);
    w.feedSums = std::make_unique<TrackWorkers::FeedSum[]>(count);
    w.rendered = std::make_unique<std::atomic<std::uint32_t>[]>(count);
    for (std::size_t k = 0; k < count; ++k)
        w.rendered[k].store(0, std::memory_order_relaxed);
    w.block = 0;
    w.positionOf = position;

    // Channels render at once now: each gets its own processing buffer.
    w.processing.resize(channels.size());
    for (std::size_t i = 0; i < channels.size(); ++i) {
        juce::AudioBuffer<float>& own = w.processing[i];
        const int used = channels[i]->processing.getNumChannels();
        own.setSize(used, maxSubBlockFrames);
        own.clear();
        channels[i]->processing.setDataToReferTo(own.getArrayOfWritePointers(), used, maxSubBlockFrames);
    }
    w.audible.assign(channels.size(), 0);
    w.planned = true;
}

bool ArrangementEngine::Impl::tracksRenderInParallel() const noexcept
{
    return trackWorkers && trackWorkers->planned && trackWorkers->incoming.size() == processingOrder.size();
}

bool ArrangementEngine::Impl::renderTrackBlocksInParallel(int frames, float* outLeft, float* outRight, bool anySolo,
                                                          float decay)
{
    if (!tracksRenderInParallel())
        return false;
    TrackWorkers& w = *trackWorkers;
    w.anySolo = anySolo;
    // 0 is every position's state before its first block.
    w.block = w.block == std::numeric_limits<std::uint32_t>::max() ? 1 : w.block + 1;
    for (std::size_t k = 0; k < processingOrder.size(); ++k)
        w.feedSums[k].summed.store(0, std::memory_order_relaxed);
    w.frames = frames;
    w.decay = decay;
    w.outLeft = outLeft;
    w.outRight = outRight;
    w.pool.run(&renderPlannedChannel, this);
    if (failureCode.load(std::memory_order_relaxed) != 0)
        return true;
    for (const std::int32_t r : w.outputRoutes) {
        PreparedRoute& route = routes[static_cast<std::size_t>(r)];
        emitRoute(*channels[static_cast<std::size_t>(route.source)], route,
                  w.audible[static_cast<std::size_t>(route.source)] != 0, outLeft, outRight, frames);
    }
    return true;
}

void setTrackWorkers(ArrangementEngine& engine, int workers)
{
    ArrangementEngine::Impl& d = engine.impl();
    d.requireMessageThread();
    d.trackWorkerCount = std::clamp(workers, 0, 64);
}

std::vector<std::thread::id> trackWorkerThreadIds(ArrangementEngine& engine)
{
    ArrangementEngine::Impl& d = engine.impl();
    return d.trackWorkers ? d.trackWorkers->pool.threadIds() : std::vector<std::thread::id>{};
}

void setOfflineRenderThreads(int threads) noexcept
{
    offlineThreads.store(std::max(0, threads), std::memory_order_relaxed);
}

int offlineRenderThreads() noexcept
{
    const int chosen = offlineThreads.load(std::memory_order_relaxed);
    if (chosen > 0)
        return chosen;
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, maxOfflineThreads);
}

} // namespace velmora
