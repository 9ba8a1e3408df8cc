#include "patterns/starter_pattern.h"

#include <algorithm>
#include <stdexcept>

#include "patterns/clip_placement.h"
#include "patterns/pattern_drawing.h"

namespace velmora {

std::string createStarterPattern(Song& song, std::int32_t trackIndex, const std::string& name)
{
    song.requirePatternTrack(trackIndex);
    Song work = song;
    const std::int64_t fourBars = work.tickAtBar(4);
    const std::int64_t clipLength = std::min(work.lengthTicks(), fourBars);
    Track& track = work.tracks[static_cast<std::size_t>(trackIndex)];
    if (track.midiClips.empty()) {
        // A new instrument starts from its empty pattern, not from the role's phrases.
        track.phrases.clear();
        const std::string patternId = addPattern(work, name + " 1", fourBars);
        const MidiClipRef clip = placePatternClip(work, trackIndex, patternId, 0, clipLength, false);
        song = std::move(work);
        return clip.clipId;
    }
    // A clip the track already had takes the same shape: a four-bar pattern, one clip
    // from tick 0 as long as the song allows. The pattern edit replaces `work`'s tracks,
    // so the track is kept by its id, not by reference.
    const std::string trackId = track.id;
    const MidiClip clip = track.midiClips.front();
    const MidiPattern* pattern = work.findPattern(clip.patternId);
    if (pattern == nullptr)
        throw std::runtime_error("The new instrument's pattern is missing.");
    if (pattern->lengthTicks != fourBars) {
        const MidiPattern kept = *pattern;
        setPatternNotes(work, kept.id, kept.revision, std::vector<Note>(kept.notes.begin(), kept.notes.end()),
                        std::vector<ControllerEvent>(kept.controllers.begin(), kept.controllers.end()), fourBars);
    }
    if (clip.startTick != 0 || clip.lengthTicks != clipLength)
        trimMidiClip(work, MidiClipRef{trackId, clip.id}, 0, clipLength);
    song = std::move(work);
    return clip.id;
}

} // namespace velmora
