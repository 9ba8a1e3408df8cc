/*
 * Works on a copy of the song: it writes the new notes, lengthens the pattern when one of them
 * ends past it, then widens clips whose window stopped exactly at the old end. The copy is moved
 * into the caller's song as the last step, so an exception on the way leaves that song as it was.
 * The counts and flags gathered while widening are what the status sentence is later worded from.
 */
#include "patterns/pattern_growth.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "model/timing/meter_map.h"
#include "model/timing/time_base.h"
#include "patterns/clip_placement.h"
#include "patterns/length_texts.h"
#include "patterns/pattern_drawing.h"

namespace velmora {

namespace {

constexpr std::int64_t limit = time_base::maxArrangementTicks;

// Rounds up to the bar line that closes the bar holding the last sounding tick. Looking up lastEnd
// - 1 keeps a note that ends exactly on a bar line in its own bar: with bars of 3840 ticks, an end
// of 7680 gives 7680, and an end of 7681 gives 11520.
std::int64_t grownLength(const MidiPattern& pattern, std::int64_t lastEnd)
{
    if (lastEnd <= pattern.lengthTicks)
        return pattern.lengthTicks;
    const MeterMap map(pattern.meters);
    const std::int64_t next = map.tickAtBar(map.barAtTick(lastEnd - 1) + 1);
    return next > limit ? limit : std::max(next, lastEnd);
}

// Widens the clips that showed the pattern to its old end, one trial song per clip.
void widenClips(Song& work, const std::string& patternId, PatternGrowth& growth, bool loopOn)
{
    const std::int64_t added = growth.newLength - growth.oldLength;
    std::vector<MidiClipRef> candidates;
    for (const Track& track : work.tracks) {
        for (const MidiClip& clip : track.midiClips) {
            if (clip.patternId != patternId)
                continue;
            // A looping clip repeats the longer source inside its present span, so it is counted
            // but never becomes a candidate for widening.
            if (clip.looping) {
                ++growth.loopingClips;
                growth.newNotesPlay = true;
                continue;
            }
            // The window's end in pattern ticks: offset 960 plus length 2880 is 3840, which
            // matches an old length of 3840. A window that stops earlier changes neither the
            // counts nor the flags.
            const std::int64_t windowEnd = clip.sourceOffsetTicks + clip.lengthTicks;
            if (windowEnd == growth.oldLength)
                candidates.push_back({track.id, clip.id});
            else if (windowEnd > growth.oldLength)
                growth.newNotesPlay = true;
        }
    }
    // Candidates are held as ids and looked up afresh each round, because moving a trial into work
    // replaces the tracks and clips that pointers would refer to.
    for (const MidiClipRef& ref : candidates) {
        const MidiClip* clip = work.findMidiClip(ref);
        const Track* track = work.findTrack(ref.trackId);
        if (clip == nullptr || track == nullptr) {
            ++growth.keptClips;
            continue;
        }
        const std::int64_t start = clip->startTick;
        const std::int64_t end = start + clip->lengthTicks;
        if (end > limit - added) {
            ++growth.keptClips;
            continue;
        }
        const std::int64_t newEnd = end + added;
        // Looks for a clip on the same track that overlaps the added stretch from end to newEnd.
        // One that starts exactly at newEnd does not block.
        const bool blocked = std::any_of(track->midiClips.begin(), track->midiClips.end(), [&](const MidiClip& other) {
            return other.id != clip->id && other.startTick < newEnd && other.startTick + other.lengthTicks > end;
        });
        if (blocked) {
            ++growth.keptClips;
            continue;
        }
        Song trial = work;
        // The song is lengthened first, to the bar line after the clip's new end, because a
        // placement must fit inside the arrangement. If the trim then throws, this change is
        // dropped with the trial.
        if (trial.lengthTicks() < newEnd) {
            const std::int32_t bar = trial.barAtTick(newEnd - 1);
            const std::int64_t songEnd = std::min(trial.tickAtBar(bar + 1), limit);
            trial.arrangementBars = bar + 1;
            trial.explicitLengthTicks = songEnd;
        }
        try {
            trimMidiClip(trial, ref, start, newEnd);
        } catch (const std::exception&) {
            ++growth.keptClips; // a lock: the clip keeps its length
            continue;
        }
        // Compared with the clip's old span. Once the loop has grown it no longer equals that
        // span, so a second clip with the same span on another track does not move it again.
        if (loopOn && trial.loopRange && trial.loopRange->start == start && trial.loopRange->end == end) {
            trial.loopRange->end = newEnd;
            growth.loopGrew = true;
        }
        work = std::move(trial);
        ++growth.widenedClips;
        growth.newNotesPlay = true;
    }
}

} // namespace

// Only notes can lengthen the pattern; controllers do not count, and an empty note list keeps the
// old length.
PatternGrowth setPatternNotesAndGrow(Song& song, const std::string& patternId, std::uint64_t expectedRevision,
                                     std::vector<Note> notes, std::vector<ControllerEvent> controllers, bool loopOn)
{
    const MidiPattern* pattern = song.findPattern(patternId);
    if (pattern == nullptr)
        throw std::runtime_error("The pattern is no longer in the project.");
    std::int64_t lastEnd = 0;
    for (const Note& note : notes) {
        // The length is checked before it is subtracted, and the subtraction avoids a start plus
        // length that could overflow.
        if (note.startTick < 0 || note.lengthTicks < 1 || note.startTick > limit - note.lengthTicks)
            throw std::runtime_error("A note would end after the last bar Velmora can arrange.");
        lastEnd = std::max(lastEnd, note.startTick + note.lengthTicks);
    }
    PatternGrowth growth;
    growth.oldLength = pattern->lengthTicks;
    growth.newLength = grownLength(*pattern, lastEnd);
    const bool grew = growth.newLength > growth.oldLength;

    // The pattern pointer refers into song, not work, so it must not be used after song is
    // replaced below.
    Song work = song;
    setPatternNotes(work, patternId, expectedRevision, std::move(notes), std::move(controllers),
                    grew ? growth.newLength : -1);
    if (grew)
        widenClips(work, patternId, growth, loopOn);
    song = std::move(work);
    return growth;
}

std::string patternGrowthSentence(const Song& song, const std::string& patternId, const PatternGrowth& growth)
{
    if (growth.oldLength >= growth.newLength)
        return {};
    const MidiPattern* pattern = song.findPattern(patternId);
    if (pattern == nullptr || pattern->lengthTicks != growth.newLength)
        return {};
    const std::string length = describeLength(pattern->meters, growth.newLength);
    std::string text = pattern->name + " is now " + length + " long";
    text += growth.newNotesPlay ? ", so the new notes play." : ", but no clip plays the new bars yet.";
    if (growth.widenedClips == 1)
        text += " Its clip grew to fit.";
    else if (growth.widenedClips > 1)
        text += " " + std::to_string(growth.widenedClips) + " linked clips grew to fit.";
    if (growth.loopGrew)
        text += " The loop grew with it.";
    // Kept clips take precedence over the general hint to drag, so the text never gives both
    // instructions.
    if (growth.keptClips > 0) {
        const bool one = growth.keptClips == 1;
        const std::string their = one ? "its" : "their";
        text += std::string(" ") + (one ? "One clip" : std::to_string(growth.keptClips) + " clips") + " kept " + their
            + " length because the next clip or a lock is in the way; drag " + their
            + " right edge to hear the new bars.";
    } else if (!growth.newNotesPlay) {
        text += " Drag the clip's right edge in the timeline to hear them.";
    }
    if (growth.loopingClips > 0)
        text += " Looping clips now repeat every " + length + ".";
    return text;
}

} // namespace velmora
