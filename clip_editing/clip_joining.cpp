#include "clip_editing/clip_joining.h"

#include <stdexcept>

#include "document/audio_clips/audio_clip_consolidate.h"
#include "patterns/clip_join.h"

namespace velmora {

std::string joinClipsOnTrack(Song& song, int trackIndex, const std::vector<std::string>& clipIds)
{
    if (trackIndex < 0 || trackIndex >= static_cast<int>(song.tracks.size()))
        throw std::runtime_error("Select an existing track.");
    const Track& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    // A track holds clips of one kind, so a join never mixes audio and MIDI.
    if (track.kind == 1)
        return consolidateAudioClips(song, trackIndex, clipIds);
    std::vector<MidiClipRef> refs;
    refs.reserve(clipIds.size());
    for (const std::string& id : clipIds)
        refs.push_back({track.id, id});
    return joinMidiClips(song, refs).clipId;
}

} // namespace velmora
