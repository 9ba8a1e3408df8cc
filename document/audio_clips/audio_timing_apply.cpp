/*
 * Turns the beats or onsets of an analysis into warp markers on one clip. Once the analysis is
 * known to match the clip's source and window, the source tempo is set, which gives the clip its
 * tempo-follow state; each position is then mapped to a tick through that state and the merged
 * list goes to the beat marker edit. Both edits run on one private copy, so a throw in either
 * leaves the caller's song as it was.
 */
#include "document/audio_clips/audio_timing_apply.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "audio_processing/beat/audio_timing_analysis.h"
#include "document/audio_clips/beat_marker_edits.h"
#include "document/audio_clips/tempo_follow_edits.h"
#include "model/audio/audio_clip_queries.h"
#include "model/identity.h"
#include "model/audio/tempo_follow.h"
#include "storage/media/audio_asset.h"

namespace velmora {

void applyAudioTiming(Song& song, int trackIndex, const std::string& clipId, const AudioTimingAnalysis& analysis,
                      double sourceBpm)
{
    throwInvalidUnless(hasUsableTempo(analysis), "No usable beat analysis is available.");
    Song copy = song;
    {
        // These references end with this block because the tempo edit below may replace the
        // contents of copy; the clip is looked up afresh after it.
        const AudioClip& clip = requireAudioTrack(copy, trackIndex).requireAudioClip(clipId);
        const SharedAudioAsset& source = clip.tempoFollow ? clip.tempoFollow->asset : clip.asset;
        throwInvalidUnless(source != nullptr && source->id == analysis.sourceId,
                           "The analysis belongs to a different source.");
        TempoFollowSourceWindow window{clip.sourceStartFrame, clip.frameCount};
        if (clip.tempoFollow)
            window = resolveTempoFollowSource(*clip.tempoFollow);
        throwInvalidUnless(window.firstFrame == analysis.sourceStart && window.frameCount == analysis.frameCount,
                           "The clip source range changed. Analyze the clip again.");
    }
    setAudioClipSourceBpm(copy, trackIndex, clipId, sourceBpm);

    const AudioClip& clip = requireAudioTrack(copy, trackIndex).requireAudioClip(clipId);
    const TempoFollowState& state = *clip.tempoFollow;
    std::vector<WarpMarker> markers = state.warpMarkersOrEndpoints();
    const std::vector<std::uint64_t>& positions = analysis.beats.empty() ? analysis.onsets : analysis.beats;
    for (const std::uint64_t p : positions) {
        // Positions on either edge are dropped: with a window of 1000 frames from frame 500, only
        // 501 to 1499 pass.
        if (p <= state.sourceStartFrame || p >= state.sourceStartFrame + state.sourceFrameCount)
            continue;
        const std::int64_t tick = roundHalfAway(state.unwarpPosition(static_cast<double>(p)));
        if (tick > 0 && tick < state.sourceLengthTicks)
            markers.push_back(WarpMarker{makeIdentity("beat-"), p, tick, false});
    }
    // Stable, so a marker already on the clip wins over a beat at its tick, and
    // earlier beats over later ones.
    std::stable_sort(markers.begin(), markers.end(),
                     [](const WarpMarker& a, const WarpMarker& b) { return a.tick < b.tick; });
    std::vector<WarpMarker> kept;
    kept.reserve(markers.size());
    // Compares with the last marker kept, by tick and by frame: ticks 0, 960, 960, 1920 leave one
    // marker at 960.
    for (WarpMarker& marker : markers)
        if (kept.empty() || (marker.tick != kept.back().tick && marker.sourceFrame != kept.back().sourceFrame))
            kept.push_back(std::move(marker));
    // clip and state refer into copy, which this call replaces, so neither may be used after it.
    replaceAudioClipBeatMarkers(copy, trackIndex, clipId, std::move(kept));
    song = std::move(copy);
}

} // namespace velmora
