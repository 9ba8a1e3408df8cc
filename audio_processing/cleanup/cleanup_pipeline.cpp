/*
 * Runs the enabled cleanup stages over a window of an audio asset and puts processed audio back
 * into a full-length copy. A stage hands the next one a window, so the noise stage reads what the
 * hum and click stage wrote, or the source itself when that stage is off or changed nothing. A
 * preview is the same run over a smaller window. Splicing walks the original from frame 0 to its
 * end and swaps in the processed frames where the window lies.
 */
#include "audio_processing/cleanup/cleanup_pipeline.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "audio_processing/cleanup/hum_click_repair.h"
#include "storage/media/audio_budgets.h"
#include "storage/media/audio_media_writer.h"

namespace velmora {

AudioCleanupResult processAudioCleanup(const AudioSourceRange& source, const AudioCleanupOptions& options,
                                       const AudioNoiseProfile* profile, const AudioCleanupCallbacks& callbacks)
{
    validateCleanupSource(source);
    options.validate();
    // A reduction of 0 dB counts as off, so the stage is skipped and a null profile is accepted.
    const bool humActive = options.humEnabled && options.humReductionDb > 0.0;
    const bool noiseActive = options.noiseEnabled && options.noiseReductionDb > 0.0;
    // Checked before the first stage, so an unusable profile fails before anything is rendered. It
    // also covers the dereference of profile further down, which depends on the same flag.
    if (noiseActive)
        acceptNoiseProfile(profile, source);

    CleanupProgressReporter reporter(callbacks);
    reporter.report(0.0);
    AudioCleanupResult result;
    AudioSourceRange working = source;
    const bool firstStage = humActive || options.clicksEnabled;
    // Two stages share the progress range: the first runs from 0 to 0.5 and the second from 0.5 to
    // 1. A stage running alone covers all of it.
    if (firstStage)
        working = removeHumAndClicks(source, options, result, reporter, noiseActive ? 0.5 : 1.0);
    if (noiseActive) {
        // Assigning releases the first stage's asset as soon as this one exists.
        working = reduceSpectralNoise(working, options, *profile, reporter, firstStage ? 0.5 : 0.0);
    }
    reporter.report(1.0);

    result.asset = working.asset;
    result.start = working.start;
    result.frames = working.frames;
    // Comparing asset pointers is enough, because a stage with nothing to do returns the window it
    // was given.
    result.changed = working.asset != source.asset;
    return result;
}

AudioCleanupResult prepareCleanupPreview(const AudioSourceRange& source, const AudioCleanupOptions& options,
                                         std::uint64_t first, std::uint64_t frames, const AudioNoiseProfile* profile,
                                         const AudioCleanupCallbacks& callbacks)
{
    validateCleanupSource(source);
    // Testing first against the length before subtracting keeps the unsigned difference from
    // wrapping, and no sum of first and frames is formed that could overflow. With 100 frames,
    // first 90 and frames 20, 10 remain and the request is refused.
    if (frames == 0 || first >= source.frames || source.frames - first < frames)
        throw std::invalid_argument("Choose a nonempty cleanup preview inside the source range.");
    if (frames > static_cast<std::uint64_t>(source.asset->sampleRate) * 30)
        throw std::invalid_argument("Cleanup previews must be at most 30 seconds.");
    // The preview window's edges are the pipeline's edges, so click detection near them sees no
    // audio outside the preview.
    return processAudioCleanup(AudioSourceRange{source.asset, source.start + first, frames}, options, profile,
                               callbacks);
}

std::shared_ptr<const AudioAsset> spliceCleanedSource(const AudioSourceRange& clipWindow,
                                                      const AudioCleanupResult& result,
                                                      const AudioCleanupCallbacks& callbacks)
{
    const AudioAsset& original = *clipWindow.asset;
    // The null test must stay ahead of the two comparisons that read the asset.
    if (result.frames != clipWindow.frames || result.asset == nullptr || result.asset->sampleRate != original.sampleRate
        || result.asset->channels != original.channels)
        throw std::invalid_argument("Cleanup must retain the original source length, sample rate and channels.");
    return spliceProcessedRange(
        clipWindow, {result.asset, result.start, result.frames}, " cleaned",
        [&callbacks] { throwIfCleanupCancelled(callbacks); }, callbacks.progress);
}

std::shared_ptr<const AudioAsset> spliceProcessedRange(const AudioSourceRange& window,
                                                       const AudioSourceRange& processed, const char* suffix,
                                                       const std::function<void()>& throwIfCancelled,
                                                       const std::function<void(double)>& progress)
{
    const AudioAsset& original = *window.asset;
    const std::uint64_t total = audioAssetFrameCount(original);
    const std::uint64_t s = window.start;
    const std::uint64_t n = window.frames;
    // Returning the asset itself is only right when its frame 0 is the window's first frame, hence
    // the test of processed.start.
    if (s == 0 && n == total && processed.start == 0)
        return processed.asset;

    AudioMediaWriter writer =
        AudioMediaWriter::processing(original.name + suffix, original.sampleRate, original.channels, total);
    const auto channels = static_cast<std::uint64_t>(original.channels);
    const auto reservation = reserveMemoryRender(channels * 262144);
    std::vector<float> buffer(static_cast<std::size_t>(cleanupBlockFrames * channels));
    for (std::uint64_t f = 0; f < total;) {
        throwIfCancelled();
        // Stretches never cross the window's edges, so each comes from one asset.
        const std::uint64_t edge = f < s ? s : (f < s + n ? s + n : total);
        // For a window of 100,000 to 150,000 in 200,000 frames, the stretches are 65,536, 34,464,
        // 50,000 and 50,000.
        const std::uint64_t count = std::min(cleanupBlockFrames, edge - f);
        if (f >= s && f < s + n)
            readAudioAssetFrames(*processed.asset, processed.start + f - s, count, buffer.data());
        else
            readAudioAssetFrames(original, f, count, buffer.data());
        writer.append(buffer.data(), count);
        f += count;
        // f has already advanced here, so the last stretch reports 0.9.
        if (progress)
            progress(0.8 + 0.1 * static_cast<double>(f) / static_cast<double>(total));
    }
    throwIfCancelled();
    return writer.finish();
}

} // namespace velmora
