/*
 * Carries a selection of clips through a move or copy by one shared offset. The selection is first
 * resolved to items holding a track index and tick range, then the requested start is turned into
 * an offset that keeps the group on the timeline, the items are sorted for that offset, and the
 * final edit places them one by one. The sort and the edit must be given the same offset, or the
 * placing order no longer fits the direction of travel.
 */
#include "desktop/timeline/clips/group_moves.h"

#include <algorithm>
#include <stdexcept>

#include "desktop/timeline/clips/clip_gesture_edits.h"
#include "desktop/timeline/view/timeline_rows.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "model/audio/audio_clip_queries.h"
#include "model/song.h"
#include "patterns/clip_placement.h"

namespace velmora::desktop {

std::vector<GroupMoveItem> groupMoveItems(const Song& song, const std::vector<TimelineClipRef>& selection)
{
    std::vector<GroupMoveItem> items;
    for (const auto& ref : selection) {
        for (std::size_t t = 0; t < song.tracks.size(); ++t) {
            const auto& track = song.tracks[t];
            if (track.id != ref.trackId)
                continue;
            // Only kinds 0 and 1 yield items, and a reference whose track or clip isn't found adds
            // nothing, so the result can be shorter than the selection.
            if (track.kind == 0) {
                for (const auto& clip : track.midiClips)
                    if (clip.id == ref.clipId)
                        items.push_back({static_cast<int>(t), clip.id, clip.startTick, clip.lengthTicks, false});
            } else if (track.kind == 1) {
                for (const auto& clip : track.audioClips)
                    if (clip.id == ref.clipId)
                        items.push_back({static_cast<int>(t), clip.id, clip.startTick,
                                         audioClipEndTick(song, clip) - clip.startTick, true});
            }
        }
    }
    return items;
}

// The earliest clip limits a move to the left. With the pressed clip at 960 and another at 240,
// asking for 0 gives max(-960, -240) = -240, so the pressed clip lands at 720.
std::int64_t groupMoveDelta(const std::vector<GroupMoveItem>& items, std::int64_t pressedStart, std::int64_t newStart)
{
    std::int64_t earliest = pressedStart;
    for (const auto& item : items)
        earliest = std::min(earliest, item.start);
    return std::max(newStart - pressedStart, -earliest);
}

// With clips at 0-480 and 480-960 moved by +480, the later one has to leave first, otherwise the
// earlier one would be set down where its neighbour still lies.
void sortGroupForMove(std::vector<GroupMoveItem>& items, std::int64_t offset)
{
    std::sort(items.begin(), items.end(), [offset](const GroupMoveItem& a, const GroupMoveItem& b) {
        return offset < 0 ? a.start < b.start : a.start > b.start;
    });
}

void finishGroupMoveEdit(Song& song, const std::vector<GroupMoveItem>& sortedItems, std::int64_t offset, bool copy,
                         const std::string& pressedClipId, GroupMoveResult& result)
{
    result = {};
    // Only MIDI items count towards this end, since audio clips grow the song one at a time in the
    // loop below. A group of audio clips alone leaves it at 0 and skips the extension.
    std::int64_t end = 0;
    for (const auto& item : sortedItems)
        if (!item.audio)
            end = std::max(end, item.start + item.length + offset);
    if (end > 0)
        song.extendToTick(std::min(end, arrangementTickLimit));
    for (const auto& item : sortedItems) {
        // The index dates from when the items were collected, so it is checked before it is used
        // on the song's present tracks.
        if (item.track < 0 || item.track >= static_cast<int>(song.tracks.size()))
            throw std::out_of_range("A track of the moved clips no longer exists.");
        const std::string trackId = song.tracks[static_cast<std::size_t>(item.track)].id;
        const std::int64_t newStart = item.start + offset;
        TimelineClipRef placed;
        if (item.audio) {
            growSongForMovedAudioClip(song, item.track, item.clipId, newStart);
            std::string id = item.clipId;
            if (copy)
                id = duplicateAudioClip(song, item.track, item.clipId, newStart);
            else
                moveAudioClip(song, item.track, item.clipId, newStart);
            placed = {trackId, id};
        } else {
            const MidiClipRef moved = moveMidiClip(song, {trackId, item.clipId}, newStart, copy, item.track);
            placed = {moved.trackId, moved.clipId};
        }
        result.refs.push_back(placed);
        // The comparison uses the id from before the edit, because `placed` may carry a new one
        // after a copy.
        if (item.clipId == pressedClipId)
            result.primary = placed;
    }
}

} // namespace velmora::desktop
