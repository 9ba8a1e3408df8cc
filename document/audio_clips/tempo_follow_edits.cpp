/*
 * Makes a clip follow the song's tempo by giving it a length in ticks, either directly or from a
 * source tempo. The tempo is only turned into a length, and the length edit does the rest: it
 * rebuilds the tempo-follow state around the part of the source in use, rescales markers and
 * fades, and commits a checked copy of the song.
 */
#include "document/audio_clips/tempo_follow_edits.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "model/audio/audio_clip_queries.h"
#include "model/audio/audio_clip_rules.h"
#include "model/identity.h"
#include "model/audio/tempo_follow.h"
#include "model/audio/tempo_follow_timing.h"
#include "storage/media/audio_asset.h"

namespace velmora {

namespace {

// Moves a tick from the old visible range to one that starts at 0 and is ticks long. Tick 2400
// with offset 480, old length 3840 and new length 1920 gives 1920 * 1920 / 3840 = 960. length must
// not be zero.
std::int64_t scaleTick(std::int64_t tick, std::int64_t offset, std::int64_t ticks, std::int64_t length)
{
    return roundHalfAway(static_cast<double>(tick - offset) * static_cast<double>(ticks) / static_cast<double>(length));
}

} // namespace

void setAudioClipMusicalLength(Song& song, int trackIndex, std::string_view clipId, std::int64_t ticks)
{
    validateAudioClips(song);
    Song copy = song;
    Track& track = requireAudioTrack(copy, trackIndex);
    AudioClip& clip = track.requireAudioClip(clipId);
    requireAudioClipEditable(copy, track, clip);
    // The room is counted from the clip's start: a clip at tick 960 in a song of 3840 ticks can be
    // at most 2880 long.
    if (ticks <= 0 || ticks > copy.lengthTicks() - clip.startTick)
        throw std::invalid_argument("Choose a musical length that fits the arrangement.");

    // Built from a fresh state, so fields not set below keep their defaults. The part of the
    // source in use becomes the whole source, which is why the offset ends up 0 and both lengths
    // equal.
    TempoFollowState next;
    if (clip.tempoFollow) {
        const TempoFollowState& old = *clip.tempoFollow;
        const TempoFollowSourceWindow window = resolveTempoFollowSource(old);
        next.asset = old.asset;
        next.sourceStartFrame = window.firstFrame;
        next.sourceFrameCount = window.frameCount;
        // An empty map stays empty. Otherwise new pinned endpoints frame the window, and only
        // markers strictly between the old edges are carried over, so none doubles an endpoint.
        // They keep their identity, frame and pinned flag.
        if (!old.warpMarkers.empty()) {
            next.warpMarkers.push_back(WarpMarker{makeIdentity("warp-"), window.firstFrame, 0, true});
            for (const WarpMarker& marker : old.warpMarkers)
                if (marker.tick > old.offsetTicks && marker.tick < old.offsetTicks + old.lengthTicks)
                    next.warpMarkers.push_back(
                        WarpMarker{marker.id, marker.sourceFrame,
                                   scaleTick(marker.tick, old.offsetTicks, ticks, old.lengthTicks), marker.pinned});
            next.warpMarkers.push_back(
                WarpMarker{makeIdentity("warp-"), window.firstFrame + window.frameCount, ticks, true});
            // Clamped because the old downbeat may lie in a part that was trimmed away.
            next.warpDownbeat = std::clamp<std::int64_t>(
                scaleTick(old.warpDownbeat, old.offsetTicks, ticks, old.lengthTicks), 0, ticks);
        }
    } else {
        next.asset = clip.asset;
        next.sourceStartFrame = clip.sourceStartFrame;
        next.sourceFrameCount = clip.frameCount;
    }
    next.sourceLengthTicks = ticks;
    next.lengthTicks = ticks;
    next.offsetTicks = 0;
    if (clip.tempoFollow && !clip.tempoFollow->warpMarkers.empty())
        validateAudioClipTiming(next);
    // Comes after the map check, so an unsuitable map is refused even at an unchanged length. The
    // song is then left alone, trimmed offset included. A clip not yet following tempo always goes
    // on.
    if (clip.tempoFollow && ticks == clip.tempoFollow->lengthTicks)
        return;

    // Must be measured before the new state is moved in. Fades keep their share of the clip: a 1
    // second fade in 4 seconds becomes 0.5 when the clip shrinks to 2. A zero duration is skipped,
    // as it would divide by zero.
    const double duration = audioClipDurationSeconds(clip);
    const double musical = copy.secondsAtTick(clip.startTick + ticks) - copy.secondsAtTick(clip.startTick);
    if (duration > 0.0) {
        clip.fadeIn = std::min(clip.fadeIn * musical / duration, musical);
        clip.fadeOut = std::min(clip.fadeOut * musical / duration, musical);
    }
    clip.tempoFollow = std::move(next);
    clip.absoluteStartSeconds.reset();
    clip.tailFrames = 0;
    // The clip now reaches to its new musical end, which may lie in a locked section.
    requireAudioClipEditable(copy, track, clip);
    validateAudioClips(copy);
    song = std::move(copy);
}

void setAudioClipSourceBpm(Song& song, int trackIndex, std::string_view clipId, double bpm)
{
    if (!std::isfinite(bpm) || bpm < 4.0 || bpm > 1000.0)
        throw std::invalid_argument("Source BPM must be finite and between 4 and 1000.");
    const AudioClip& clip = requireAudioTrack(song, trackIndex).requireAudioClip(clipId);
    double seconds = audioClipDurationSeconds(clip);
    // A following clip's playing time depends on the song's tempo, so its seconds are taken from
    // the source frames instead.
    if (clip.tempoFollow) {
        const TempoFollowSourceWindow window = resolveTempoFollowSource(*clip.tempoFollow);
        seconds = static_cast<double>(window.frameCount) / static_cast<double>(clip.tempoFollow->asset->sampleRate);
    }
    // Minutes times BPM gives beats, at 960 ticks each: 8 seconds at 120 BPM are 16 beats, or
    // 15360 ticks.
    const double x = bpm * seconds * 960.0 / 60.0;
    // Bounds the value before it is rounded to an integer; whether it fits after the clip's start
    // is checked in setAudioClipMusicalLength.
    if (!std::isfinite(x) || x < 1.0 || x > static_cast<double>(song.lengthTicks()))
        throw std::invalid_argument("Source BPM produces an invalid musical length.");
    setAudioClipMusicalLength(song, trackIndex, clipId, roundHalfAway(x));
}

} // namespace velmora
