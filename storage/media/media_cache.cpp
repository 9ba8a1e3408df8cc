#include "storage/media/media_cache.h"

#include "storage/media/audio_budgets.h"
#include "platform/threads/thread_start.h"
#include "storage/media/audio_pcm_source_impl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <pthread.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

using media_detail::CacheEntry;

constexpr std::uint64_t blockFrames = pcmBlockFrames;
constexpr std::uint64_t entryBufferBytes = media_detail::entryBufferFloats * sizeof(float);
constexpr float pcm16Scale = 1.0f / 32768.0f;

std::atomic<std::uint64_t> overviewBytes{0};
std::atomic<std::uint64_t> serviceMissCount{0};
std::atomic<bool> workersPaused{false};
// Held by each worker for the whole of a pass, so that a pause can wait for it.
std::mutex prefetchPassMutex;
std::mutex overviewPassMutex;
// Guards the registration count the workers sleep on while nothing is registered or
// every overview is built; always taken last, and no other lock is taken under it.
std::mutex wakeMutex;

// A process forked while a worker held a media lock would find that lock taken
// forever in the child (only the forking thread is copied). Workers take the
// cache and registry locks only inside a pass, so holding both pass locks across
// a fork leaves the child every media lock free.
void holdPassesForFork() noexcept
{
    prefetchPassMutex.lock();
    overviewPassMutex.lock();
    wakeMutex.lock();
}

void releasePassesAfterFork() noexcept
{
    wakeMutex.unlock();
    overviewPassMutex.unlock();
    prefetchPassMutex.unlock();
}

// A forked child has no workers, but its copy of their condition variable still counts
// the parent's sleeping workers as waiters: notifying it could wait for them forever.
bool forkedChild = false;

void releasePassesInChild() noexcept
{
    forkedChild = true;
    releasePassesAfterFork();
}

// Sources opened on this thread while an OverviewsBuiltByOpener lives.
thread_local int openerBuildsOverviews = 0;

// The process-wide media service: the cache entries, the source registry and
// the two workers. Created on first use; stops and joins its workers at exit.
class MediaService {
public:
    MediaService()
    {
        static const int forkHandlers =
            ::pthread_atfork(holdPassesForFork, releasePassesAfterFork, releasePassesInChild);
        (void)forkHandlers;
        try {
            startWorkers();
        } catch (const ThreadStartRefused&) {
            // The service still answers (statistics, an idle cache); the next source to
            // register asks again and tells its opener why it cannot be read.
        }
    }

    // Starts whichever worker is not running yet; ThreadStartRefused when the system
    // refuses one. A source registers only with both running: without them its blocks
    // would never be read ahead nor its overview built.
    void startWorkers()
    {
        std::lock_guard lock(workerStartMutex);
        if (!prefetchWorker.joinable())
            prefetchWorker = startThread<std::jthread>([this](std::stop_token stop) { runPrefetchPasses(stop); });
        if (!overviewWorker.joinable())
            overviewWorker = startThread<std::jthread>([this](std::stop_token stop) { runOverviewPasses(stop); });
    }

    ~MediaService()
    {
        prefetchWorker.request_stop();
        overviewWorker.request_stop();
        // Unconditionally: a flag still raised may be cleared by a pass that began before the stop.
        prefetchWanted.store(1);
        prefetchWanted.notify_all();
        {
            std::lock_guard lock(wakeMutex);
            wake.notify_all();
        }
        if (prefetchWorker.joinable())
            prefetchWorker.join();
        if (overviewWorker.joinable())
            overviewWorker.join();
    }

    std::mutex cacheMutex;
    std::mutex registryMutex;
    std::mutex publicationMutex;
    std::array<CacheEntry, media_detail::cacheEntryCount> entries;
    std::vector<std::weak_ptr<AudioPCMSource>> registry;
    std::atomic<std::uint64_t> cacheBytes{0};
    std::uint64_t useClock = 0; // under cacheMutex
    std::condition_variable wake;
    std::uint64_t registrations = 0; // under wakeMutex
    // Sources whose opener builds the overview, until it makes its builder; under registryMutex.
    std::vector<std::weak_ptr<AudioPCMSource>> leftToOpener;

    void sourceRegistered()
    {
        wakePrefetch();
        std::lock_guard lock(wakeMutex);
        ++registrations;
        if (!forkedChild)
            wake.notify_all();
    }

    // Work for the prefetch worker: a posted request, a new source, a resume or the stop.
    // Any thread, the audio thread included: an exchange and, when the worker sleeps, a
    // futex wake; never a lock or a wait. Only the post that raises the flag notifies, so
    // a callback that posts on every sample pays one load after the first.
    // Sequentially consistent with the slot stores and the worker's clear and slot reads:
    // a post that finds the flag still raised is then seen by the pass that clears it.
    void wakePrefetch() noexcept
    {
        if (prefetchWanted.load() == 0 && prefetchWanted.exchange(1) == 0)
            prefetchWanted.notify_one();
    }

    std::uint64_t prefetchPassCount() const noexcept { return prefetchPasses.load(); }

    void openerClaimed(const AudioPCMSource& source)
    {
        std::lock_guard lock(registryMutex);
        std::erase_if(leftToOpener, [&](const std::weak_ptr<AudioPCMSource>& weak) {
            const auto held = weak.lock();
            return held == nullptr || held.get() == &source;
        });
    }

private:
    // A copy of the registry, so that opening a source never waits for file reads.
    // For the overview worker, toBuild is raised while a source is still left to its opener.
    std::vector<std::weak_ptr<AudioPCMSource>> registryCopy(bool overviews, bool* toBuild = nullptr)
    {
        std::lock_guard lock(registryMutex);
        std::erase_if(registry, [](const std::weak_ptr<AudioPCMSource>& source) { return source.expired(); });
        std::erase_if(leftToOpener, [](const std::weak_ptr<AudioPCMSource>& source) { return source.expired(); });
        if (!overviews || leftToOpener.empty())
            return registry;
        if (toBuild != nullptr)
            *toBuild = true;
        std::vector<std::weak_ptr<AudioPCMSource>> copy;
        for (const auto& weak : registry) {
            const bool left = std::any_of(leftToOpener.begin(), leftToOpener.end(), [&](const auto& other) {
                return !weak.owner_before(other) && !other.owner_before(weak);
            });
            if (!left)
                copy.push_back(weak);
        }
        return copy;
    }

    // The prefetch worker sleeps until work is posted (a request from a read, playback
    // included, a new source, a resume or the stop), serves every registered source's
    // requests and sleeps again: an idle program with disk media does not wake at all.
    void runPrefetchPasses(std::stop_token stop)
    {
        while (!stop.stop_requested()) {
            // A post from here on wakes the wait below; the exchange also makes the stop and
            // the resume that raised the flag visible to this pass.
            prefetchWanted.exchange(0);
            bool served = true;
            {
                std::lock_guard pass(prefetchPassMutex);
                if (!workersPaused.load()) {
                    prefetchPasses.fetch_add(1, std::memory_order_relaxed);
                    served = servePass(stop, false);
                }
            }
            // A stop that came after the check above raised the flag before the exchange
            // cleared it: only the stop itself can tell, and nothing would wake the wait.
            if (stop.stop_requested())
                break;
            if (!served)
                std::this_thread::sleep_for(std::chrono::milliseconds(3)); // retry the registry copy
            else
                prefetchWanted.wait(0);
        }
    }

    // Once every registered source's overview is built or has failed (a failed one is
    // never retried) the overview worker has nothing left: it sleeps until a source
    // registers. An overview still to build (put off while the budget is full, handed
    // back by an opener, or still left to one) keeps the passes coming every 30 ms, as
    // neither a freed budget nor a hand-back registers anything.
    void runOverviewPasses(std::stop_token stop)
    {
        while (!stop.stop_requested()) {
            std::uint64_t seen = 0;
            {
                std::unique_lock lock(wakeMutex);
                seen = registrations;
            }
            bool idle = false;
            {
                std::lock_guard pass(overviewPassMutex);
                if (!workersPaused.load()) {
                    bool toBuild = false;
                    idle = servePass(stop, true, &toBuild) && !toBuild;
                }
            }
            std::unique_lock lock(wakeMutex);
            if (idle)
                wake.wait(lock, [&] { return stop.stop_requested() || registrations != seen; });
            else
                wake.wait_for(lock, std::chrono::milliseconds(30), [&] { return stop.stop_requested(); });
        }
    }

    // One pass over the registered sources; false when the registry could not be copied.
    // For the overview worker, toBuild is raised when an overview is still to build.
    bool servePass(const std::stop_token& stop, bool overviews, bool* toBuild = nullptr)
    {
        try {
            for (const auto& weak : registryCopy(overviews, toBuild)) {
                if (stop.stop_requested())
                    break;
                // Held only while it is served, so a released source goes at once.
                const auto source = weak.lock();
                if (source == nullptr)
                    continue;
                // An overview is built once: a source whose overview is built or failed costs
                // the overview worker nothing. One an opener is building may still be handed
                // back unpublished, so it is looked at again.
                if (overviews) {
                    const std::int32_t state = source->impl().overviewState.load(std::memory_order_acquire);
                    if (state == 1 && toBuild != nullptr)
                        *toBuild = true;
                    if (state != 0)
                        continue;
                }
                try {
                    if (overviews)
                        buildPeakOverview(*source);
                    else
                        prefetchPcmBlocks(*source, -1, 0);
                } catch (...) {
                    // A failed read leaves the block uncached; the next request retries it.
                }
                if (toBuild != nullptr && source->impl().overviewState.load(std::memory_order_acquire) == 0)
                    *toBuild = true; // put off while the budget is full
            }
        } catch (...) {
            return false; // out of memory while copying the registry
        }
        return true;
    }

    std::atomic<std::int32_t> prefetchWanted{1};
    std::atomic<std::uint64_t> prefetchPasses{0};
    std::mutex workerStartMutex;
    std::jthread prefetchWorker;
    std::jthread overviewWorker;
};

MediaService& mediaService()
{
    static MediaService service;
    return service;
}

std::uint64_t nextUse(MediaService& service) noexcept
{
    return ++service.useClock;
}

// Fills one block of the source into the cache; the cache mutex is held.
void fillBlock(MediaService& service, const AudioPCMSource& source, std::uint64_t k)
{
    auto& impl = source.impl();
    CacheEntry* current = impl.blockTable[k].load(std::memory_order_acquire);
    if (current != nullptr && (current->state.load(std::memory_order_acquire) & 1) != 0
        && current->owner.load(std::memory_order_relaxed) == impl.identityNumber
        && current->block.load(std::memory_order_relaxed) == k) {
        current->lastUse = nextUse(service);
        return;
    }

    CacheEntry* chosen = nullptr;
    for (auto& entry : service.entries)
        if (entry.buffer == nullptr) {
            chosen = &entry;
            break;
        }
    if (chosen == nullptr) {
        for (auto& entry : service.entries)
            if (entry.state.load(std::memory_order_acquire) == 1
                && (chosen == nullptr || entry.lastUse < chosen->lastUse))
                chosen = &entry;
        if (chosen == nullptr)
            return;
        std::int32_t expected = 1;
        if (!chosen->state.compare_exchange_strong(expected, 0, std::memory_order_acquire))
            return; // a reader arrived: skip this block
    } else {
        chosen->buffer = std::make_unique<float[]>(media_detail::entryBufferFloats);
        service.cacheBytes.fetch_add(entryBufferBytes);
    }

    const std::uint64_t frames = std::min(blockFrames, impl.frames - k * blockFrames);
    chosen->owner.store(impl.identityNumber, std::memory_order_relaxed);
    chosen->block.store(k, std::memory_order_relaxed);
    chosen->frames = frames;
    chosen->channels = impl.channels;
    try {
        readPcmFrames(source, k * blockFrames, frames, chosen->buffer.get());
    } catch (...) {
        // Free for reuse and matching no source.
        chosen->owner.store(0, std::memory_order_relaxed);
        chosen->state.store(1, std::memory_order_release);
        throw;
    }
    chosen->lastUse = nextUse(service);
    chosen->state.store(1, std::memory_order_release);
    impl.blockTable[k].store(chosen, std::memory_order_release);
}

void serveRequests(const AudioPCMSource& source)
{
    auto& impl = source.impl();
    const std::uint64_t rate = impl.sampleRate;
    for (auto& slot : impl.requestSlots) {
        const std::uint64_t value = slot.exchange(0);
        if (value == 0)
            continue;
        const std::uint64_t blockStart = (value - 1) * blockFrames;
        if (blockStart >= impl.frames)
            continue;
        // The requested block with about two seconds before it and after its end.
        const std::uint64_t start = 2 * rate < blockStart ? blockStart - 2 * rate : 0;
        const std::uint64_t length = std::min(4 * rate + blockFrames, impl.frames - start);
        prefetchPcmBlocks(source, static_cast<std::int64_t>(start), length);
    }
}

const PeakOverview* readyOverview(const AudioPCMSource::Impl& impl) noexcept
{
    return impl.overviewState.load(std::memory_order_acquire) == 2 ? impl.overview.get() : nullptr;
}

// Largest |sample| per channel of count little-endian 16-bit samples, the first
// on channel phase; -32,768 counts as 32,768.
void int16Peaks(const unsigned char* bytes, std::uint64_t count, std::uint32_t channels, std::uint32_t phase,
                std::uint32_t* lanes) noexcept
{
    std::uint64_t i = 0;
    auto scalar = [&](std::uint64_t end) {
        for (; i < end; ++i) {
            const auto sample =
                static_cast<std::int16_t>(std::uint16_t(bytes[2 * i]) | (std::uint16_t(bytes[2 * i + 1]) << 8));
            const auto magnitude = static_cast<std::uint32_t>(sample < 0 ? -std::int32_t(sample) : sample);
            std::uint32_t& lane = lanes[(phase + i) % channels];
            lane = std::max(lane, magnitude);
        }
    };
#if defined(__SSE2__)
    if ((channels == 1 || channels == 2) && count >= 16) {
        scalar((channels - phase) % channels); // start the vectors on channel 0
        __m128i high = _mm_set1_epi16(-32768);
        __m128i low = _mm_set1_epi16(32767);
        for (; i + 8 <= count; i += 8) {
            const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
            high = _mm_max_epi16(high, values);
            low = _mm_min_epi16(low, values);
        }
        // Fold the eight lanes down to one per channel (channel c in lane c).
        high = _mm_max_epi16(high, _mm_shuffle_epi32(high, 0x4E));
        low = _mm_min_epi16(low, _mm_shuffle_epi32(low, 0x4E));
        high = _mm_max_epi16(high, _mm_shuffle_epi32(high, 0xB1));
        low = _mm_min_epi16(low, _mm_shuffle_epi32(low, 0xB1));
        if (channels == 1) {
            high = _mm_max_epi16(high, _mm_shufflelo_epi16(high, 0xB1));
            low = _mm_min_epi16(low, _mm_shufflelo_epi16(low, 0xB1));
        }
        const auto highs = static_cast<std::uint32_t>(_mm_cvtsi128_si32(high));
        const auto lows = static_cast<std::uint32_t>(_mm_cvtsi128_si32(low));
        for (std::uint32_t c = 0; c < channels; ++c) {
            const std::int32_t top = static_cast<std::int16_t>(highs >> (16 * c));
            const std::int32_t bottom = static_cast<std::int16_t>(lows >> (16 * c));
            lanes[c] = std::max(lanes[c], static_cast<std::uint32_t>(std::max(top, -bottom)));
        }
    }
#endif
    scalar(count);
}

// As int16Peaks for 32-bit floats, giving the bits of the absolute values
// (ordered as the values are); true when a sample is infinite or NaN.
bool floatPeaks(const unsigned char* bytes, std::uint64_t count, std::uint32_t channels, std::uint32_t phase,
                std::uint32_t* lanes) noexcept
{
    constexpr std::uint32_t exponent = 0x7F800000u;
    bool nonfinite = false;
    std::uint64_t i = 0;
    auto scalar = [&](std::uint64_t end) {
        for (; i < end; ++i) {
            const std::uint32_t bits = std::uint32_t(bytes[4 * i]) | (std::uint32_t(bytes[4 * i + 1]) << 8)
                | (std::uint32_t(bytes[4 * i + 2]) << 16) | (std::uint32_t(bytes[4 * i + 3]) << 24);
            nonfinite |= (bits & exponent) == exponent;
            std::uint32_t& lane = lanes[(phase + i) % channels];
            lane = std::max(lane, bits & 0x7FFFFFFFu);
        }
    };
#if defined(__SSE2__)
    if ((channels == 1 || channels == 2) && count >= 8) {
        scalar((channels - phase) % channels);
        const __m128i exponents = _mm_set1_epi32(static_cast<int>(exponent));
        const __m128i absolute = _mm_set1_epi32(0x7FFFFFFF);
        __m128i bad = _mm_setzero_si128();
        __m128 top = _mm_setzero_ps();
        for (; i + 4 <= count; i += 4) {
            const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * i));
            bad = _mm_or_si128(bad, _mm_cmpeq_epi32(_mm_and_si128(values, exponents), exponents));
            // Finite magnitudes order as floats as their bits do; nonfinite ones are refused.
            top = _mm_max_ps(top, _mm_castsi128_ps(_mm_and_si128(values, absolute)));
        }
        nonfinite |= _mm_movemask_epi8(bad) != 0;
        top = _mm_max_ps(top, _mm_shuffle_ps(top, top, 0x4E));
        if (channels == 1)
            top = _mm_max_ps(top, _mm_shuffle_ps(top, top, 0xB1));
        const __m128i bits = _mm_castps_si128(top);
        lanes[0] = std::max(lanes[0], static_cast<std::uint32_t>(_mm_cvtsi128_si32(bits)));
        if (channels == 2)
            lanes[1] = std::max(lanes[1], static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bits, 4))));
    }
#endif
    scalar(count);
    return nonfinite;
}

} // namespace

namespace media_detail {

std::atomic<std::uint64_t>& overviewByteCounter() noexcept
{
    return overviewBytes;
}

void setWorkersPaused(bool paused) noexcept
{
    workersPaused.store(paused);
    if (paused) {
        // Wait for passes already running: afterwards no worker holds a source.
        std::lock_guard prefetchIdle(prefetchPassMutex);
        std::lock_guard overviewIdle(overviewPassMutex);
    } else {
        mediaService().wakePrefetch(); // requests posted while paused
    }
}

void postBlockRequest(const AudioPCMSource& source, std::uint64_t block) noexcept
{
    source.impl().requestSlots[block % requestSlotCount].store(block + 1);
    mediaService().wakePrefetch();
}

std::uint64_t prefetchPassCount() noexcept
{
    return mediaService().prefetchPassCount();
}

void startMediaWorkers()
{
    mediaService().startWorkers();
}

std::mutex& registryMutex()
{
    return mediaService().registryMutex;
}

void registerSource(const std::shared_ptr<AudioPCMSource>& source)
{
    // The caller holds registryMutex.
    mediaService().registry.push_back(source);
    if (openerBuildsOverviews > 0)
        mediaService().leftToOpener.push_back(source);
    mediaService().sourceRegistered();
}

std::vector<std::weak_ptr<AudioPCMSource>>& sourceRegistry()
{
    return mediaService().registry;
}

std::mutex& publicationMutex()
{
    return mediaService().publicationMutex;
}

CacheEntry* cacheEntries()
{
    return mediaService().entries.data();
}

} // namespace media_detail

float audioAssetSample(const AudioAsset& asset, std::uint64_t frame, std::uint32_t channel) noexcept
{
    if (asset.source == nullptr) {
        if (asset.channels <= 0 || channel >= static_cast<std::uint32_t>(asset.channels)
            || frame >= audioAssetFrameCount(asset))
            return 0.0f;
        const std::uint64_t index = frame * static_cast<std::uint64_t>(asset.channels) + channel;
        return !asset.pcmFloat.empty() ? asset.pcmFloat[index] : static_cast<float>(asset.pcm16[index]) * pcm16Scale;
    }

    auto& impl = asset.source->impl();
    if (frame >= impl.frames || channel >= impl.channels)
        return 0.0f;
    const std::uint64_t k = frame / blockFrames;
    const std::uint64_t offset = frame % blockFrames;
    if (CacheEntry* entry = impl.blockTable[k].load(std::memory_order_acquire)) {
        std::int32_t state = entry->state.load(std::memory_order_acquire);
        if ((state & 1) != 0 && entry->state.compare_exchange_strong(state, state + 2, std::memory_order_acquire)) {
            if (entry->owner.load(std::memory_order_relaxed) == impl.identityNumber
                && entry->block.load(std::memory_order_relaxed) == k) {
                const float value = entry->buffer[offset * impl.channels + channel];
                entry->state.fetch_sub(2, std::memory_order_release);
                // Near either end of the block, keep the read-ahead going.
                if (offset < 256 || offset >= blockFrames - 255)
                    media_detail::postBlockRequest(*asset.source, k);
                return value;
            }
            entry->state.fetch_sub(2, std::memory_order_release);
        }
    }
    media_detail::postBlockRequest(*asset.source, k);
    impl.missCount.fetch_add(1, std::memory_order_relaxed);
    serviceMissCount.fetch_add(1, std::memory_order_relaxed);
    return 0.0f;
}

void prefetchPcmBlocks(const AudioPCMSource& source, std::int64_t firstFrame, std::uint64_t frameCount)
{
    if (firstFrame == -1) {
        serveRequests(source);
        return;
    }
    auto& impl = source.impl();
    if (firstFrame < 0 || static_cast<std::uint64_t>(firstFrame) >= impl.frames || frameCount == 0)
        return;
    const std::uint64_t first = static_cast<std::uint64_t>(firstFrame);
    const std::uint64_t last = first + std::min(frameCount, impl.frames - first) - 1;
    auto& service = mediaService();
    std::lock_guard lock(service.cacheMutex);
    for (std::uint64_t k = first / blockFrames; k <= last / blockFrames; ++k)
        fillBlock(service, source, k);
}

void buildPeakOverview(const AudioPCMSource& source)
{
    PeakOverviewBuilder builder(source);
    if (!builder.claimed())
        return;
    try {
        const std::uint64_t total = source.byteCount();
        const std::uint64_t chunk = blockFrames * source.impl().channels * source.impl().bytesPerSample();
        std::vector<char> scratch(static_cast<std::size_t>(std::min(chunk, total)));
        for (std::uint64_t offset = 0; offset < total; offset += chunk) {
            const std::uint64_t count = std::min(chunk, total - offset);
            readPcmBytes(source, offset, count, scratch.data());
            builder.add(scratch.data(), count);
        }
        if (builder.sawNonfinite())
            throw std::runtime_error("Audio media contains nonfinite PCM.");
        builder.publish();
    } catch (...) {
        builder.fail(); // never retried
        throw;
    }
}

OverviewsBuiltByOpener::OverviewsBuiltByOpener() noexcept
{
    ++openerBuildsOverviews;
}

OverviewsBuiltByOpener::~OverviewsBuiltByOpener()
{
    --openerBuildsOverviews;
}

PeakOverviewBuilder::PeakOverviewBuilder(const AudioPCMSource& source) : source(source)
{
    // Claimed below, or left to a later worker pass: either way no longer the opener's.
    struct Handover {
        const AudioPCMSource& source;
        ~Handover() { mediaService().openerClaimed(source); }
    } handover{source};
    auto& impl = source.impl();
    channels = impl.channels;
    width = impl.bytesPerSample();
    isFloat = impl.isFloat;
    framesPerPeak = std::max<std::uint64_t>(256, (impl.frames + 16383) / 16384);
    samplesPerPeak = framesPerPeak * channels;
    const std::uint64_t peaks = (impl.frames + framesPerPeak - 1) / framesPerPeak;
    magnitudes.assign(static_cast<std::size_t>(peaks * channels), 0);

    std::int32_t expected = 0;
    if (!impl.overviewState.compare_exchange_strong(expected, 1))
        return;
    const std::uint64_t wanted = peaks * channels * 8 + 256;
    if (overviewBytes.fetch_add(wanted) + wanted > media_detail::overviewBudgetBytes) {
        overviewBytes.fetch_sub(wanted);
        impl.overviewState.store(0); // a later pass tries again
        return;
    }
    charge = wanted;
}

PeakOverviewBuilder::~PeakOverviewBuilder()
{
    release(0);
}

void PeakOverviewBuilder::release(std::int32_t state) noexcept
{
    if (charge == 0)
        return;
    overviewBytes.fetch_sub(charge);
    charge = 0;
    source.impl().overviewState.store(state, std::memory_order_release);
}

void PeakOverviewBuilder::fail() noexcept
{
    release(3);
}

void PeakOverviewBuilder::add(const char* bytes, std::uint64_t count)
{
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    if (partialBytes != 0) {
        const std::uint64_t take = std::min<std::uint64_t>(width - partialBytes, count);
        std::memcpy(partial + partialBytes, in, static_cast<std::size_t>(take));
        partialBytes += static_cast<std::uint32_t>(take);
        in += take;
        count -= take;
        if (partialBytes < width)
            return;
        addSamples(partial, 1);
        partialBytes = 0;
    }
    const std::uint64_t whole = count / width;
    addSamples(in, whole);
    partialBytes = static_cast<std::uint32_t>(count - whole * width);
    std::memcpy(partial, in + whole * width, partialBytes);
}

void PeakOverviewBuilder::addSamples(const unsigned char* bytes, std::uint64_t samples)
{
    if (samples > magnitudes.size() / channels * samplesPerPeak - sampleIndex
        || sampleIndex + samples > source.impl().frames * channels)
        throw std::out_of_range("Audio read exceeds the immutable source.");
    while (samples > 0) {
        const std::uint64_t peak = sampleIndex / samplesPerPeak;
        const std::uint64_t count = std::min(samples, (peak + 1) * samplesPerPeak - sampleIndex);
        std::uint32_t lanes[2] = {0, 0};
        const auto phase = static_cast<std::uint32_t>(sampleIndex % channels);
        if (isFloat)
            nonfinite |= floatPeaks(bytes, count, channels, phase, lanes);
        else
            int16Peaks(bytes, count, channels, phase, lanes);
        for (std::uint32_t c = 0; c < channels; ++c) {
            std::uint32_t& slot = magnitudes[peak * channels + c];
            slot = std::max(slot, lanes[c]);
        }
        bytes += count * width;
        samples -= count;
        sampleIndex += count;
    }
}

void PeakOverviewBuilder::publish()
{
    if (charge == 0)
        return;
    if (nonfinite || partialBytes != 0 || sampleIndex != source.impl().frames * channels)
        throw std::logic_error("A peak overview needs every sample of its source.");
    auto overview = std::make_unique<PeakOverview>();
    overview->framesPerPeak = framesPerPeak;
    overview->chargedBytes = charge;
    std::vector<float> level0(magnitudes.size());
    for (std::size_t index = 0; index < magnitudes.size(); ++index) {
        if (isFloat)
            std::memcpy(&level0[index], &magnitudes[index], 4);
        else
            level0[index] = static_cast<float>(magnitudes[index]) * pcm16Scale; // exact: a power of two
    }
    overview->levels.push_back(std::move(level0));
    while (overview->levels.back().size() > channels) {
        const auto& previous = overview->levels.back();
        const std::uint64_t previousPeaks = previous.size() / channels;
        const std::uint64_t nextPeaks = (previousPeaks + 1) / 2;
        std::vector<float> next(static_cast<std::size_t>(nextPeaks * channels), 0.0f);
        for (std::uint64_t i = 0; i < nextPeaks; ++i)
            for (std::uint64_t c = 0; c < channels; ++c) {
                float value = previous[2 * i * channels + c];
                if (2 * i + 1 < previousPeaks)
                    value = std::max(value, previous[(2 * i + 1) * channels + c]);
                next[i * channels + c] = value;
            }
        overview->levels.push_back(std::move(next));
    }
    auto& impl = source.impl();
    impl.overview = std::move(overview);
    charge = 0; // now the overview's, returned when the source goes
    impl.overviewState.store(2, std::memory_order_release);
}

float audioAssetPeak(const AudioAsset& asset, std::uint64_t firstFrame, std::uint64_t frameCount, std::uint32_t channel)
{
    if (asset.source == nullptr) {
        const std::uint64_t frames = audioAssetFrameCount(asset);
        if (firstFrame >= frames || asset.channels <= 0 || channel >= static_cast<std::uint32_t>(asset.channels))
            return 0.0f;
        const std::uint64_t count = std::min(frameCount, frames - firstFrame);
        const std::uint64_t stride = std::max<std::uint64_t>(1, count / 256);
        float peak = 0.0f;
        for (std::uint64_t f = firstFrame; f < firstFrame + count; f += stride)
            peak = std::max(peak, std::fabs(audioAssetSample(asset, f, channel)));
        return peak;
    }

    auto& impl = asset.source->impl();
    if (firstFrame >= impl.frames || frameCount == 0 || channel >= impl.channels)
        return 0.0f;
    const PeakOverview* overview = readyOverview(impl);
    if (overview == nullptr) {
        media_detail::postBlockRequest(*asset.source, firstFrame / blockFrames);
        return 0.0f;
    }
    const std::uint64_t count = std::min(frameCount, impl.frames - firstFrame);
    std::size_t level = 0;
    std::uint64_t width = overview->framesPerPeak;
    while (level + 1 < overview->levels.size() && 2 * width <= count) {
        ++level;
        width *= 2;
    }
    const auto& values = overview->levels[level];
    const std::uint64_t channels = impl.channels;
    const std::uint64_t lastPeak =
        std::min<std::uint64_t>((firstFrame + count - 1) / width, values.size() / channels - 1);
    float peak = 0.0f;
    for (std::uint64_t i = firstFrame / width; i <= lastPeak; ++i)
        peak = std::max(peak, values[i * channels + channel]);
    return peak;
}

MediaStatistics mediaStatistics()
{
    auto& service = mediaService();
    MediaStatistics statistics;
    statistics.residentBytes = residentAudioTotal();
    statistics.mediaBytes = service.cacheBytes.load() + overviewBytes.load();
    statistics.missCount = serviceMissCount.load();
    return statistics;
}

} // namespace velmora
