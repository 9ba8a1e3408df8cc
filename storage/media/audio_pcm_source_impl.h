#pragma once

// Internals of AudioPCMSource and the media service, shared by the storage
// media code (sources, cache, budgets, writer) and its tests. Not for other folders.

#include "storage/media/audio_asset.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora {

struct RetainedPCMFile;

// Peak overview of one disk source: level 0 holds the largest absolute sample of
// each run of framesPerPeak frames, every further level the larger of pairs of
// the level below, the last level one peak per channel. Values are interleaved.
struct PeakOverview {
    std::uint64_t framesPerPeak = 0;
    std::uint64_t chargedBytes = 0;
    std::vector<std::vector<float>> levels;
};

namespace media_detail {

inline constexpr std::size_t cacheEntryCount = 384;
inline constexpr std::size_t requestSlotCount = 64;
inline constexpr std::size_t entryBufferFloats = 65536 * 2; // 512 KiB
inline constexpr std::uint64_t overviewBudgetBytes = 67108864; // 64 MiB

// One cached block. state: 0 empty or claimed by a filler; odd ready, with k
// readers 1 + 2k. A filler claims only from exactly 1, so a buffer is never
// rewritten while it is read.
struct CacheEntry {
    std::atomic<std::int32_t> state{0};
    std::atomic<std::uint64_t> owner{0}; // identity number of the source; 0 none
    std::atomic<std::uint64_t> block{0};
    std::uint64_t lastUse = 0; // under the cache mutex
    std::uint64_t frames = 0;
    std::uint32_t channels = 0;
    std::unique_ptr<float[]> buffer; // allocated on first fill, kept until exit
};

// Bytes charged by all peak overviews.
std::atomic<std::uint64_t>& overviewByteCounter() noexcept;

// Stops and resumes the two workers' passes (tests use it to look at requests
// before the prefetch worker serves them). Pausing waits for running passes.
void setWorkersPaused(bool paused) noexcept;

// Posts a read-ahead request for block k and wakes the prefetch worker. Any thread;
// never locks or waits.
void postBlockRequest(const AudioPCMSource& source, std::uint64_t block) noexcept;

// Passes the prefetch worker has run (tests use it to see that it sleeps while idle).
std::uint64_t prefetchPassCount() noexcept;

// The media service's source registry lock; sources are opened and registered under it.
std::mutex& registryMutex();
void registerSource(const std::shared_ptr<AudioPCMSource>& source);
// Before a source opens: the read-ahead and overview workers every source relies on.
// ThreadStartRefused when the system refuses one; nothing is opened then.
void startMediaWorkers();
// The registry itself, in opening order; only while holding registryMutex.
std::vector<std::weak_ptr<AudioPCMSource>>& sourceRegistry();
// Held for the whole of a storage publication; taken before registryMutex.
std::mutex& publicationMutex();

// The cache entry array (for tests of eviction).
CacheEntry* cacheEntries();

} // namespace media_detail

struct AudioPCMSource::Impl {
    std::unique_ptr<PeakOverview> overview; // published by overviewState 2
    std::atomic<std::int32_t> overviewState{0}; // 0 none, 1 building, 2 ready, 3 failed
    std::filesystem::path path;
    int descriptor = -1;
    bool isFloat = false;
    bool deleteOnRelease = false;
    mutable std::mutex fileMutex; // reads and the descriptor switch
    FileStatus openedStatus;
    std::shared_ptr<RetainedPCMFile> retainedCopy;
    std::vector<std::shared_ptr<const void>> owners;
    std::uint64_t frames = 0;
    std::uint64_t identityNumber = 0;
    std::uint32_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint64_t blockCount = 0;
    std::unique_ptr<std::atomic<media_detail::CacheEntry*>[]> blockTable;
    std::array<std::atomic<std::uint64_t>, media_detail::requestSlotCount> requestSlots{};
    std::atomic<std::uint64_t> missCount{0};

    Impl() = default;
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    std::uint32_t bytesPerSample() const noexcept { return isFloat ? 4u : 2u; }
};

} // namespace velmora
