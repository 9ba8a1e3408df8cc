/*
 * Turns a tick in a MIDI lane into a new empty pattern and a clip that plays it. The edit checks
 * the track, looks up the free stretch around the tick and settles on a length that fits inside
 * it. The refusals worded here are thrown before the song is extended or given a pattern.
 */
#include "desktop/timeline/clips/empty_midi_clip.h"

#include <algorithm>
#include <stdexcept>

#include "desktop/timeline/clips/clip_gesture_edits.h"
#include "model/song.h"
#include "patterns/clip_placement.h"
#include "patterns/length_texts.h"

namespace velmora::desktop {

namespace {

const Track* trackWithId(const Song& song, const std::string& id, int* index)
{
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].id == id) {
            *index = static_cast<int>(i);
            return &song.tracks[i];
        }
    return nullptr;
}

} // namespace

// Gaps are filled first: with "Bass 1" and "Bass 3" taken, the result is "Bass 2".
std::string nextPatternName(const Song& song, const std::string& trackName)
{
    for (int n = 1;; ++n) {
        const std::string name = trackName + " " + std::to_string(n);
        if (std::none_of(song.patterns.begin(), song.patterns.end(),
                         [&](const MidiPattern& pattern) { return pattern.name == name; }))
            return name;
    }
}

std::string addEmptyMidiClipEdit(Song& song, const std::string& trackId, std::int64_t tick, int bars,
                                 std::int64_t* clipStart)
{
    int index = -1;
    const Track* track = trackWithId(song, trackId, &index);
    if (track == nullptr || track->kind != 0)
        throw std::runtime_error("Choose a MIDI track to add a MIDI clip.");
    if (track->sharedKit)
        throw std::runtime_error("This kit is split into drum part tracks. Add the clip on a drum part track.");
    if (track->locked)
        throw std::runtime_error("Unlock this track before adding a clip.");
    const auto range = emptyLaneRangeAt(song, *track, tick);
    if (!range.has_value())
        throw std::runtime_error("A clip is already there. Right-click empty space in the lane.");
    const auto [start, end] = *range;
    std::int64_t length = 0;
    // An explicit bar count is all or nothing: it is refused when it doesn't fit, while the other
    // branch shortens the clip instead.
    if (bars >= 1) {
        length = barSpanTicks(song, start, bars);
        if (start + length > end)
            throw std::runtime_error("That length would overlap the next clip. Choose a shorter length.");
    } else {
        // The four bars are measured from the bar that holds `start`, so their real meters count.
        // With bars of 3840 ticks that is 15360, cut to 3000 if only 3000 ticks are free.
        const std::int32_t bar = song.barAtTick(start);
        length = std::min(end - start, std::max<std::int64_t>(song.tickAtBar(bar + 4) - song.tickAtBar(bar), 1));
        if (start < song.lengthTicks())
            length = std::min(length, song.lengthTicks() - start);
    }
    // Only an explicit bar count, or a stretch that starts at or past the song end, can reach
    // beyond the current length here.
    song.extendToTick(start + length);
    const std::string patternId = addPattern(song, nextPatternName(song, track->name), length);
    // addPattern returns just the id, so the pattern is looked up again to receive the meters of
    // the stretch it will cover.
    for (auto& pattern : song.patterns)
        if (pattern.id == patternId)
            pattern.meters = meterSegmentsIn(song, start, length);
    *clipStart = start;
    return placePatternClip(song, index, patternId, start, length, false).clipId;
}

} // namespace velmora::desktop
