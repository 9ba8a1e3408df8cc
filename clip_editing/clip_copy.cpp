/*
 * Copies selected clips out of a song into clipboard records that carry their own anchor and span.
 * makeMultiTrackClipboard runs makeClipClipboard for each group, which copies audio clips itself
 * and hands MIDI clips to copyMidiPlacements. Each level finds the earliest start and latest end
 * first and derives the relative values from them afterwards. A selection that no longer matches
 * the song throws, so a caller gets a complete clipboard or none.
 */
#include "clip_editing/clip_copy.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "model/audio/audio_clip_queries.h"

namespace velmora {

// Entries follow the order of clipIds, not time order. An audio track returns early and leaves the
// MIDI part empty; a track of kind 0 fills only the MIDI part.
ClipClipboard makeClipClipboard(const Song& song, int trackIndex, const std::vector<std::string>& clipIds,
                                std::uint64_t sessionIdentity)
{
    if (trackIndex < 0 || trackIndex >= static_cast<int>(song.tracks.size()) || clipIds.empty())
        throw std::runtime_error("Select clips on an existing track before copying.");
    // A set drops repeats, so a smaller size means that some id was given twice.
    if (std::set<std::string>(clipIds.begin(), clipIds.end()).size() < clipIds.size())
        throw std::runtime_error("The clip selection contains a duplicate.");
    const Track& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    ClipClipboard clipboard;
    clipboard.trackKind = track.kind;
    if (track.kind != 0) {
        // Starting at the song length caps the anchor there, even when the copied clips all start
        // later.
        std::int64_t anchor = song.lengthTicks();
        std::int64_t end = 0;
        for (const std::string& id : clipIds) {
            const auto found = std::find_if(track.audioClips.begin(), track.audioClips.end(),
                                            [&](const AudioClip& clip) { return clip.id == id; });
            if (found == track.audioClips.end())
                throw std::runtime_error("A copied audio clip no longer exists.");
            anchor = std::min(anchor, found->startTick);
            end = std::max(end, audioClipEndTick(song, *found));
            ClipClipboard::AudioEntry entry;
            entry.clip = *found;
            // Keeps the gap between the saved time and the tick's time: a clip saved at 4.02 s
            // whose tick falls at 4.00 s stores 0.02. Without a saved time the offset stays 0.
            if (found->absoluteStartSeconds)
                entry.timingOffsetSeconds = *found->absoluteStartSeconds - song.secondsAtTick(found->startTick);
            clipboard.audioClips.push_back(std::move(entry));
        }
        // Needs a second pass, as the anchor is final only once each clip has been seen: starts
        // 3840 and 960 give offsets 2880 and 0.
        for (auto& entry : clipboard.audioClips)
            entry.offsetTicks = entry.clip.startTick - anchor;
        clipboard.anchorTick = anchor;
        clipboard.spanTicks = end - anchor;
        return clipboard;
    }
    std::vector<MidiClipRef> refs;
    refs.reserve(clipIds.size());
    for (const std::string& id : clipIds)
        refs.push_back({track.id, id});
    clipboard.midi = copyMidiPlacements(song, refs, sessionIdentity);
    clipboard.anchorTick = clipboard.midi.anchorTick;
    clipboard.spanTicks = clipboard.midi.spanTicks;
    return clipboard;
}

// Expects at least one ref, which makeClipClipboard ensures; with none, the span would come out
// negative. Refs may name different tracks, and each placement keeps its own startTick, so only
// its track becomes relative.
ClipClipboard::MidiCopy copyMidiPlacements(const Song& song, const std::vector<MidiClipRef>& refs,
                                           std::uint64_t sessionIdentity)
{
    ClipClipboard::MidiCopy copy;
    copy.sessionIdentity = sessionIdentity;
    std::int64_t anchor = song.lengthTicks();
    std::int64_t end = 0;
    std::int32_t lowest = static_cast<std::int32_t>(song.tracks.size());
    for (const MidiClipRef& ref : refs) {
        const MidiClip* clip = song.findMidiClip(ref);
        if (clip == nullptr)
            throw std::runtime_error("A copied placement no longer exists.");
        // The walk has no bound of its own, so ref.trackId must belong to a track of this song.
        std::int32_t source = 0;
        while (song.tracks[static_cast<std::size_t>(source)].id != ref.trackId)
            ++source;
        lowest = std::min(lowest, source);
        anchor = std::min(anchor, clip->startTick);
        end = std::max(end, clip->startTick + clip->lengthTicks);
        // Holds the absolute track index for now; the loop below turns it into an offset once the
        // lowest is known. Tracks 5 and 3 become 2 and 0.
        copy.placements.push_back({source, *clip});
        const MidiPattern* pattern = song.findPattern(clip->patternId);
        if (pattern == nullptr)
            throw std::runtime_error("A copied pattern is missing.");
        // Placements that share a pattern get one copy of it: later inserts under the same id do
        // nothing.
        copy.patterns.try_emplace(clip->patternId, *pattern);
    }
    for (auto& placement : copy.placements)
        placement.trackOffset -= lowest;
    copy.anchorTick = anchor;
    copy.spanTicks = end - anchor;
    return copy;
}

MultiTrackClipboard makeMultiTrackClipboard(const Song& song, const std::vector<TrackClipGroup>& groups,
                                            std::uint64_t sessionIdentity)
{
    MultiTrackClipboard result;
    std::int64_t end = 0;
    for (const TrackClipGroup& group : groups) {
        ClipClipboard clipboard = makeClipClipboard(song, group.trackIndex, group.clipIds, sessionIdentity);
        // Works down from the struct's large default. Each track's clipboard keeps its own anchor,
        // so its distance from this common one tells how much later that track's clips begin.
        result.anchorTick = std::min(result.anchorTick, clipboard.anchorTick);
        end = std::max(end, clipboard.anchorTick + clipboard.spanTicks);
        // Indexing is in range here because makeClipClipboard has already rejected a bad
        // trackIndex.
        result.tracks.push_back({song.tracks[static_cast<std::size_t>(group.trackIndex)].id, std::move(clipboard)});
    }
    // Reached only when there are no groups, since a group without clips has thrown above.
    if (result.tracks.empty())
        throw std::runtime_error("Select clips before copying.");
    // With anchors 960 and 3840 and spans 1920 and 7680, the ends are 2880 and 11,520, so the
    // common span is 10,560.
    result.spanTicks = end - result.anchorTick;
    return result;
}

// Adding both lists counts no clip twice, as makeClipClipboard fills just one of them per track.
std::size_t clipCount(const MultiTrackClipboard& clipboard)
{
    std::size_t count = 0;
    for (const auto& track : clipboard.tracks)
        count += track.clipboard.audioClips.size() + track.clipboard.midi.placements.size();
    return count;
}

} // namespace velmora
