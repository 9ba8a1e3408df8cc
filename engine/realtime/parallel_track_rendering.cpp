// The block's channels spread over the track workers. Each channel is a task in the
// processing order; before it renders, its task sums the routes that feed it in the
// order the single-thread block sums them, so every buffer sees the same additions in
// the same order and the block stays bit-identical. Routes to the outputs are summed
// by the block's thread after all channels, again in that order.

#include <algorithm>
#include <atomic>
#include <thread>

#include "engine/arrangement/engine_impl.h"
#include "engine/arrangement/render_threads.h"
#include "engine/realtime/track_workers.h"

namespace velmora {
namespace {

constexpr int maxOfflineThreads = 16;
std::atomic<int> offlineThreads{1};

// One channel: the routes into it, then its render. Runs on a worker or the block's thread.
void renderPlannedChannel(void* context, std::int32_t task) noexcept
{
    auto& d = *static_cast<ArrangementEngine::Impl*>(context);
    const TrackWorkers& w = *d.trackWorkers;
    if (d.failureCode.load(std::memory_order_relaxed) != 0)
        return;
    for (const std::int32_t r : w.incoming[static_cast<std::size_t>(task)]) {
        PreparedRoute& route = d.routes[static_cast<std::size_t>(r)];
        d.emitRoute(*d.channels[static_cast<std::size_t>(route.source)], route,
                    w.audible[static_cast<std::size_t>(route.source)] != 0, w.outLeft, w.outRight, w.frames);
    }
    const std::int32_t index = d.processingOrder[static_cast<std::size_t>(task)];
    d.renderChannelInOrder(index, w.frames, w.audible[static_cast<std::size_t>(index)] != 0, w.decay);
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
    if (!trackWorkers || trackWorkers->pool.threads() != workers) {
        trackWorkers.reset();
        trackWorkers = std::make_unique<TrackWorkers>(workers);
    }
    TrackWorkers& w = *trackWorkers;

    std::vector<std::vector<std::int32_t>> waitsFor(count);
    w.incoming.assign(count, {});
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
        }
    w.pool.setPlan(waitsFor);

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

bool ArrangementEngine::Impl::renderTrackBlocksInParallel(int frames, float* outLeft, float* outRight, bool anySolo,
                                                         float decay)
{
    if (!trackWorkers || !trackWorkers->planned || trackWorkers->incoming.size() != processingOrder.size())
        return false;
    TrackWorkers& w = *trackWorkers;
    for (const std::int32_t index : processingOrder)
        w.audible[static_cast<std::size_t>(index)] = isChannelAudible(index, anySolo) ? 1 : 0;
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
