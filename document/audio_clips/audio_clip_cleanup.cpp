/*
 * Cleans the stretch of audio a clip plays and swaps the result into the clip.
 * audioClipCleanupSource finds the clip through requireCleanupClip and names the frames to read;
 * these pass through processAudioCleanup and spliceCleanedSource while the caller's song is only
 * read. The clip is then changed on a copy of the song, and assigning that copy back is the last
 * step, so a refusal or a cancel before it leaves the caller's song as it was.
 */
#include "document/audio_clips/audio_clip_cleanup.h"

#include <stdexcept>

#include "audio_processing/cleanup/cleanup_pipeline.h"
#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "model/audio/audio_clip_history.h"
#include "model/audio/audio_clip_queries.h"
#include "model/audio/audio_clip_rules.h"
#include "model/audio/tempo_follow.h"

namespace velmora {

// The returned reference points into the song's own clip list, so it must not be used after that
// list changes or the song is assigned.
const AudioClip& requireCleanupClip(const Song& song, int trackIndex, std::string_view clipId)
{
    if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= song.tracks.size())
        throw std::invalid_argument("Select an existing audio track.");
    const Track& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    if (track.kind != 1)
        throw std::invalid_argument("Choose an audio track for recording cleanup.");
    for (const AudioClip& clip : track.audioClips)
        if (clip.id == clipId) {
            requireAudioClipEditable(song, track, clip);
            return clip;
        }
    throw std::invalid_argument("The audio clip no longer exists.");
}

AudioSourceRange audioClipCleanupSource(const Song& song, int trackIndex, std::string_view clipId)
{
    const AudioClip& clip = requireCleanupClip(song, trackIndex, clipId);
    // A tempo-following clip's own asset is a render, so cleaning reads the retained original
    // instead and the render is made anew from it.
    if (clip.tempoFollow) {
        const TempoFollowSourceWindow window = resolveTempoFollowSource(*clip.tempoFollow);
        return AudioSourceRange{clip.tempoFollow->asset, window.firstFrame, window.frameCount};
    }
    return AudioSourceRange{clip.asset, clip.sourceStartFrame, clip.frameCount};
}

AudioCleanupResult cleanupAudioClip(Song& song, int trackIndex, const std::string& clipId,
                                    const AudioCleanupOptions& options, const AudioNoiseProfile* profile,
                                    const AudioCleanupCallbacks& callbacks)
{
    validateAudioClips(song);
    const AudioSourceRange window = audioClipCleanupSource(song, trackIndex, clipId);
    throwIfCleanupCancelled(callbacks);

    // Processing covers 0 to 0.8 of the caller's progress.
    AudioCleanupCallbacks inner;
    inner.isCancelled = callbacks.isCancelled;
    // Half of the processing is reported as 0.4. The lambda holds callbacks by reference, which
    // works because inner does not outlive this call.
    if (callbacks.progress)
        inner.progress = [&callbacks](double fraction) { callbacks.progress(0.8 * fraction); };
    const AudioCleanupResult result = processAudioCleanup(window, options, profile, inner);
    // With nothing changed, the song gets neither a new asset nor a history entry, yet progress
    // still ends at 1.
    if (!result.changed) {
        throwIfCleanupCancelled(callbacks);
        if (callbacks.progress)
            callbacks.progress(1.0);
        return result;
    }

    const SharedAudioAsset replacement = spliceCleanedSource(window, result, callbacks);
    throwIfCleanupCancelled(callbacks);

    Song copy = song;
    Track& track = requireAudioTrack(copy, trackIndex);
    AudioClip& clip = track.requireAudioClip(clipId);
    // The state must be saved before the source is replaced, or the history entry would hold the
    // cleaned audio.
    clip.pushProcessingHistory("Recording cleanup", {makeAudioClipState(clip)});
    const bool followsTempo = clip.tempoFollow.has_value();
    replaceProcessedClipSource(clip, replacement);
    // A tempo-following clip renders its cleaned original before the edit lands,
    // so it never plays the render of the audio it replaced.
    if (followsTempo)
        refreshTempoAudioClips(copy, callbacks.isCancelled);

    throwIfCleanupCancelled(callbacks);
    validateAudioClips(copy);
    if (callbacks.progress)
        callbacks.progress(1.0);
    // The progress callback just above may itself lead to a cancel, so this is the last chance to
    // stop before the song is assigned.
    throwIfCleanupCancelled(callbacks);
    song = std::move(copy);
    return result;
}

void replaceProcessedClipSource(AudioClip& clip, const SharedAudioAsset& replacement)
{
    if (clip.tempoFollow) {
        // The processed original replaces the retained one; the render no longer
        // matches it, so the clip counts as not rendered; its musical timing stays.
        TempoFollowState& state = *clip.tempoFollow;
        state.asset = replacement;
        state.renderedContext = 0;
        state.renderedLengthTicks = 0;
        state.clearRenderedTiming();
    } else {
        // The replacement has the old source's full length: start and count stay.
        clip.asset = replacement;
    }
}

} // namespace velmora
