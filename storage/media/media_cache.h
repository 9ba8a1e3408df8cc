#pragma once

#include "storage/media/audio_asset.h"

#include <cstdint>
#include <vector>

// The media service: one process-wide block cache of 384 entries of 65,536
// frames over every open disk PCM source, a prefetch worker that sleeps until a
// read-ahead request is posted and then serves it, and a peak-overview worker that
// builds the overviews of new sources.

namespace velmora {

struct MediaStatistics {
    std::uint64_t mediaBytes = 0; // cache buffers plus peak overviews
    std::uint64_t missCount = 0; // realtime reads that found no cached block
    std::uint64_t residentBytes = 0; // resident audio budget total
};

// One sample of the asset (0 outside it). Any thread, including the audio thread:
// never blocks, allocates or locks. An uncached block reads as 0 and is requested.
float audioAssetSample(const AudioAsset& asset, std::uint64_t frame, std::uint32_t channel) noexcept;

// Largest absolute sample over the range (approximate for resident media, from
// the peak overview for disk media; 0 until the overview is built).
float audioAssetPeak(const AudioAsset& asset, std::uint64_t firstFrame, std::uint64_t frameCount,
                     std::uint32_t channel);

// Reads the blocks of the range into the cache (blocking; holds the cache lock
// and reads the file). firstFrame -1 serves the source's pending requests.
void prefetchPcmBlocks(const AudioPCMSource& source, std::int64_t firstFrame, std::uint64_t frameCount);

// Builds the source's peak overview once (the overview worker calls it).
void buildPeakOverview(const AudioPCMSource& source);

// While one lives on a thread, the disk sources that thread opens are left to it:
// the overview worker passes them by until a PeakOverviewBuilder is made for them
// (an open builds the overview from the bytes it hashes, so the worker would read
// the file a second time if it got there first).
class OverviewsBuiltByOpener {
public:
    OverviewsBuiltByOpener() noexcept;
    ~OverviewsBuiltByOpener();
    OverviewsBuiltByOpener(const OverviewsBuiltByOpener&) = delete;
    OverviewsBuiltByOpener& operator=(const OverviewsBuiltByOpener&) = delete;
};

// Builds a disk source's peak overview from its raw little-endian PCM bytes,
// handed over in file order by a pass that reads the file anyway (an open's
// digest), so that the overview worker need not read it again. Construction
// claims the source's overview; one that is built, being built or over the
// budget leaves the builder unclaimed, and publish then does nothing. A claimed
// builder destroyed unpublished hands the overview back to the worker.
class PeakOverviewBuilder {
public:
    explicit PeakOverviewBuilder(const AudioPCMSource& source);
    ~PeakOverviewBuilder();
    PeakOverviewBuilder(const PeakOverviewBuilder&) = delete;
    PeakOverviewBuilder& operator=(const PeakOverviewBuilder&) = delete;

    bool claimed() const noexcept { return charge != 0; }

    // The next count bytes of the file (any split).
    void add(const char* bytes, std::uint64_t count);

    // True once a float sample seen was infinite or NaN.
    bool sawNonfinite() const noexcept { return nonfinite; }

    // Publishes the overview of the whole file (every byte added, all finite).
    void publish();

    // Gives up a claimed overview for good: the worker will not retry it.
    void fail() noexcept;

private:
    void addSamples(const unsigned char* bytes, std::uint64_t samples);
    void release(std::int32_t state) noexcept;

    const AudioPCMSource& source;
    std::uint64_t charge = 0;
    std::uint64_t samplesPerPeak = 0;
    std::uint64_t framesPerPeak = 0;
    std::uint64_t sampleIndex = 0;
    std::uint32_t channels = 0;
    std::uint32_t width = 0;
    bool isFloat = false;
    bool nonfinite = false;
    unsigned char partial[4] = {};
    std::uint32_t partialBytes = 0;
    // Per level-0 peak and channel: |sample| for 16-bit, the absolute value's
    // bits for float (ordered as the values are).
    std::vector<std::uint32_t> magnitudes;
};

MediaStatistics mediaStatistics();

} // namespace velmora
