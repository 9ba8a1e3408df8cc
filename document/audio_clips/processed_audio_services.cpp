/*
 * Guards the memory that processed audio may take, checks that tempo-following renders are
 * current, and renders one clip at a new length without changing its pitch. The three functions do
 * not call one another: a caller checks the budget itself before it renders. The render streams
 * the clip's source window through a spectral stretcher block by block into a media writer, which
 * hands back the finished asset.
 */
#include "document/audio_clips/processed_audio_services.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "audio_processing/time_stretch/clip_sample_reader.h"
#include "audio_processing/time_stretch/stretcher.h"
#include "model/tempo_follow.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_media_writer.h"

namespace velmora {

namespace {

constexpr std::uint64_t smallSongSourceBytes = 67108864; // 64 MiB
constexpr std::uint64_t smallSongBudgetBytes = 83886080; // 80 MiB
constexpr std::uint64_t arrangedSourceBytes = 17179869184ull; // 16 GiB
constexpr std::uint64_t arrangedBudgetBytes = 1099511627776ull; // 1 TiB
constexpr std::size_t retainedAssetLimit = 256;
// Output frames per stretcher call; it sets the size of the render buffer, and the last block may
// be shorter.
constexpr std::int64_t renderBlockFrames = 4096;

} // namespace

void checkProcessedAudioBudget(const Song& song, std::uint64_t frames, std::uint64_t channels)
{
    const bool arranged = song.arrangementBars > 0;
    const std::uint64_t largest = arranged ? arrangedSourceBytes : smallSongSourceBytes;
    const std::uint64_t budget = arranged ? arrangedBudgetBytes : smallSongBudgetBytes;
    // Divides instead of multiplying so that huge arguments cannot overflow. The channel test
    // comes first and keeps channels * 4 in range and the divisor no larger than the limit. In a
    // song without arrangement bars, stereo may have at most 67108864 / 8 = 8388608 frames.
    if (frames == 0 || channels == 0 || channels > largest / 4 || frames > largest / (channels * 4))
        throw std::invalid_argument("Processed float audio exceeds the project's source size limit.");

    // Each retained asset counts once, by object.
    std::unordered_set<const AudioAsset*> seen;
    std::uint64_t total = 0;
    // Only the first sight of an asset adds its bytes, so a clip whose history still points to the
    // same asset costs nothing extra. A null asset is refused, which is why the optional
    // tempo-follow state is tested before its asset is passed in.
    auto add = [&](const SharedAudioAsset& asset) {
        if (!asset)
            throw std::invalid_argument("A retained audio source is missing.");
        if (seen.insert(asset.get()).second)
            total += audioAssetByteCount(*asset);
    };
    for (const Track& track : song.tracks)
        for (const AudioClip& clip : track.audioClips) {
            add(clip.asset);
            if (clip.tempoFollow)
                add(clip.tempoFollow->asset);
            for (const ProcessingStep& step : clip.processingHistory)
                for (const AudioClipState& state : step.states) {
                    add(state.asset);
                    if (state.tempoFollow)
                        add(state.tempoFollow->asset);
                }
        }
    const std::uint64_t needed = frames * channels * 4;
    // The new audio needs a slot of its own, so 256 retained assets are already too many. total >
    // budget is tested before the subtraction, which would otherwise wrap.
    if (seen.size() >= retainedAssetLimit || total > budget || budget - total < needed)
        throw std::invalid_argument("Processed float audio plus retained originals exceeds the project audio budget. "
                                    "Remove unused clips or collect media into a portable project.");
}

void refreshTempoAudioClips(Song& song, std::function<bool()> cancel)
{
    // Asked once, on entry; an empty function means the call cannot be cancelled.
    if (cancel && cancel())
        throw std::runtime_error("Tempo-follow rendering cancelled.");
    // Stops at the first clip whose render is stale and changes nothing in the song.
    for (const Track& track : song.tracks)
        for (const AudioClip& clip : track.audioClips)
            if (!isTempoFollowRenderCurrent(song, clip))
                throw std::runtime_error(
                    "Tempo-following clips need a new render before this edit. Render them and try again.");
}

SharedAudioAsset renderStraightClipTiming(const AudioClip& clip, std::uint64_t frames)
{
    const AudioAsset& asset = *clip.asset;
    const int channels = asset.channels;
    // Output frames per source frame, so 2.0 means twice as long. The clip must have an asset and
    // both frame counts must be above zero, since this ratio is also used as a divisor below.
    const double ratio = static_cast<double>(frames) / static_cast<double>(clip.frameCount);
    AudioMediaWriter writer =
        AudioMediaWriter::processing(clip.name + " · Tempo render", asset.sampleRate, channels, frames);

    ClipSampleReader reader(clip.asset, static_cast<std::int64_t>(clip.sourceStartFrame),
                            static_cast<std::int64_t>(clip.frameCount));
    SpectralStretcher stretcher(0);
    stretcher.prepare(channels, SpectralStretcher::windowLengthForRate(asset.sampleRate),
                      SpectralStretcher::hopForRate(asset.sampleRate));
    std::vector<StretchChannelSource> sources;
    for (int c = 0; c < channels; ++c)
        sources.push_back({&reader, c});
    // Priming one input lead past the source position of the output latency
    // lines the output up with the source.
    const auto lead = static_cast<std::int64_t>(stretcher.inputLead());
    // The latency is counted in output frames, so it is divided by the ratio to get source frames:
    // 4096 frames of latency at ratio 2 take 2048 source frames.
    const std::int64_t preRoll = std::llround(static_cast<double>(stretcher.outputLatency()) / ratio);
    StretchInput input{0, sources};
    stretcher.prime(input, lead + preRoll);

    std::vector<float> block(static_cast<std::size_t>(renderBlockFrames * channels));
    const auto total = static_cast<std::int64_t>(frames);
    std::int64_t produced = 0, consumed = 0;
    while (produced < total) {
        const std::int64_t n = std::min(renderBlockFrames, total - produced);
        // The source position is worked out from the running total, not block by block, so
        // rounding errors do not add up. At ratio 1.5 the first three full blocks end at source
        // frames 2731, 5461 and 8192, and so consume 2731, 2730 and 2731.
        const std::int64_t target = std::llround(static_cast<double>(produced + n) / ratio);
        // Continues right after the frames used for priming; leaving out lead or preRoll would
        // feed the stretcher the same source twice.
        input.startOffset = lead + preRoll + consumed;
        stretcher.process(input, target - consumed,
                          StretchOutput::interleaved(block.data(), static_cast<std::size_t>(channels)),
                          static_cast<std::size_t>(n));
        writer.append(block.data(), static_cast<std::uint64_t>(n));
        produced += n;
        consumed = target;
    }
    return writer.finish();
}

} // namespace velmora
