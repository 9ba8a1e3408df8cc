#include "clip_editing/hidden_duplicates.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <utility>

#include "patterns/clip_placement.h"

namespace velmora {

namespace {

bool removable(const Song& song, const MidiClip& clip, const std::set<std::string>& kitPatterns)
{
    const MidiPattern* pattern = song.findPattern(clip.patternId);
    return pattern != nullptr && pattern->notes.empty() && pattern->controllers.empty()
        && kitPatterns.count(clip.patternId) == 0 && song.patternPlacementCount(clip.patternId) == 1;
}

std::string plural(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + (count == 1 ? one : many);
}

template <typename T>
void keepFirstOccurrences(std::vector<T>& items)
{
    std::vector<T> kept;
    for (T& item : items)
        if (std::find(kept.begin(), kept.end(), item) == kept.end())
            kept.push_back(std::move(item));
    items = std::move(kept);
}

} // namespace

std::vector<HiddenDuplicateClip> findHiddenDuplicateClips(const Song& song)
{
    std::set<std::string> kitPatterns;
    for (const Track& track : song.tracks)
        for (const MidiClip& backup : track.kitSourceBackups)
            kitPatterns.insert(backup.patternId);

    std::vector<HiddenDuplicateClip> found;
    for (const Track& track : song.tracks) {
        // (start, length) -> the clips of that placement, in track order.
        std::map<std::pair<std::int64_t, std::int64_t>, std::vector<const MidiClip*>> groups;
        for (const MidiClip& clip : track.midiClips)
            groups[{clip.startTick, clip.lengthTicks}].push_back(&clip);
        for (const auto& [placement, clips] : groups) {
            if (clips.size() < 2)
                continue;
            const MidiClip* covering = clips.front();
            for (const MidiClip* clip : clips)
                if (!removable(song, *clip, kitPatterns)) {
                    covering = clip;
                    break;
                }
            for (const MidiClip* clip : clips) {
                if (clip == covering || !removable(song, *clip, kitPatterns))
                    continue;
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
            Song copy = song;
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
    keepFirstOccurrences(selection.selectedClipIds);
    keepFirstOccurrences(selection.timelineClipSelection);
}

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

std::string hiddenDuplicateQuestion(std::size_t count)
{
    return "This project has " + plural(count, " empty clip", " empty clips")
         + " hidden exactly under another clip, left by an earlier Windows build. Dragging the clip on top reveals "
           "it.\n\nRemove them now? Clips with notes, linked copies and locked clips are never removed, nothing you "
           "hear changes, and Undo brings them back. Edit > Remove hidden duplicate clips does the same later.";
}

} // namespace velmora
