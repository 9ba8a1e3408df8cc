/*
 * Moves one edge of a clip and fits its audio to the new length at the same pitch.
 * stretchAudioClipEdge sends a tempo-following clip to stretchMusically, which changes its musical
 * length and position and renders it again. Other clips go to stretchPlainly, which takes the new
 * start and frame count from a plan, renders a new source and rewrites the clip's fields to match
 * it. Both paths edit a copy of the song, save the earlier clip state in the history and assign
 * the copy back after validation.
 */
#include "document/audio_clips/audio_clip_edge_stretch.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "document/audio_clips/audio_clip_edits.h"
#include "document/audio_clips/clip_processing_history.h"
#include "audio_processing/tempo_follow/linked_stem_timing.h"
#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "document/audio_clips/tempo_follow_edits.h"
#include "model/audio/audio_clip_history.h"
#include "model/audio/audio_clip_queries.h"
#include "model/audio/audio_clip_rules.h"
#include "model/audio/tempo_follow.h"
#include "storage/media/audio_asset.h"

namespace velmora {

namespace {

// Counts the clip's present frames, not the length asked for; a shorter clip is refused.
constexpr std::uint64_t shortestStretch = 64;

// Needs a clip with tempoFollow set, since its length is read without a check. The edits called
// below assign to copy, which makes the reference clip stale, so everything needed from it is read
// first and the clip is looked up again for the history entry.
void stretchMusically(Song& song, int trackIndex, const std::string& clipId, std::int64_t tick, bool startEdge)
{
    Song copy = song;
    const AudioClip& clip = requireAudioTrack(copy, trackIndex).requireAudioClip(clipId);
    const AudioClipState saved = makeAudioClipState(clip);
    const std::int64_t start = clip.startTick;
    const std::int64_t end = audioClipEndTick(copy, clip);
    // The opposite edge stays fixed. For a clip from tick 960 to 2880, dragging the start to 1440
    // gives start 1440 and length 1440, while dragging the end to 3840 keeps 960 and gives length
    // 2880.
    const std::int64_t newStart = startEdge ? tick : start;
    const std::int64_t newLength = startEdge ? end - tick : tick - start;
    // The new start is subtracted from the song length rather than added to the new length, so the
    // sum cannot overflow.
    if (newLength < 1 || newStart < 0 || newLength > copy.lengthTicks() - newStart)
        throw std::invalid_argument("Invalid musical stretch edge.");
    if (newStart == start && newLength == clip.tempoFollow->lengthTicks)
        return;

    // Shorten before moving later and move before lengthening, so the clip
    // fits the arrangement at every step.
    if (newStart > start) {
        setAudioClipMusicalLength(copy, trackIndex, clipId, newLength);
        moveAudioClip(copy, trackIndex, clipId, newStart);
    } else {
        moveAudioClip(copy, trackIndex, clipId, newStart);
        setAudioClipMusicalLength(copy, trackIndex, clipId, newLength);
    }
    refreshTempoAudioClips(copy, {});
    requireAudioTrack(copy, trackIndex)
        .requireAudioClip(clipId)
        .pushProcessingHistory("Pitch-preserving tempo stretch", {saved});
    validateAudioClips(copy);
    song = std::move(copy);
}

// The clip's source window stretched without changing pitch into `frames`
// frames along the straight line, in playing order.
SharedAudioAsset renderStraightClipTiming(const AudioClip& clip, std::uint64_t frames)
{
    const double sourceFrames = static_cast<double>(clip.frameCount);
    const double outputFrames = static_cast<double>(frames);
    // Maps an output frame to the source frame heard there: with 48000 frames stretched to 96000,
    // output position 48000 reads source position 24000.
    const StemTimeMap straight = [=](double position) { return position * sourceFrames / outputFrames; };
    // A reversed clip's render is baked in playing order, so the clip stops playing reversed.
    if (clip.reversed)
        return renderStemTimingInPlayingOrder(clip, frames, straight, clip.name + " stretched", {});
    return renderLinkedStemTiming({clip}, frames, straight, {}).front();
}

void stretchPlainly(Song& song, int trackIndex, const std::string& clipId, std::int64_t tick, bool startEdge)
{
    const AudioClipStretchPlan plan = planAudioClipStretch(song, trackIndex, clipId, tick, startEdge);
    Song copy = song;
    AudioClip& clip = requireAudioTrack(copy, trackIndex).requireAudioClip(clipId);
    // A plan equal to the present start and length ends here, before any rendering or history
    // entry.
    if (clip.startTick == plan.startTick && clip.frameCount == plan.frameCount)
        return;
    const AudioAsset& asset = *clip.asset;
    copy.checkProcessedAudioBudget(plan.frameCount, static_cast<std::uint64_t>(asset.channels));
    if (clip.frameCount < shortestStretch)
        throw std::invalid_argument("This clip is too short for pitch-preserving time stretching.");

    SharedAudioAsset stretched = renderStraightClipTiming(clip, plan.frameCount);

    const double ratio = plan.ratio;
    // Worked out before clip.asset is replaced, because asset refers to the old source.
    const double duration = static_cast<double>(plan.frameCount) / static_cast<double>(asset.sampleRate);
    // Saved before the fields below change, so the entry still describes the old source, window
    // and fades.
    clip.pushProcessingHistory("Pitch-preserving stretch", {makeAudioClipState(clip)});
    const bool startMoved = clip.startTick != plan.startTick;
    clip.startTick = plan.startTick;
    // The absolute start is rewritten only when the start edge was dragged and its tick moved;
    // otherwise the exact seconds are kept rather than rounded to a tick.
    if (clip.absoluteStartSeconds && startEdge && startMoved)
        clip.absoluteStartSeconds = copy.secondsAtTick(plan.startTick);
    clip.asset = std::move(stretched);
    // The new asset holds just the stretched window, so the clip plays it from its first frame.
    clip.sourceStartFrame = 0;
    clip.frameCount = plan.frameCount;
    clip.reversed = false;
    // Fades stretch with the audio but may not outlast the clip: at ratio 2 a fade of 0.5 seconds
    // becomes 1 second, or 0.8 if the clip lasts just 0.8.
    clip.fadeIn = std::min(clip.fadeIn * ratio, duration);
    clip.fadeOut = std::min(clip.fadeOut * ratio, duration);
    // The new source ends with the clip: a release tail past it is gone.
    clip.tailFrames = 0;
    validateAudioClips(copy);
    song = std::move(copy);
}

} // namespace

void stretchAudioClipEdge(Song& song, int trackIndex, const std::string& clipIdentity, long long tick, bool startEdge)
{
    const AudioClip& clip = requireAudioTrack(song, trackIndex).requireAudioClip(clipIdentity);
    if (clip.tempoFollow) {
        stretchMusically(song, trackIndex, clipIdentity, tick, startEdge);
        return;
    }
    if (checkTempoFollowBudget(song)) {
        // Stretching always starts from current tempo renders.
        Song refreshed = song;
        refreshTempoAudioClips(refreshed, {});
        stretchPlainly(refreshed, trackIndex, clipIdentity, tick, startEdge);
        song = std::move(refreshed);
        return;
    }
    stretchPlainly(song, trackIndex, clipIdentity, tick, startEdge);
}

} // namespace velmora
