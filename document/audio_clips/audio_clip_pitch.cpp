/*
 * Finds the clip and source range for pitch editing, checks that an earlier analysis still matches
 * them, and swaps in corrected audio. The correction is rendered and spliced before the song is
 * copied, so an unchanged result costs no copy and adds no history entry. Cancellation is checked
 * between the long steps and once more just before the finished copy is moved into the caller's
 * song.
 */
#include "document/audio_clips/audio_clip_pitch.h"

#include <stdexcept>

#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "document/audio_clips/audio_clip_cleanup.h"
#include "model/audio/audio_clip_history.h"
#include "model/audio/audio_clip_queries.h"
#include "model/audio/audio_clip_rules.h"

namespace velmora {

// The returned reference points into the song passed in, so it must not be used after that song is
// replaced or its clips change.
const AudioClip& requirePitchClip(const Song& song, int trackIndex, std::string_view clipId)
{
    // The negative test comes first, since the cast would turn -1 into a huge index.
    if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= song.tracks.size())
        throw std::invalid_argument("Select an existing audio track.");
    const Track& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    if (track.kind != 1)
        throw std::invalid_argument("Choose an audio recording for pitch editing.");
    for (const AudioClip& clip : track.audioClips)
        if (clip.id == clipId) {
            requireAudioClipEditable(song, track, clip);
            return clip;
        }
    throw std::invalid_argument("The source recording no longer exists.");
}

AudioPitchSource audioClipPitchSource(const Song& song, int trackIndex, std::string_view clipId)
{
    // The processing source is the one the recording cleanup works on.
    const AudioSourceRange range = audioClipCleanupSource(song, trackIndex, clipId);
    return AudioPitchSource{range.asset, range.start, range.frames};
}

void requireCurrentPitchSource(const Song& song, int trackIndex, std::string_view clipId,
                               const AudioPitchAnalysis& analysis, const std::vector<AudioPitchNote>& edits)
{
    // Run before the source comparison so that a deleted or locked clip is refused with its own
    // message, not as a changed source.
    requirePitchClip(song, trackIndex, clipId);
    const AudioPitchSource current = audioClipPitchSource(song, trackIndex, clipId);
    // The same asset object, not merely equal content: a replaced source needs a new analysis.
    if (current.asset != analysis.source.asset || current.start != analysis.source.start
        || current.length != analysis.source.length)
        throw std::invalid_argument("The recording source changed. Analyze the current clip again.");
    validatePitchEdits(analysis, edits);
}

AudioPitchResult correctAudioClipPitch(Song& song, int trackIndex, const std::string& clipId,
                                       const AudioPitchAnalysis& analysis, const std::vector<AudioPitchNote>& edits,
                                       const AudioPitchRenderOptions& options, const AudioCleanupCallbacks& callbacks)
{
    validateAudioClips(song);
    requireCurrentPitchSource(song, trackIndex, clipId, analysis, edits);
    if (!requirePitchClip(song, trackIndex, clipId).timingLinkId.empty())
        throw std::invalid_argument("Unlink this timing group before correcting one stem's pitch.");
    throwIfPitchCancelled(callbacks);

    // The render covers 0 to 0.8 of the caller's progress.
    AudioCleanupCallbacks inner;
    inner.isCancelled = callbacks.isCancelled;
    // The lambda holds the caller's callbacks by reference, which is sound because it is used just
    // for the render call below. A render fraction of 0.5 is reported as 0.4.
    if (callbacks.progress)
        inner.progress = [&callbacks](double fraction) { callbacks.progress(0.8 * fraction); };
    const AudioPitchResult result = renderAudioPitchCorrection(analysis, edits, options, inner);
    if (!result.changed) {
        if (callbacks.progress)
            callbacks.progress(1.0);
        throwIfPitchCancelled(callbacks);
        return result;
    }

    const std::shared_ptr<const AudioAsset> replacement =
        spliceCorrectedPitchSource(analysis.source, result, callbacks);
    throwIfPitchCancelled(callbacks);

    Song copy = song;
    Track& track = requireAudioTrack(copy, trackIndex);
    AudioClip& clip = track.requireAudioClip(clipId);
    // The state is recorded before the source is replaced; afterwards it would hold the corrected
    // asset and the earlier one would be lost from this entry.
    clip.pushProcessingHistory("Pitch correction", {makeAudioClipState(clip)});
    // Read before the replacement, so the choice below rests on the clip as it was.
    const bool tempoFollowing = clip.tempoFollow.has_value();
    replaceProcessedClipSource(clip, replacement);
    // A tempo-following clip renders its corrected original before the edit lands;
    // any other clip simply plays the new asset.
    if (tempoFollowing)
        refreshTempoAudioClips(copy, callbacks.isCancelled);

    throwIfPitchCancelled(callbacks);
    validateAudioClips(copy);
    if (callbacks.progress)
        callbacks.progress(1.0);
    // Checked again after the final progress report, because that callback may itself lead to a
    // cancel. Past this line the edit is committed.
    throwIfPitchCancelled(callbacks);
    song = std::move(copy);
    return result;
}

} // namespace velmora
