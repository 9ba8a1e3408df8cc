/*
 * Scales one clip so that its loudest heard sample, after gain and fades, meets a target. The work
 * runs on a copy of the song: the peak is measured through the clip's own window, target divided
 * by peak gives one scale, and that scale goes into new assets. A plain clip has its heard window
 * written out with gain and fades included, while a tempo-following clip has its whole original
 * and its render scaled. When tempo clips must be refreshed first, an outer copy holds both steps,
 * so an exception in either leaves the caller's song alone.
 */
#include "document/audio_clips/audio_clip_normalize.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "audio_processing/time_stretch/clip_sample_reader.h"
#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "model/audio/audio_clip_history.h"
#include "model/audio/audio_clip_queries.h"
#include "model/audio/audio_clip_rules.h"
#include "model/audio/tempo_follow.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_media_writer.h"

namespace velmora {

namespace {

// Audio is written in blocks of at most this many frames, so the buffer does not grow with the
// clip: 150000 frames go through as 65536, 65536 and 18928.
constexpr std::uint64_t chunkFrames = 65536;

// The heard gain of clip frame i: fade times clip gain, in double precision.
double heardGain(const AudioClip& clip, std::uint64_t frame, double rate)
{
    // Fades are looked up in seconds from the clip's start, hence the division by the rate: frame
    // 24000 at 48000 Hz asks for 0.5.
    return static_cast<double>(audioClipFadeGain(clip, static_cast<double>(frame) / rate))
        * static_cast<double>(clip.gain);
}

void normalizeOnCopy(Song& song, int trackIndex, const std::string& clipId, float target)
{
    validateAudioClips(song);
    if (!std::isfinite(target) || target <= 0.0f || target > 1.0f)
        throw std::invalid_argument("Normalization target must be above zero and at most 1.");

    Song copy = song;
    Track& track = requireAudioTrack(copy, trackIndex);
    AudioClip& clip = track.requireAudioClip(clipId);
    requireAudioClipEditable(copy, track, clip);
    const AudioAsset& asset = *clip.asset;
    const auto channels = static_cast<std::uint64_t>(asset.channels);
    copy.checkProcessedAudioBudget(clip.frameCount, channels);

    const double rate = static_cast<double>(asset.sampleRate);
    // The reader is given the reversal flag, so index i is the i-th frame as played, matching the
    // position at which the fade is looked up.
    ClipSampleReader reader(clip.asset, static_cast<std::int64_t>(clip.sourceStartFrame),
                            static_cast<std::int64_t>(clip.frameCount), clip.reversed);
    double peak = 0.0;
    for (std::uint64_t i = 0; i < clip.frameCount; ++i) {
        const double gain = heardGain(clip, i, rate);
        for (std::uint64_t c = 0; c < channels; ++c)
            peak = std::max(peak, std::abs(gain * reader.sample(static_cast<std::int64_t>(i), static_cast<int>(c))));
    }
    // A clip with zero gain counts as silent too, because the peak includes the gain. Stopping
    // here also keeps the next division from dividing by zero.
    if (peak == 0.0)
        throw std::invalid_argument("Silent audio cannot be normalized.");
    // A target of 0.8 and a peak of 0.4 give a scale of 2.
    const double scale = static_cast<double>(target) / peak;

    if (clip.tempoFollow) {
        clip.pushProcessingHistory("Normalize tempo source", {makeAudioClipState(clip)});
        TempoFollowState& state = *clip.tempoFollow;
        // Held separately because state.asset is overwritten before the comparison that needs the
        // old original.
        const SharedAudioAsset original = state.asset;
        // Gain and fades stay on the clip and multiply the scaled samples, so they are left out of
        // the asset here.
        const SharedAudioAsset scaledOriginal = scaleAudioAsset(AudioScaleContext{copy, scale}, *original);
        state.asset = scaledOriginal;
        // A render that is the original itself stays the original.
        clip.asset = clip.asset == original ? scaledOriginal : scaleAudioAsset(AudioScaleContext{copy, scale}, asset);
    } else {
        AudioMediaWriter writer =
            AudioMediaWriter::processing(clip.name + " normalized", asset.sampleRate, asset.channels, clip.frameCount);
        std::vector<float> chunk(chunkFrames * channels);
        for (std::uint64_t first = 0; first < clip.frameCount; first += chunkFrames) {
            const std::uint64_t count = std::min(chunkFrames, clip.frameCount - first);
            for (std::uint64_t j = 0; j < count; ++j) {
                const double gain = heardGain(clip, first + j, rate) * scale;
                for (std::uint64_t c = 0; c < channels; ++c)
                    chunk[j * channels + c] = static_cast<float>(
                        gain * reader.sample(static_cast<std::int64_t>(first + j), static_cast<int>(c)));
            }
            writer.append(chunk.data(), count);
        }
        const SharedAudioAsset normalized = writer.finish();
        // Captured while the clip still has its old asset and settings, which the lines below
        // overwrite.
        const AudioClipState before = makeAudioClipState(clip);
        clip.asset = normalized;
        clip.pushProcessingHistory("Normalize", {before});
        // The new samples already hold the trim, reversal, gain and fades; leaving one of these
        // set would apply it twice.
        clip.sourceStartFrame = 0;
        clip.reversed = false;
        clip.gain = 1.0f;
        clip.fadeIn = 0.0;
        clip.fadeOut = 0.0;
        clip.fadeInCurve = static_cast<std::int32_t>(AudioFadeCurve::Linear);
        clip.fadeOutCurve = static_cast<std::int32_t>(AudioFadeCurve::Linear);
        // The new asset ends with the clip: a release tail past it is gone.
        clip.tailFrames = 0;
    }
    validateAudioClips(copy);
    song = std::move(copy);
}

} // namespace

void normalizeAudioClip(Song& song, int trackIndex, const std::string& clipId, float target)
{
    if (checkTempoFollowBudget(song)) {
        Song refreshed = song;
        // The peak must be measured on up-to-date renders, so the refresh comes first. The empty
        // argument stands where pitch correction passes its cancel callback.
        refreshTempoAudioClips(refreshed, {});
        normalizeOnCopy(refreshed, trackIndex, clipId, target);
        song = std::move(refreshed);
        return;
    }
    normalizeOnCopy(song, trackIndex, clipId, target);
}

SharedAudioAsset scaleAudioAsset(const AudioScaleContext& context, const AudioAsset& asset)
{
    const std::uint64_t frames = audioAssetFrameCount(asset);
    const auto channels = static_cast<std::uint64_t>(asset.channels);
    context.song.checkProcessedAudioBudget(frames, channels);
    AudioMediaWriter writer =
        AudioMediaWriter::processing(asset.name + " normalized", asset.sampleRate, asset.channels, frames);
    std::vector<float> chunk(chunkFrames * channels);
    for (std::uint64_t first = 0; first < frames; first += chunkFrames) {
        const std::uint64_t count = std::min(chunkFrames, frames - first);
        readAudioAssetFrames(asset, first, count, chunk.data());
        for (std::uint64_t i = 0; i < count * channels; ++i)
            chunk[i] = static_cast<float>(static_cast<double>(chunk[i]) * context.scale);
        writer.append(chunk.data(), count);
    }
    return writer.finish();
}

} // namespace velmora
