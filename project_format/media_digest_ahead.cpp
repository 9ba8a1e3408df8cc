#include "project_format/media_digest_ahead.h"

#include "project_format/project_media.h"
#include "storage/media/audio_asset.h"
#include "storage/media/pcm_source_copy.h"
#include "platform/threads/thread_start.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace velmora {
namespace {

// Thrown by a worker's read when the save no longer wants its digest.
struct Cancelled {};

// Half the cores, at most four: the copies, their flushes and the rest of the
// machine keep the others.
std::size_t workerCount(std::size_t files)
{
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min({files, std::size_t{4}, cores / 2});
}

AheadDigest digestOf(const AudioAsset& asset, const std::atomic<bool>* stop)
{
    AheadDigest result;
    if (asset.source == nullptr || pcmSourceStatus(*asset.source, result.before) != 0)
        return result;
    result.diskSource = true;
    result.digest = readerDigest(
        [&asset, stop](std::uint64_t offset, std::uint64_t count, char* destination) {
            if (stop != nullptr && stop->load(std::memory_order_relaxed))
                throw Cancelled{};
            readAudioAssetBytes(asset, offset, count, destination);
        },
        audioAssetByteCount(asset));
    return result;
}

} // namespace

struct MediaDigestAhead::State {
    std::vector<SharedAudioAsset> assets;
    std::vector<AheadDigest> results;
    std::vector<std::exception_ptr> failures;
    std::vector<char> ready;
    std::size_t next = 0; // the next file a worker claims
    std::size_t taking = 0; // the file the save waits for or takes next
    std::size_t window = 0; // how far past `taking` the workers may go
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread> workers;

    void work()
    {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return stop.load() || next >= assets.size() || next < taking + window; });
                if (stop.load() || next >= assets.size())
                    return;
                index = next++;
            }
            AheadDigest result;
            std::exception_ptr failure;
            try {
                result = digestOf(*assets[index], &stop);
            } catch (const Cancelled&) {
                return;
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::lock_guard lock(mutex);
                results[index] = std::move(result);
                failures[index] = failure;
                ready[index] = 1;
            }
            changed.notify_all();
        }
    }
};

MediaDigestAhead::MediaDigestAhead(std::vector<SharedAudioAsset> assets) : state(std::make_shared<State>())
{
    State& s = *state;
    s.assets = std::move(assets);
    s.results.resize(s.assets.size());
    s.failures.resize(s.assets.size());
    s.ready.assign(s.assets.size(), 0);
    const std::size_t count = workerCount(s.assets.size());
    s.window = 2 * count;
    s.workers.reserve(count); // a started worker is never dropped by a growing vector
    for (std::size_t w = 0; w < count; ++w) {
        try {
            s.workers.push_back(startThread([&s] { s.work(); }));
        } catch (const std::system_error&) {
            break; // fewer workers; with none, take() hashes each file itself
        }
    }
}

MediaDigestAhead::~MediaDigestAhead()
{
    {
        std::lock_guard lock(state->mutex);
        state->stop.store(true);
    }
    state->changed.notify_all();
    for (std::thread& worker : state->workers)
        worker.join();
}

AheadDigest MediaDigestAhead::take(std::size_t index)
{
    State& s = *state;
    if (s.workers.empty())
        return digestOf(*s.assets.at(index), nullptr);
    std::unique_lock lock(s.mutex);
    s.taking = index;
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return s.ready.at(index) != 0; });
    s.taking = index + 1;
    s.changed.notify_all();
    if (s.failures[index])
        std::rethrow_exception(s.failures[index]);
    return std::move(s.results[index]);
}

} // namespace velmora
