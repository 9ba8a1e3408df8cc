/*
 * Decides whether a new block of float audio fits in a song, given what its clips already keep
 * alive. Song::checkProcessedAudioBudget first tests the new source on its own, then collects the
 * assets held by clips, their tempo-follow originals and their processing history, and finally
 * tests the sum. It returns quietly or throws std::invalid_argument, and changes nothing.
 */
#include <cstdint>
#include <stdexcept>
#include <unordered_set>

#include "model/audio/audio_clip.h"
#include "model/song.h"
#include "storage/media/audio_asset.h"

namespace velmora {

namespace {

constexpr std::uint64_t smallSourceBytes = 67108864; // 64 MiB
constexpr std::uint64_t smallProjectBytes = 83886080; // 80 MiB
constexpr std::uint64_t largeSourceBytes = 17179869184ull; // 16 GiB
constexpr std::uint64_t largeProjectBytes = 1099511627776ull; // 1 TiB
constexpr std::size_t maxRetainedAssets = 255;

// Each retained asset once, by object identity, with its stored size.
class RetainedAssets {
public:
    void add(const SharedAudioAsset& asset)
    {
        if (!asset)
            throw std::invalid_argument("A retained audio source is missing.");
        // Sharing one object costs nothing extra, but two equal assets held in separate objects
        // count twice.
        if (seen.insert(asset.get()).second)
            bytes += audioAssetByteCount(*asset);
    }

    // Serves clips and history states alike, as both carry an asset and an optional tempoFollow.
    template <class Record>
    void addRecord(const Record& record)
    {
        add(record.asset);
        if (record.tempoFollow)
            add(record.tempoFollow->asset);
    }

    std::unordered_set<const AudioAsset*> seen;
    std::uint64_t bytes = 0;
};

} // namespace

void Song::checkProcessedAudioBudget(std::uint64_t frames, std::uint64_t channels) const
{
    const bool small = arrangementBars <= 0;
    const std::uint64_t sourceLimit = small ? smallSourceBytes : largeSourceBytes;
    const std::uint64_t projectLimit = small ? smallProjectBytes : largeProjectBytes;
    // channels x 4 cannot overflow for any channel count that passes the first test.
    if (frames == 0 || channels == 0 || channels > sourceLimit / 4 || frames > sourceLimit / (channels * 4))
        throw std::invalid_argument("Processed float audio exceeds the project's source size limit.");

    RetainedAssets retained;
    for (const Track& track : tracks)
        for (const AudioClip& clip : track.audioClips) {
            retained.addRecord(clip);
            for (const ProcessingStep& step : clip.processingHistory)
                for (const AudioClipState& state : step.states)
                    retained.addRecord(state);
        }
    // The source test above bounds this product: stereo in a small project passes with at most
    // 8388608 frames, which is 64 MiB.
    const std::uint64_t needed = frames * channels * 4;
    // The over-limit test has to precede the subtraction, which would otherwise wrap to a huge
    // unsigned remainder.
    if (retained.seen.size() > maxRetainedAssets || retained.bytes > projectLimit
        || projectLimit - retained.bytes < needed)
        throw std::invalid_argument("Processed float audio plus retained originals exceeds the project audio budget. "
                                    "Remove unused clips or collect media into a portable project.");
}

} // namespace velmora
