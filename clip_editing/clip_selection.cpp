/*
 * Turns stored selection state into lists of clips that exist in the song, and updates that state
 * after clicks and song changes. Two readers do the main work: one orders the selected track's
 * clips by start, the other builds on it to cover several tracks. Grouping by track, splitting by
 * kind and the spanning test all start from the second reader. Storing a selection takes the given
 * list as it is, while normalizing passes it through both readers and writes the result back.
 */
#include "clip_editing/clip_selection.h"

#include <algorithm>
#include <set>
#include <utility>

namespace velmora {

namespace {

// A clip of the song, read in place: the song outlives every list of these.
struct OrderedClip {
    std::int64_t start = 0;
    // Points into the track's clip list, so it must not be used once that list has changed.
    const std::string* id = nullptr;
};

// The track's own clips with their starts, in stored order.
std::vector<OrderedClip> ownClips(const Track& track)
{
    std::vector<OrderedClip> clips;
    // Only the list that matches the track's kind is read; clips in the other list are invisible
    // to the readers built on this.
    if (ownsAudioClips(track)) {
        clips.reserve(track.audioClips.size());
        for (const AudioClip& clip : track.audioClips)
            clips.push_back({clip.startTick, &clip.id});
    } else {
        clips.reserve(track.midiClips.size());
        for (const MidiClip& clip : track.midiClips)
            clips.push_back({clip.startTick, &clip.id});
    }
    return clips;
}

void sortByStart(std::vector<OrderedClip>& clips)
{
    // Stability decides ties: A at 960, B at 0 and C at 960 come out as B, A, C.
    std::stable_sort(clips.begin(), clips.end(),
                     [](const OrderedClip& a, const OrderedClip& b) { return a.start < b.start; });
}

const Track* selectedTrackOf(const Song& song, const ClipSelection& selection)
{
    const int index = selection.selectedTrackIndex;
    if (index < 0 || index >= static_cast<int>(song.tracks.size()))
        return nullptr;
    return &song.tracks[static_cast<std::size_t>(index)];
}

} // namespace

bool ownsAudioClips(const Track& track)
{
    return track.kind == 1;
}

bool trackHasClip(const Track& track, const std::string& clipId)
{
    if (ownsAudioClips(track))
        return std::any_of(track.audioClips.begin(), track.audioClips.end(),
                           [&](const AudioClip& clip) { return clip.id == clipId; });
    return std::any_of(track.midiClips.begin(), track.midiClips.end(),
                       [&](const MidiClip& clip) { return clip.id == clipId; });
}

std::vector<std::string> trackClipIds(const Track& track)
{
    std::vector<std::string> ids;
    for (const auto& clip : ownClips(track))
        ids.push_back(*clip.id);
    return ids;
}

std::vector<TimelineClipRef> existingClipRefs(const Song& song, const std::vector<TimelineClipRef>& refs)
{
    // Keyed by track and clip together, so a reference to a clip that now sits on another track is
    // dropped.
    std::set<std::pair<std::string, std::string>> existing;
    for (const Track& track : song.tracks)
        for (const auto& clip : ownClips(track))
            existing.emplace(track.id, *clip.id);
    std::vector<TimelineClipRef> kept;
    std::set<std::pair<std::string, std::string>> seen;
    for (const TimelineClipRef& ref : refs) {
        auto key = std::make_pair(ref.trackId, ref.clipId);
        // The key may be moved only in the second test, after the lookup has used it. insert
        // reports false for a repeat, which keeps the first occurrence alone.
        if (existing.count(key) != 0 && seen.insert(std::move(key)).second)
            kept.push_back(ref);
    }
    return kept;
}

std::vector<std::string> selectedClipsInOrder(const Song& song, const ClipSelection& selection)
{
    const Track* track = selectedTrackOf(song, selection);
    if (track == nullptr)
        return {};
    std::set<std::string> wanted(selection.selectedClipIds.begin(), selection.selectedClipIds.end());
    // With a and b selected and c as primary, only c remains wanted. An empty primary leaves the
    // set alone. If the primary no longer exists on the track, the result is empty.
    if (!selection.primaryClipId.empty() && wanted.count(selection.primaryClipId) == 0)
        wanted = {selection.primaryClipId};
    std::vector<OrderedClip> kept;
    for (const auto& clip : ownClips(*track))
        if (wanted.erase(*clip.id) != 0) // each clip once
            kept.push_back(clip);
    sortByStart(kept);
    std::vector<std::string> ids;
    ids.reserve(kept.size());
    for (const auto& clip : kept)
        ids.push_back(*clip.id);
    return ids;
}

std::vector<TimelineClipRef> selectedTimelineClipRefs(const Song& song, const ClipSelection& selection)
{
    const Track* selectedTrack = selectedTrackOf(song, selection);
    if (selectedTrack == nullptr)
        return {};
    std::vector<std::string> ordered = selectedClipsInOrder(song, selection);
    if (ordered.empty())
        return {};

    // Both sides are sorted before the comparison, so order does not matter but repeats and stale
    // entries do. A deleted clip still listed for the selected track makes them differ, and the
    // other tracks then drop out.
    std::vector<std::string> onTrack;
    for (const TimelineClipRef& ref : selection.timelineClipSelection)
        if (ref.trackId == selectedTrack->id)
            onTrack.push_back(ref.clipId);
    std::sort(onTrack.begin(), onTrack.end());
    std::vector<std::string> sortedOrdered = ordered;
    std::sort(sortedOrdered.begin(), sortedOrdered.end());

    std::set<std::pair<std::string, std::string>> wanted;
    // With a and b selected on t1 and a list of t1/a, t1/b and t2/c, the parts agree and all three
    // are wanted. With only a selected they differ, and t1/a alone is returned.
    if (onTrack == sortedOrdered) {
        for (const TimelineClipRef& ref : selection.timelineClipSelection)
            wanted.emplace(ref.trackId, ref.clipId);
    } else {
        for (const std::string& id : ordered)
            wanted.emplace(selectedTrack->id, id);
    }

    // Lets the loop below skip tracks without a wanted clip before their clip lists are built.
    std::set<std::string> wantedTracks;
    for (const auto& pair : wanted)
        wantedTracks.insert(pair.first);
    std::vector<TimelineClipRef> refs;
    std::pair<std::string, std::string> key;
    for (const Track& track : song.tracks) {
        if (wantedTracks.count(track.id) == 0)
            continue;
        key.first = track.id;
        std::vector<OrderedClip> clips;
        for (const auto& clip : ownClips(track)) {
            key.second = *clip.id;
            // Matching against clips that exist also drops stale references to other tracks, which
            // the comparison above does not check.
            if (wanted.count(key) != 0)
                clips.push_back(clip);
        }
        sortByStart(clips);
        for (const auto& clip : clips)
            refs.push_back({track.id, *clip.id});
    }
    return refs;
}

bool selectionSpansTracks(const Song& song, const ClipSelection& selection)
{
    const auto refs = selectedTimelineClipRefs(song, selection);
    // front() is read only inside the test, which never runs for an empty list, so no selection
    // gives false.
    return std::any_of(refs.begin(), refs.end(),
                       [&](const TimelineClipRef& ref) { return ref.trackId != refs.front().trackId; });
}

std::vector<TrackClipGroup> selectedClipsByTrack(const Song& song, const ClipSelection& selection)
{
    std::vector<TrackClipGroup> groups;
    for (const TimelineClipRef& ref : selectedTimelineClipRefs(song, selection)) {
        int index = -1;
        for (std::size_t i = 0; i < song.tracks.size(); ++i)
            if (song.tracks[i].id == ref.trackId) {
                index = static_cast<int>(i);
                break;
            }
        if (index < 0)
            continue;
        // Comparing with the last group is enough, because the references arrive track by track
        // and a track's clips are never split up.
        if (groups.empty() || groups.back().trackIndex != index)
            groups.push_back({index, {}});
        groups.back().clipIds.push_back(ref.clipId);
    }
    return groups;
}

ClipExportSelection selectedClipsByKind(const Song& song, const ClipSelection& selection)
{
    ClipExportSelection result;
    for (const TimelineClipRef& ref : selectedTimelineClipRefs(song, selection)) {
        const Track* track = song.findTrack(ref.trackId);
        if (track == nullptr)
            continue;
        (ownsAudioClips(*track) ? result.audioClipRefs : result.midiClipRefs).push_back(ref);
    }
    return result;
}

std::vector<TimelineClipRef> allClipRefs(const Song& song)
{
    std::vector<TimelineClipRef> refs;
    for (const Track& track : song.tracks) {
        // Reads both lists whatever the track's kind, unlike ownClips.
        for (const MidiClip& clip : track.midiClips)
            refs.push_back({track.id, clip.id});
        for (const AudioClip& clip : track.audioClips)
            refs.push_back({track.id, clip.id});
    }
    return refs;
}

// Does not check that the clips exist, so the caller filters the list first, for instance with
// existingClipRefs. The identities keep the order of the given list and are not sorted by start
// here.
void storeClipSelection(const Song& song, ClipSelection& selection, std::vector<TimelineClipRef> kept,
                        const TimelineClipRef& primary)
{
    selection.timelineClipSelection = std::move(kept);
    selection.selectedClipIds.clear();
    const Track* track = selectedTrackOf(song, selection);
    if (track != nullptr)
        for (const TimelineClipRef& ref : selection.timelineClipSelection)
            if (ref.trackId == track->id)
                selection.selectedClipIds.push_back(ref.clipId);
    selection.primaryClipId = selection.selectedClipIds.empty() ? std::string() : primary.clipId;
}

std::vector<TimelineClipRef> clickedClipRefs(std::vector<TimelineClipRef> current, const TimelineClipRef& clicked,
                                             bool additive)
{
    if (!additive)
        current.clear();
    if (clicked.clipId.empty())
        return current;
    // From a and b, an additive click on a leaves b, and an additive click on c gives a, b, c. A
    // plain click on b finds the list already cleared and gives b alone.
    const auto found = std::find(current.begin(), current.end(), clicked);
    if (additive && found != current.end())
        current.erase(found);
    else
        current.push_back(clicked);
    return current;
}

void normalizeClipSelection(const Song& song, ClipSelection& selection)
{
    // Both lists are worked out before either is stored, since each reader needs the selection as
    // it was; writing one back early could change the other's result.
    auto refs = selectedTimelineClipRefs(song, selection);
    auto ids = selectedClipsInOrder(song, selection);
    selection.timelineClipSelection = std::move(refs);
    selection.selectedClipIds = std::move(ids);
    const auto& selectedIds = selection.selectedClipIds;
    // If a and b were selected with a as primary and a is deleted, b remains and becomes primary.
    // The replacement is the earliest clip, as the identities are in start order.
    if (selectedIds.empty())
        selection.primaryClipId.clear();
    else if (std::find(selectedIds.begin(), selectedIds.end(), selection.primaryClipId) == selectedIds.end())
        selection.primaryClipId = selectedIds.front();
    // Done last, so an index past the end has already emptied the lists and the track it falls
    // back to starts with nothing selected. An index of -1 is left alone, and a song without
    // tracks gives 0.
    const int trackCount = static_cast<int>(song.tracks.size());
    if (selection.selectedTrackIndex >= trackCount)
        selection.selectedTrackIndex = std::max(trackCount - 1, 0);
}

} // namespace velmora
