/*
 * Resolves which MIDI clip to edit; the returned pointer aims into the track's own list and lasts
 * only while that list stays unchanged.
 */
#include "clip_editing/edited_clip.h"

namespace velmora {

const MidiClip* editedMidiClip(const Track& track, const std::string& selectedClipId)
{
    if (track.kind != 0 || track.midiClips.empty())
        return nullptr;
    for (const MidiClip& clip : track.midiClips)
        if (clip.id == selectedClipId)
            return &clip;
    return &track.midiClips.front();
}

} // namespace velmora
