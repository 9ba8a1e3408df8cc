// The pattern menu's song edits.

#include "clip_editing/pattern_commands.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "document/document_session.h"
#include "model/timing/meter_map.h"
#include "model/timing/time_base.h"
#include "patterns/clip_placement.h"
#include "patterns/length_texts.h"
#include "patterns/pattern_drawing.h"
#include "patterns/pattern_expansion.h"
#include "patterns/pattern_validation.h"
#include "patterns/song_validation.h"

namespace velmora {

namespace {

// Gives -1 for an unknown id; callers test for that before they cast the index to an unsigned
// type.
int trackIndexOf(const Song& song, const std::string& trackId)
{
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].id == trackId)
            return static_cast<int>(i);
    return -1;
}

// Edits the caller's lists in place. It serves longer lengths too: nothing is cut then, but a
// pedal still held gets its release at the new end.
void resizePattern(std::vector<Note>& notes, std::vector<ControllerEvent>& controllers, std::int64_t length)
{
    std::erase_if(notes, [&](const Note& note) { return note.startTick >= length; });
    // An event exactly at the end stays, while a note starting there goes: the note would have no
    // room to sound, but the event may be the pedal release that closes the pattern.
    std::erase_if(controllers, [&](const ControllerEvent& event) { return event.tick > length; });
    // A pedal still down at the cut would hang on every clip that plays the pattern.
    for (const std::int32_t pedal : {64, 66, 69}) {
        std::int32_t value = 0;
        // The last match in list order wins, so the list has to be in tick order for this to be
        // the value held at the cut.
        for (const ControllerEvent& event : controllers)
            if (event.controller == pedal)
                value = event.value;
        if (value >= 64) {
            ControllerEvent release;
            release.tick = length;
            release.controller = pedal;
            release.value = 0;
            controllers.push_back(release);
        }
    }
    // The releases were appended last, and a stable sort keeps them behind other events at the
    // same tick, so the release has the last word there.
    std::stable_sort(controllers.begin(), controllers.end(),
                     [](const ControllerEvent& a, const ControllerEvent& b) { return a.tick < b.tick; });
    // Notes starting at or past the end are already gone, so the result is at least 1 tick. With a
    // length of 3840, a note at 3600 lasting 480 is cut to 240.
    for (Note& note : notes)
        note.lengthTicks = std::min(note.lengthTicks, length - note.startTick);
}

} // namespace

// Edits copies of the pattern's lists and hands them over in one call at the end. An unknown
// pattern throws whatever the command is; an unknown command returns with the song unchanged.
void runPatternCommandEdit(Song& song, const std::string& patternId, int command)
{
    const MidiPattern* pattern = song.findPattern(patternId);
    if (pattern == nullptr)
        throw StaleEdit("The pattern changed.");
    std::vector<Note> notes = pattern->notes;
    std::vector<ControllerEvent> controllers = pattern->controllers;
    std::int64_t length = pattern->lengthTicks;
    if (command >= 4 && command <= 6) {
        const int bars = command == 4 ? 1 : (command == 5 ? 4 : 8);
        // Bars count from zero here, so the tick where bar 4 starts is the length of four bars,
        // meter changes inside the pattern included.
        length = MeterMap(pattern->meters).tickAtBar(bars);
        resizePattern(notes, controllers, length);
    } else if (command == 7 || command == 8) {
        // Pitches stop at the ends of the MIDI range, so up and down need not cancel out: 120 goes
        // up to 127, then down to 115.
        for (Note& note : notes)
            if (!note.locked)
                note.pitch = std::clamp(note.pitch + (command == 7 ? 12 : -12), 0, 127);
    } else if (command == 9) {
        // A fixed generator: humanizing is repeatable and needs no random state.
        std::uint32_t s = 4660;
        for (Note& note : notes) {
            if (note.locked)
                continue;
            // The remainder 0 to 14 becomes an offset of -7 to 7; the first step gives 1, so
            // velocity 100 becomes 94. The lower bound is 1 because MIDI reads a note-on with
            // velocity 0 as a note-off. Locked notes draw no number, so locking one shifts the
            // offsets of the notes after it.
            s = s * 1'664'525u + 1'013'904'223u;
            note.velocity = std::clamp(note.velocity + static_cast<int>(s % 15u) - 7, 1, 127);
        }
    } else {
        return;
    }
    setPatternNotes(song, patternId, pattern->revision, std::move(notes), std::move(controllers), length);
}

int repeatPatternToSongEndEdit(Song& target, const MidiClipRef& ref)
{
    // Works on a copy: a refused repeat leaves even the first copy out.
    Song song = target;
    const MidiClip* clip = song.findMidiClip(ref);
    const MidiPattern* pattern = clip != nullptr ? song.findPattern(clip->patternId) : nullptr;
    const int trackIndex = trackIndexOf(song, ref.trackId);
    if (clip == nullptr || pattern == nullptr || trackIndex < 0)
        throw StaleEdit("The clip changed.");
    const std::int64_t length = pattern->lengthTicks;
    const std::int64_t end = song.lengthTicks();
    // The loop below advances by this length, so zero would never move it forward.
    if (length <= 0)
        return 0;
    const Track& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    std::vector<std::pair<std::int64_t, std::int64_t>> slots;
    // Slots follow the clip's end at whole pattern lengths, and the last is cut at the song end.
    // With a clip over 0 to 3840, a pattern of 3840 and a song of 10000, the slots are 3840 for
    // 3840 ticks and 7680 for 2320. At most 4096 are collected.
    for (std::int64_t v = clip->startTick + clip->lengthTicks; v < end && slots.size() < 4096; v += length) {
        const std::int64_t slotEnd = v + std::min(end - v, length);
        // Ranges are half-open, so clips that merely touch a slot leave it free, the source clip
        // included. A slot that is partly covered is skipped whole, not shortened.
        const bool taken = std::any_of(track.midiClips.begin(), track.midiClips.end(), [&](const MidiClip& other) {
            return other.startTick < slotEnd && other.startTick + other.lengthTicks > v;
        });
        if (!taken)
            slots.emplace_back(v, slotEnd - v);
    }
    if (slots.empty())
        return 0;
    // Copied out, since placing the clip changes the song that `pattern` points into.
    const std::string patternId = pattern->id;
    const MidiClipRef first =
        placePatternClip(song, trackIndex, patternId, slots.front().first, slots.front().second, false);
    // Counts the blocking issues by message with the first copy already in place, so that problems
    // the song has by then do not refuse the remaining copies.
    std::map<std::string, int> before;
    for (const SongIssue& issue : validateSong(song))
        if (issue.blocking)
            ++before[issue.message];
    Song working = song;
    const MidiClip* firstCopy = working.findMidiClip(first);
    if (firstCopy == nullptr)
        throw StaleEdit("The clip changed.");
    // Copied by value: adding clips to the lane may move its storage and leave `firstCopy`
    // dangling.
    const MidiClip model = *firstCopy;
    Track& lane = working.tracks[static_cast<std::size_t>(trackIndex)];
    // Slot 0 already holds the first copy. The others take its id with their slot number added,
    // such as "-1" and "-2".
    for (std::size_t k = 1; k < slots.size(); ++k) {
        const auto [start, span] = slots[k];
        for (const Section& section : working.sections) {
            if (!section.locked)
                continue;
            if (start < working.sectionEndTick(section) && working.sectionBeginTick(section) < start + span)
                throw std::runtime_error("The pattern edit intersects a locked section.");
        }
        MidiClip copy = model;
        copy.id = model.id + "-" + std::to_string(k);
        copy.startTick = start;
        copy.lengthTicks = span;
        lane.midiClips.push_back(std::move(copy));
    }
    validatePatterns(working);
    expandPatterns(working);
    for (const SongIssue& issue : validateSong(working)) {
        if (!issue.blocking)
            continue;
        // Each issue uses up one earlier issue with the same message. If a message stood twice
        // before, its third appearance finds the count at 0 and refuses the repeat.
        auto found = before.find(issue.message);
        if (found == before.end() || found->second == 0)
            throw std::runtime_error("The pattern was not repeated: " + issue.message);
        --found->second;
    }
    // The caller's song changes here and nowhere earlier, so every throw above leaves it as it
    // was.
    target = std::move(working);
    return static_cast<int>(slots.size());
}

PatternLengthOutcome setPatternNameAndLengthEdit(Song& song, const std::string& patternId, const std::string& name,
                                                 int bars, const std::optional<MidiClipRef>& follow)
{
    PatternLengthOutcome outcome;
    const MidiPattern* pattern = song.findPattern(patternId);
    if (pattern == nullptr)
        throw StaleEdit("The pattern changed.");
    const std::int64_t oldLength = pattern->lengthTicks;
    // Also the guard against bad bar counts: one that gives no length at all is refused below.
    const std::int64_t newLength = MeterMap(pattern->meters).tickAtBar(bars);
    if (newLength < 1 || newLength > time_base::maxArrangementTicks)
        throw std::runtime_error("That pattern would be longer than Velmora can arrange.");
    std::int64_t latest = 0;
    for (const Note& note : pattern->notes)
        latest = std::max(latest, note.startTick + note.lengthTicks);
    // Unlike the numbered resize commands, this edit refuses to cut notes. One ending exactly at
    // the new length still fits.
    if (latest > newLength)
        throw std::runtime_error("Notes reach " + describeLength(pattern->meters, latest)
                                 + " into this pattern. Delete or shorten them first, or choose a longer length.");
    for (const ControllerEvent& event : pattern->controllers)
        if (event.tick > newLength)
            throw std::runtime_error("Controller changes reach past " + std::to_string(bars)
                                     + " bars. Remove them first, or choose a longer length.");
    if (!name.empty())
        for (MidiPattern& each : song.patterns)
            if (each.id == patternId)
                each.name = name;
    // Looked up again after the loop that may have written the name, so that what is passed on is
    // the pattern's present state.
    pattern = song.findPattern(patternId);
    setPatternNotes(song, patternId, pattern->revision, pattern->notes, pattern->controllers, newLength);
    if (!follow || newLength == oldLength)
        return outcome;
    const MidiClip* clip = song.findMidiClip(*follow);
    const int trackIndex = trackIndexOf(song, follow->trackId);
    // The clip follows if it showed the pattern once, from its start and in full. Otherwise it is
    // left alone with both outcome flags false, which is not an error.
    if (clip == nullptr || trackIndex < 0 || clip->sourceOffsetTicks != 0 || clip->looping
        || clip->lengthTicks != oldLength)
        return outcome;
    const std::int64_t start = clip->startTick;
    const std::int64_t newEnd = start + newLength;
    const Track& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    // Tests the stretch the clip would gain. Growing a clip at 0 from 3840 to 7680 is blocked by
    // another at 5760, but not by one starting at 7680. A blocked clip keeps its length although
    // the pattern has already changed.
    outcome.clipBlocked = newEnd > time_base::maxArrangementTicks
        || std::any_of(track.midiClips.begin(), track.midiClips.end(), [&](const MidiClip& other) {
                              return other.id != clip->id && other.startTick < newEnd
                                  && other.startTick + other.lengthTicks > start + oldLength;
                          });
    if (outcome.clipBlocked)
        return outcome;
    // The song is extended first, so that the clip's new end lies inside it when the clip is
    // resized.
    song.extendToTick(newEnd);
    trimMidiClip(song, *follow, start, newEnd);
    outcome.clipResized = true;
    return outcome;
}

// With bars of 3840 ticks, a length of 5000 ends in bar 1, which starts earlier at 3840, so the
// answer is 2. A length of 7680 falls exactly on the start of bar 2 and also gives 2.
int patternBarsRoundedUp(const MidiPattern& pattern)
{
    const MeterMap meters(pattern.meters);
    int bars = meters.barAtTick(pattern.lengthTicks);
    if (meters.tickAtBar(bars) < pattern.lengthTicks)
        ++bars;
    return bars;
}

} // namespace velmora
