#include "patterns/starter_pattern.h"

#include <algorithm>
#include <stdexcept>

#include "patterns/clip_placement.h"

namespace velmora {

std::string createStarterPattern(Song& song, std::int32_t trackIndex, const std::string& name)
{
    const Track& track = song.requirePatternTrack(trackIndex);
    if (!track.midiClips.empty()) {
        const MidiClip& clip = track.midiClips.front();
        if (song.findPattern(clip.patternId) == nullptr)
            throw std::runtime_error("The new instrument's pattern is missing.");
        return clip.id;
    }
    Song work = song;
    const std::int64_t fourBars = work.tickAtBar(4);
    const std::string patternId = addPattern(work, name + " 1", fourBars);
    const MidiClipRef clip =
        placePatternClip(work, trackIndex, patternId, 0, std::min(fourBars, work.lengthTicks()), false);
    song = std::move(work);
    return clip.clipId;
}

} // namespace velmora
