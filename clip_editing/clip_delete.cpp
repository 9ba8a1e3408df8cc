/*
 * Removes clips on a copy of the song and moves the copy back only after the last removal, so an
 * exception part way leaves the caller's song untouched. Deleting groups runs the single-track
 * deletion once per group inside its own copy, which makes several tracks one edit.
 */
#include "clip_editing/clip_delete.h"

#include <stdexcept>

#include "document/audio_clips/audio_clip_edits.h"
#include "patterns/clip_placement.h"

namespace velmora {

void deleteClipsOnTrack(Song& song, int trackIndex, const std::vector<std::string>& clipIds)
{
    if (trackIndex < 0 || trackIndex >= static_cast<int>(song.tracks.size()))
        throw std::runtime_error("Select an existing track before deleting clips.");
    Song copy = song;
    const bool audio = copy.tracks[static_cast<std::size_t>(trackIndex)].kind == 1;
    // Held by value, so the references built in the loop do not depend on track storage that the
    // deletions work on.
    const std::string trackId = copy.tracks[static_cast<std::size_t>(trackIndex)].id;
    for (const std::string& id : clipIds) {
        if (audio)
            deleteAudioClip(copy, trackIndex, id);
        else
            deleteMidiClip(copy, MidiClipRef{trackId, id});
    }
    song = std::move(copy);
}

void deleteClipGroups(Song& song, const std::vector<TrackClipGroup>& groups)
{
    Song copy = song;
    for (const TrackClipGroup& group : groups)
        deleteClipsOnTrack(copy, group.trackIndex, group.clipIds);
    song = std::move(copy);
}

} // namespace velmora
