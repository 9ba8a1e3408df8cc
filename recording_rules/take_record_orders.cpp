/*
 * Sorts, searches, tests and trims the lists behind takes and comps. The functions share no state
 * and need no order of calls. Sorting and removal work in place, while the finders return
 * iterators into the caller's vector, which hold only until that vector is changed. The range
 * tests differ in whether the upper bound counts, so one cannot stand in for another.
 */
#include "recording_rules/take_record_orders.h"

#include <algorithm>

namespace velmora {

// Notes given as tick 480 pitch 64, tick 480 pitch 60 and tick 0 pitch 72 come out as 0/72,
// 480/60, 480/64.
void orderCompNotes(std::vector<Note>& notes)
{
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return a.startTick != b.startTick ? a.startTick < b.startTick : a.pitch < b.pitch;
    });
}

// Stability matters when one tick holds several values: the one that came last in the input stays
// last.
void orderControllerEvents(std::vector<ControllerEvent>& events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const ControllerEvent& a, const ControllerEvent& b) { return a.tick < b.tick; });
}

void orderMidiControllerEvents(std::vector<AutomationMidiEvent>& events)
{
    std::stable_sort(events.begin(), events.end(), [](const AutomationMidiEvent& a, const AutomationMidiEvent& b) {
        // At equal ticks this is true only for a controller change against a pitch bend. Two
        // events of one kind are then equivalent, as the sort requires, and keep their order.
        return a.tick != b.tick ? a.tick < b.tick : (!a.pitchBend && b.pitchBend);
    });
}

void orderCompSegments(std::vector<RecordingCompSegment>& segments)
{
    std::sort(segments.begin(), segments.end(),
              [](const RecordingCompSegment& a, const RecordingCompSegment& b) { return a.start < b.start; });
}

// An empty list passes.
bool pointsWithinRange(const std::vector<AutomationPoint>& points, std::int64_t lo, std::int64_t hi)
{
    return std::all_of(points.begin(), points.end(),
                       [&](const AutomationPoint& point) { return point.tick >= lo && point.tick <= hi; });
}

// The upper bound counts here, unlike in noMidiEventInWindow: for 0 to 960, an event at 960 gives
// false.
bool noControllerEventWithin(const std::vector<ControllerEvent>& events, std::int64_t lo, std::int64_t hi)
{
    return std::none_of(events.begin(), events.end(),
                        [&](const ControllerEvent& event) { return event.tick >= lo && event.tick <= hi; });
}

// The upper bound is left out, so adjoining windows never share an event: one at 960 belongs to
// 960-1920 and not to 0-960.
bool noMidiEventInWindow(const std::vector<AutomationMidiEvent>& events, std::int64_t lo, std::int64_t hi)
{
    return std::none_of(events.begin(), events.end(),
                        [&](const AutomationMidiEvent& event) { return event.tick >= lo && event.tick < hi; });
}

// Notes that only touch the range are allowed. For 480 to 960, a note at 0 with length 480 ends at
// 480 and passes, while one at 470 with length 20 ends at 490 and overlaps.
bool noNoteOverlaps(const std::vector<Note>& notes, std::int64_t lo, std::int64_t hi)
{
    return std::none_of(notes.begin(), notes.end(), [&](const Note& note) {
        return note.startTick < hi && note.startTick + note.lengthTicks > lo;
    });
}

// A note ending exactly on the limit does not count: start 900 with length 60 against 960 gives
// false.
bool anyNoteEndsAfter(const std::vector<Note>& notes, std::int64_t limit)
{
    return std::any_of(notes.begin(), notes.end(),
                       [&](const Note& note) { return note.startTick + note.lengthTicks > limit; });
}

// Either id may stand on either side of a pair, hence four comparisons.
bool frozenPairsSpare(const std::vector<FrozenTrackPair>& pairs, const std::string& first, const std::string& second)
{
    return std::none_of(pairs.begin(), pairs.end(), [&](const FrozenTrackPair& pair) {
        return pair.sourceTrackId == first || pair.sourceTrackId == second || pair.audioTrackId == first
            || pair.audioTrackId == second;
    });
}

// Only the id is compared, so an edited copy of a comp still finds its stored entry.
std::vector<RecordingComp>::const_iterator findCompById(const std::vector<RecordingComp>& comps,
                                                        const RecordingComp& comp)
{
    return std::find_if(comps.begin(), comps.end(), [&](const RecordingComp& c) { return c.id == comp.id; });
}

std::vector<RecordingGroup>::const_iterator findTakeGroupById(const std::vector<RecordingGroup>& groups,
                                                              const RecordingComp& comp)
{
    return std::find_if(groups.begin(), groups.end(),
                        [&](const RecordingGroup& group) { return group.id == comp.groupId; });
}

std::vector<AutomationLane>::const_iterator findAutomationLaneById(const std::vector<AutomationLane>& lanes,
                                                                   const std::string& id)
{
    return std::find_if(lanes.begin(), lanes.end(), [&](const AutomationLane& lane) { return lane.id == id; });
}

// Group, pass and destination must all match. A segment without a pass finds no lane, and
// has_value is tested first because reading an empty optional is undefined.
std::vector<RecordingLane>::const_iterator findLaneFor(const std::vector<RecordingLane>& lanes,
                                                       const RecordingGroup& group, const RecordingCompSegment& segment,
                                                       const std::string& destinationTrackId)
{
    return std::find_if(lanes.begin(), lanes.end(), [&](const RecordingLane& lane) {
        return lane.groupId == group.id && segment.passId.has_value() && lane.passId == *segment.passId
            && lane.destinationTrackId == destinationTrackId;
    });
}

// Erasing invalidates iterators that findAutomationLaneById gave for this vector.
std::size_t removeAutomationLanesById(std::vector<AutomationLane>& lanes, const std::set<std::string>& ids)
{
    return std::erase_if(lanes, [&](const AutomationLane& lane) { return ids.contains(lane.id); });
}

// Use is judged by the song as it stands, so clips that are to go must be removed first or their
// patterns stay.
std::size_t removeUnusedPatterns(Song& song, const std::set<std::string>& patternIds)
{
    // Looks through every track, as clips on different tracks can name the same pattern.
    const auto used = [&song](const std::string& id) {
        for (const Track& track : song.tracks) {
            for (const MidiClip& clip : track.midiClips)
                if (clip.patternId == id)
                    return true;
            for (const MidiClip& placement : track.kitSourceBackups)
                if (placement.patternId == id)
                    return true;
        }
        return false;
    };
    return std::erase_if(song.patterns, [&](const MidiPattern& pattern) {
        // The set is tested first, so the walk over all tracks runs only for candidate patterns.
        return patternIds.contains(pattern.id) && !used(pattern.id);
    });
}

} // namespace velmora
