/*
 * Finds empty MIDI clips that share start and length with another clip of their track, removes
 * them with their patterns, and repairs the selection afterwards. The finder only reads the song
 * and returns records that own their strings, so the removal can walk that list while it replaces
 * the song. The removal's result then feeds moveSelectionToCoveringClips, which needs the covering
 * id of each removed clip, and its counts feed the status message. What may be removed is decided
 * in one place, PatternFacts::removable.
 */
#include "clip_editing/hidden_duplicates.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "patterns/clip_placement.h"

namespace velmora {

namespace {

// What decides whether a clip may go, read once per song: the Edit menu asks on
// every build, so the finder stays linear in the number of clips.
struct PatternFacts {
    // The views and pointers here refer to strings and patterns inside the song, so the song must
    // outlive this object and not be edited while it is in use.
    std::unordered_map<std::string_view, const MidiPattern*> patterns;
    std::unordered_map<std::string_view, std::uint64_t> placements;
    std::unordered_set<std::string_view> keptByKits;

    explicit PatternFacts(const Song& song)
    {
        for (const MidiPattern& pattern : song.patterns)
            patterns.emplace(pattern.id, &pattern); // the first of a repeated identity, as findPattern
        for (const Track& track : song.tracks) {
            // Placements are counted over all tracks, since a linked copy on another track also
            // needs the pattern.
            for (const MidiClip& clip : track.midiClips)
                ++placements[clip.patternId];
            for (const MidiClip& backup : track.kitSourceBackups)
                keptByKits.insert(backup.patternId);
        }
    }

    // Removable means the pattern exists, has no notes or controllers, is not held by a kit
    // backup, and is placed exactly once. Two linked clips give their shared pattern a count of 2,
    // so neither may go, even when they lie on each other.
    bool removable(const MidiClip& clip) const
    {
        const auto found = patterns.find(clip.patternId);
        if (found == patterns.end() || !found->second->notes.empty() || !found->second->controllers.empty())
            return false;
        const auto count = placements.find(clip.patternId);
        return keptByKits.count(clip.patternId) == 0 && count != placements.end() && count->second == 1;
    }
};

std::string plural(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + (count == 1 ? one : many);
}

// Keeps each first occurrence in order; a select-all may hold thousands of entries.
template <typename T, typename Key>
void keepFirstOccurrences(std::vector<T>& items, Key key)
{
    // The element type is taken from an unevaluated expression, so front() is never called and an
    // empty list is fine. The key is taken before the item is moved, and the set owns its keys, so
    // moved-from items can't disturb the comparison.
    std::set<decltype(key(items.front()))> seen;
    std::vector<T> kept;
    for (T& item : items)
        if (seen.insert(key(item)).second)
            kept.push_back(std::move(item));
    items = std::move(kept);
}

} // namespace

std::vector<HiddenDuplicateClip> findHiddenDuplicateClips(const Song& song)
{
    const PatternFacts facts(song);
    std::vector<HiddenDuplicateClip> found;
    for (const Track& track : song.tracks) {
        // (start, length) -> the clips of that placement, in track order.
        std::map<std::pair<std::int64_t, std::int64_t>, std::vector<const MidiClip*>> groups;
        for (const MidiClip& clip : track.midiClips)
            groups[{clip.startTick, clip.lengthTicks}].push_back(&clip);
        for (const auto& [placement, clips] : groups) {
            if (clips.size() < 2)
                continue;
            // One clip of each group must stay. The first that may not be removed is preferred,
            // otherwise the first in track order. With A empty, B holding notes and C empty, B
            // covers and A and C are reported; with all three empty, A covers and B and C are
            // reported.
            const MidiClip* covering = clips.front();
            for (const MidiClip* clip : clips)
                if (!facts.removable(*clip)) {
                    covering = clip;
                    break;
                }
            for (const MidiClip* clip : clips) {
                if (clip == covering || !facts.removable(*clip))
                    continue;
                // Locked clips are reported and flagged, not left out, so that the removal can
                // count them as kept.
                found.push_back({track.id, clip->id, clip->patternId, covering->id, track.locked || clip->locked});
            }
        }
    }
    return found;
}

HiddenDuplicateRemoval removeHiddenDuplicateClips(Song& song)
{
    HiddenDuplicateRemoval result;
    for (const HiddenDuplicateClip& hidden : findHiddenDuplicateClips(song)) {
        if (hidden.locked) {
            ++result.keptCount;
            continue;
        }
        try {
            // Each removal is tried on a copy that replaces the song only once both steps succeed.
            // If the second step throws, the deleted clip is still in the song, and earlier
            // removals stand.
            Song copy = song;
            // The clip goes first: it is the pattern's only placement, so the pattern is unused by
            // the time it is removed.
            deleteMidiClip(copy, {hidden.trackId, hidden.clipId});
            removePattern(copy, hidden.patternId);
            song = std::move(copy);
            result.removed.push_back(hidden);
        } catch (const std::exception&) {
            // A locked section or a kit backup keeps it; the message counts it.
            ++result.keptCount;
        }
    }
    return result;
}

void moveSelectionToCoveringClips(ClipSelection& selection, const std::string& selectedTrackId,
                                  const HiddenDuplicateRemoval& removal)
{
    // Keyed by track and clip together, so an id counts only on its own track. A covering clip is
    // never itself in the removed list, so one lookup is enough and there are no chains to follow.
    std::map<std::pair<std::string, std::string>, std::string> covering;
    for (const HiddenDuplicateClip& hidden : removal.removed)
        covering[{hidden.trackId, hidden.clipId}] = hidden.coveringClipId;
    const auto moved = [&](const std::string& trackId, std::string& clipId) {
        const auto found = covering.find({trackId, clipId});
        if (found != covering.end())
            clipId = found->second;
    };
    moved(selectedTrackId, selection.primaryClipId);
    for (std::string& id : selection.selectedClipIds)
        moved(selectedTrackId, id);
    for (TimelineClipRef& ref : selection.timelineClipSelection)
        moved(ref.trackId, ref.clipId);
    // Moving can create repeats: with B hidden under A, a selection of A, B, C becomes A, A, C and
    // is then cut to A, C.
    keepFirstOccurrences(selection.selectedClipIds, [](const std::string& id) { return id; });
    keepFirstOccurrences(selection.timelineClipSelection,
                         [](const TimelineClipRef& ref) { return std::make_pair(ref.trackId, ref.clipId); });
}

// Removed 2 and kept 1 gives the "Removed 2 hidden duplicate clips" sentence followed by " 1
// locked clip was left in place. Unlock to remove."; "none found" needs both counts to be zero.
std::string hiddenDuplicateRemovalMessage(std::size_t removed, std::size_t kept)
{
    std::string text;
    if (removed > 0)
        text = "Removed " + plural(removed, " hidden duplicate clip", " hidden duplicate clips")
            + " stacked under another clip. Nothing that plays changed; Undo puts them back.";
    else if (kept == 0)
        text = "No hidden duplicate clips found.";
    else
        text = "No hidden duplicate clips were removed.";
    if (kept > 0)
        text += " " + plural(kept, " locked clip was", " locked clips were") + " left in place. Unlock to remove.";
    return text;
}

std::string hiddenDuplicateOpenNote(std::size_t count)
{
    return "This project has " + plural(count, " empty clip", " empty clips")
        + " hidden under another clip. Choose Edit > Remove hidden duplicate clips to clean up.";
}

// The promises in this text rest on removable() and on the lock check in
// removeHiddenDuplicateClips; a change to either rule must be matched here.
std::string hiddenDuplicateQuestion(std::size_t count)
{
    return "This project has " + plural(count, " empty clip", " empty clips")
        + " hidden exactly under another clip, left by an earlier Windows build. Dragging the clip on top reveals "
          "it.\n\nRemove them now? Clips with notes, linked copies and locked clips are never removed, nothing you "
          "hear changes, and Undo brings them back. Edit > Remove hidden duplicate clips does the same later.";
}

} // namespace velmora
