/*
 * Renders a set of equally long clips through one stretcher, so that all their channels follow the
 * same time map and stay aligned. Each clip gets a reader feeding its engine channels and a writer
 * collecting them again. The loop turns output frames into source positions, processes a block and
 * splits the interleaved result by clip. Finished assets come back in clip order, reversed ones
 * turned back to source order unless a playing-order name was given.
 */
#include "audio_processing/tempo_follow/linked_stem_timing.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "audio_processing/time_stretch/clip_sample_reader.h"
#include "audio_processing/time_stretch/stretcher.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_media_writer.h"

namespace velmora {

namespace {

constexpr std::size_t blockFrames = 256;
constexpr std::uint64_t reverseBlockFrames = 65536;

void refuse(const char* sentence)
{
    throw std::invalid_argument(sentence);
}

// An empty function means the render cannot be cancelled. A cancel throws runtime_error, whereas
// refusals throw invalid_argument.
void checkCancel(const std::function<bool()>& cancel)
{
    if (cancel && cancel())
        throw std::runtime_error("Audio processing cancelled.");
}

// Stores a finished render backwards, so the asset runs in source order.
std::shared_ptr<const AudioAsset> reversedCopy(const std::shared_ptr<const AudioAsset>& asset, std::uint64_t frames,
                                               const std::function<bool()>& cancel)
{
    const int channels = asset->channels;
    AudioMediaWriter writer = AudioMediaWriter::processing(asset->name, asset->sampleRate, channels, frames);
    std::vector<float> block(static_cast<std::size_t>(std::min(frames, reverseBlockFrames)) * channels);
    std::vector<float> turned(block.size());
    // Reads blocks from the end towards the start and flips each one. With 100000 frames it takes
    // 34464 to 99999 first, then 0 to 34463.
    for (std::uint64_t end = frames; end > 0;) {
        checkCancel(cancel);
        const std::uint64_t count = std::min(end, reverseBlockFrames);
        end -= count;
        readAudioAssetFrames(*asset, end, count, block.data());
        // Moves whole frames, so the channel order inside a frame is kept.
        for (std::uint64_t f = 0; f < count; ++f)
            std::copy_n(block.data() + (count - 1 - f) * channels, channels, turned.data() + f * channels);
        writer.append(turned.data(), count);
    }
    return writer.finish();
}

// The render of renderLinkedStemTiming; with a playingOrderName every result
// is named so and kept in playing order, a reversed clip's too.
std::vector<std::shared_ptr<const AudioAsset>> renderStems(const std::vector<AudioClip>& clips,
                                                           std::uint64_t outputFrames, const StemTimeMap& timeMap,
                                                           const std::function<bool()>& cancel,
                                                           const std::string* playingOrderName)
{
    if (clips.empty() || clips.size() > maxLinkedStemsPerRender)
        refuse("Choose at most 64 stems for one timing render.");
    // The first pass tests the front clip itself, so its asset is known to be present before the
    // other clips are compared with it.
    for (const AudioClip& clip : clips)
        if (!clip.asset || clip.asset->sampleRate != clips.front().asset->sampleRate
            || clip.frameCount != clips.front().frameCount)
            refuse("Linked stems must have equal sample rate and visible source duration.");
    const int rate = clips.front().asset->sampleRate;

    // Readers first (their addresses must not move), then the engine channels.
    std::vector<std::unique_ptr<ClipSampleReader>> readers;
    // Channels follow clip order: a stereo, a mono and a stereo clip take engine channels 0 to 1,
    // 2, and 3 to 4. The split after processing relies on this order.
    std::vector<StretchChannelSource> sources;
    std::vector<AudioMediaWriter> writers;
    readers.reserve(clips.size());
    writers.reserve(clips.size());
    for (const AudioClip& clip : clips) {
        readers.push_back(
            std::make_unique<ClipSampleReader>(clip.asset, static_cast<std::int64_t>(clip.sourceStartFrame),
                                               static_cast<std::int64_t>(clip.frameCount), clip.reversed));
        for (int c = 0; c < clip.asset->channels; ++c)
            sources.push_back(StretchChannelSource{readers.back().get(), c});
        writers.push_back(
            AudioMediaWriter::processing(playingOrderName ? *playingOrderName : clip.name + " \xC2\xB7 Tempo render",
                                         rate, clip.asset->channels, outputFrames));
    }
    const int engineChannels = static_cast<int>(sources.size());

    SpectralStretcher engine(0);
    // The front clip can stand for the rest, because rate and frame count were checked to be
    // equal.
    const SpectralStretcher::SourceWindow size = SpectralStretcher::windowForSource(rate, clips.front().frameCount);
    engine.prepare(engineChannels, size.window, size.hop);

    const double lead = static_cast<double>(engine.inputLead());
    const double out0 = static_cast<double>(engine.outputLatency());
    // Maps an output frame to an input position counted with the engine's lead. The finite test
    // comes before llround, whose result is unspecified for NaN and infinity.
    auto position = [&](double x) {
        const double p = lead + timeMap(x);
        if (!std::isfinite(p) || p > 2147483647.0)
            refuse("Audio timing source position exceeds the supported range.");
        return static_cast<std::int64_t>(std::llround(p));
    };

    // The engine is primed with everything up to the position that belongs to its output latency.
    // If lead and latency were both 2048 and the map the identity, t would be 4096.
    std::int64_t t = std::max(static_cast<std::int64_t>(engine.inputLead()), position(out0));
    engine.prime(StretchInput{0, sources}, t);

    std::vector<float> output(blockFrames * static_cast<std::size_t>(engineChannels));
    std::vector<float> staging(blockFrames * 2);
    for (std::uint64_t produced = 0; produced < outputFrames;) {
        checkCancel(cancel);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(outputFrames - produced, blockFrames));
        produced += n;
        // Computed from the total produced, not by adding steps, so rounding errors do not build
        // up: a map of 0.7x advances 179 or 180 frames per 256. The max keeps the position from
        // moving backwards where the map dips; such a block takes no new input.
        const std::int64_t next = std::max(t, position(static_cast<double>(produced) + out0));
        engine.process(StretchInput{t, sources}, next - t,
                       StretchOutput::interleaved(output.data(), static_cast<std::size_t>(engineChannels)), n);
        t = next;
        std::size_t first = 0;
        for (std::size_t k = 0; k < clips.size(); ++k) {
            const std::size_t channels = static_cast<std::size_t>(clips[k].asset->channels);
            // Starts with room for stereo and grows once a clip has more channels.
            if (staging.size() < n * channels)
                staging.resize(n * channels);
            for (std::size_t f = 0; f < n; ++f)
                for (std::size_t c = 0; c < channels; ++c)
                    staging[f * channels + c] = output[f * static_cast<std::size_t>(engineChannels) + first + c];
            writers[k].append(staging.data(), n);
            // Moves to the next clip's first engine channel.
            first += channels;
        }
    }

    std::vector<std::shared_ptr<const AudioAsset>> results;
    results.reserve(clips.size());
    for (std::size_t k = 0; k < clips.size(); ++k) {
        checkCancel(cancel);
        std::shared_ptr<const AudioAsset> asset = writers[k].finish();
        // A reversed clip was read backwards, so its render is in playing order. Turning it round
        // suits a clip that keeps its reversed flag; with a playing-order name that step is
        // skipped.
        if (clips[k].reversed && playingOrderName == nullptr)
            asset = reversedCopy(asset, outputFrames, cancel);
        results.push_back(std::move(asset));
    }
    // Clips that show the same source range in the same direction share one asset. Since earlier
    // entries are already settled, three equal clips all end up with the first one's result,
    // including its name.
    for (std::size_t k = 1; k < clips.size(); ++k)
        for (std::size_t e = 0; e < k; ++e)
            if (clips[e].asset == clips[k].asset && clips[e].sourceStartFrame == clips[k].sourceStartFrame
                && clips[e].frameCount == clips[k].frameCount && clips[e].reversed == clips[k].reversed) {
                results[k] = results[e];
                break;
            }
    return results;
}

} // namespace

std::vector<std::shared_ptr<const AudioAsset>> renderLinkedStemTiming(const std::vector<AudioClip>& clips,
                                                                      std::uint64_t outputFrames,
                                                                      const StemTimeMap& timeMap,
                                                                      const std::function<bool()>& cancel)
{
    // The null name selects names derived from the clips and source order for reversed ones.
    return renderStems(clips, outputFrames, timeMap, cancel, nullptr);
}

std::shared_ptr<const AudioAsset> renderStemTimingInPlayingOrder(const AudioClip& clip, std::uint64_t outputFrames,
                                                                 const StemTimeMap& timeMap, const std::string& name,
                                                                 const std::function<bool()>& cancel)
{
    // One clip in gives exactly one result, so front() is valid; refusals and cancels throw before
    // it.
    return renderStems({clip}, outputFrames, timeMap, cancel, &name).front();
}

} // namespace velmora
