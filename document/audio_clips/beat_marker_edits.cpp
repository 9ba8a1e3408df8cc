/*
 * Changes the warp map of a tempo-following clip and gives its linked stems the same map.
 * Inserting and replacing each pass a small change function to one shared routine, which applies
 * it to a copy of the song, checks the result, shifts the map into each linked stem's source
 * frames and then commits. The remaining functions are thin wrappers over those two.
 */
#include "document/audio_clips/beat_marker_edits.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "model/audio/audio_clip_queries.h"
#include "model/audio/audio_clip_rules.h"
#include "model/identity.h"
#include "model/audio/tempo_follow_timing.h"
#include "storage/media/audio_asset.h"

namespace velmora {

namespace {

// Validates the song, then changes the clip's map on a copy with `change`,
// mirrors it onto the linked stems and commits.
template <class Change>
void editWarpMap(Song& song, int trackIndex, std::string_view clipId, Change&& change)
{
    validateAudioClips(song);
    Song copy = song;
    Track& track = requireAudioTrack(copy, trackIndex);
    AudioClip& clip = track.requireAudioClip(clipId);
    requireAudioClipEditable(copy, track, clip);
    throwInvalidUnless(clip.tempoFollow.has_value(), "Enable Follow tempo before editing beat markers.");
    // Kept from before the change, because the linked stems still hold the old timing and are
    // compared with it below.
    const TempoFollowState prior = *clip.tempoFollow;

    TempoFollowState& state = *clip.tempoFollow;
    // Runs exactly once, which is what lets the callers move their marker or list into the map.
    change(state);
    validateAudioClipTiming(state);
    state.clearRenderedTiming();

    // An empty link id means the clip stands alone. Without this test the loop would match every
    // other unlinked clip and overwrite its map.
    if (!clip.timingLinkId.empty()) {
        const std::string leaderId = clip.id;
        const std::string group = clip.timingLinkId;
        const TempoFollowState edited = state;
        for (Track& other : copy.tracks)
            for (AudioClip& member : other.audioClips) {
                if (member.id == leaderId || member.timingLinkId != group)
                    continue;
                requireAudioClipEditable(copy, other, member);
                throwInvalidUnless(member.tempoFollow.has_value(), "A linked timing member is not following tempo.");
                TempoFollowState& own = *member.tempoFollow;
                throwInvalidUnless(own.sourceFrameCount == prior.sourceFrameCount
                                       && own.sourceLengthTicks == prior.sourceLengthTicks && own.asset && prior.asset
                                       && own.asset->sampleRate == prior.asset->sampleRate,
                                   "Linked stems have incompatible source timing. Unlink them before editing.");
                // Unsigned arithmetic wraps, so a member that starts earlier than the
                // edited clip moves its frames back by the difference.
                const std::uint64_t shift = own.sourceStartFrame - prior.sourceStartFrame;
                // Takes over the whole map, marker identities included, then moves the frames but
                // not the ticks. If the edited clip starts at frame 1000 and this member at 400, a
                // marker at frame 1500 becomes 900 at the same tick.
                own.warpMarkers = edited.warpMarkers;
                for (WarpMarker& marker : own.warpMarkers)
                    marker.sourceFrame += shift;
                own.sourceLengthTicks = edited.sourceLengthTicks;
                own.warpDownbeat = edited.warpDownbeat;
                own.clearRenderedTiming();
                validateAudioClipTiming(own);
            }
    }
    validateAudioClips(copy);
    // Reached only when the clip, its linked members and the whole copy have passed; a throw above
    // discards the copy.
    song = std::move(copy);
}

} // namespace

void insertAudioClipBeatMarker(Song& song, int trackIndex, std::string_view clipId, WarpMarker marker)
{
    editWarpMap(song, trackIndex, clipId, [&](TempoFollowState& state) {
        std::vector<WarpMarker> markers = state.warpMarkersOrEndpoints();
        markers.push_back(std::move(marker));
        // At equal ticks the stable sort puts the new marker behind the one already there; the
        // checks in editWarpMap then judge the resulting map.
        std::stable_sort(markers.begin(), markers.end(),
                         [](const WarpMarker& a, const WarpMarker& b) { return a.tick < b.tick; });
        state.warpMarkers = std::move(markers);
    });
}

void replaceAudioClipBeatMarkers(Song& song, int trackIndex, std::string_view clipId, std::vector<WarpMarker> markers)
{
    editWarpMap(song, trackIndex, clipId, [&](TempoFollowState& state) { state.warpMarkers = std::move(markers); });
}

void setAudioClipBeatMarkers(Song& song, int trackIndex, const std::string& clipId, std::vector<WarpMarker> markers)
{
    replaceAudioClipBeatMarkers(song, trackIndex, clipId, std::move(markers));
}

std::string makeWarpMarker(Song& song, int trackIndex, std::string_view clipId, std::uint64_t sourceFrame,
                           std::int64_t musicalTick, bool pinned)
{
    // The marker gets a copy of the identity, so it can still be returned here. A refused edit
    // throws and returns none.
    std::string identity = makeIdentity("warp-");
    insertAudioClipBeatMarker(song, trackIndex, clipId, WarpMarker{identity, sourceFrame, musicalTick, pinned});
    return identity;
}

} // namespace velmora
