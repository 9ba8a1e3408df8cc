/*
 * Checks patterns first and clips second, throwing at the first rule that fails. The pattern pass
 * records an index by id and a pitch range per pattern, which let the clip pass find a source and
 * judge its transposition without walking the notes again in the usual case. The id sets and the
 * index hold views of strings inside the song, so the song must not change while the checks run.
 */
#include "patterns/pattern_validation.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "model/timing/meter_map.h"
#include "model/timing/time_base.h"

namespace velmora {
namespace {

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

// The two pitches mean nothing while hasNotes is false; 0 is itself a valid pitch, so the flag is
// needed to tell an empty pattern apart.
struct PitchRange {
    bool hasNotes = false;
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
};

bool midiByte(std::int32_t value)
{
    return value >= 0 && value <= 127;
}

PitchRange validatePattern(const MidiPattern& pattern)
{
    // Constructing the map is the check: it throws for a meter list it refuses, and the object is
    // not used afterwards.
    MeterMap meterCheck(pattern.meters);
    // A signature exactly at the pattern's end is already outside. This loop runs before the
    // length check, so a pattern of length 0 that has a signature is refused with this message.
    for (const auto& point : pattern.meters)
        if (point.tick < 0 || point.tick >= pattern.lengthTicks)
            refuse("A pattern signature lies outside its length.");
    if (pattern.lengthTicks < 1 || pattern.lengthTicks > time_base::maxArrangementTicks)
        refuse("Pattern length must be between one tick and 120,000 quarter notes.");

    const std::int64_t length = pattern.lengthTicks;
    PitchRange range;
    std::unordered_set<std::string_view> noteIds;
    noteIds.reserve(pattern.notes.size());
    for (const auto& note : pattern.notes) {
        // The start is tested first, which keeps length - startTick positive and free of overflow.
        // A note may end exactly at the pattern's end: in 3840 ticks, one that starts at 3600 may
        // last 240.
        if (note.startTick < 0 || note.startTick >= length || note.lengthTicks < 1
            || note.lengthTicks > length - note.startTick || !midiByte(note.pitch) || note.velocity < 1
            || note.velocity > 127)
            refuse("Pattern notes must fit the source and valid MIDI ranges.");
        // The finite test is needed because NaN compares false with both bounds and would
        // otherwise pass.
        if (!std::isfinite(note.probability) || note.probability < 0.0f || note.probability > 1.0f || note.ratchets < 1
            || note.ratchets > 16)
            refuse("Pattern probability must be 0–1 and ratchets 1–16.");
        if (!note.regionId.empty())
            refuse("A source note cannot belong to an arrangement clip.");
        // Notes without an id skip the uniqueness test, so any number of them may be present.
        if (!note.id.empty() && !noteIds.insert(note.id).second)
            refuse("Pattern note IDs must be unique.");
        if (!range.hasNotes) {
            range = {true, note.pitch, note.pitch};
        } else {
            range.lowest = std::min(range.lowest, note.pitch);
            range.highest = std::max(range.highest, note.pitch);
        }
    }

    std::unordered_set<std::string_view> eventIds;
    eventIds.reserve(pattern.controllers.size());
    for (const auto& event : pattern.controllers) {
        // Unlike a note start, a controller may sit at tick == length.
        if (event.tick < 0 || event.tick > length || !midiByte(event.controller) || !midiByte(event.value))
            refuse("Pattern controllers must fit the source and valid MIDI ranges.");
        if (!event.regionId.empty())
            refuse("A source controller cannot belong to an arrangement clip.");
        if (!event.id.empty() && !eventIds.insert(event.id).second)
            refuse("Pattern controller IDs must be unique.");
    }
    return range;
}

// Tests the two extremes first, since every other pitch lies between them. A range of 60 to 67
// passes with transpose 60, reaching 127, and fails with 61. For a drum part both extremes must
// equal the pad note, which forces all notes onto it.
void validateSoundingPitches(const MidiPattern& pattern, const PitchRange& range, const MidiClip& clip,
                             const Track& track)
{
    if (!range.hasNotes)
        return;
    const bool drumPart = !track.sharedKitOwnerId.empty();
    const std::int64_t low = std::int64_t{range.lowest} + clip.transpose;
    const std::int64_t high = std::int64_t{range.highest} + clip.transpose;
    if (low >= 0 && high <= 127 && (!drumPart || (low == track.kitPadNote && high == track.kitPadNote)))
        return;
    // Reached only when at least one note breaks a rule; the walk finds the first such note in
    // list order and picks the message that fits it.
    for (const auto& note : pattern.notes) {
        const std::int64_t sounding = std::int64_t{note.pitch} + clip.transpose;
        if (sounding < 0 || sounding > 127)
            refuse("Clip transposition would move source notes outside MIDI pitches 0–127.");
        if (drumPart && sounding != track.kitPadNote)
            refuse("This drum part accepts its named pad note only.");
    }
}

} // namespace

void validatePatterns(const Song& song)
{
    if (song.patterns.size() > pattern_limits::maxPatterns)
        refuse("The project exceeds the 4096-pattern limit.");

    std::unordered_map<std::string_view, std::size_t> patternIndex;
    patternIndex.reserve(song.patterns.size());
    std::vector<PitchRange> ranges;
    ranges.reserve(song.patterns.size());
    std::size_t sourceItems = 0;
    for (std::size_t i = 0; i < song.patterns.size(); ++i) {
        const auto& pattern = song.patterns[i];
        // The position i is shared by song.patterns and ranges, so the index stored here serves to
        // look up both.
        if (pattern.id.empty() || !patternIndex.emplace(pattern.id, i).second)
            refuse("Pattern IDs must be nonempty and unique.");
        ranges.push_back(validatePattern(pattern));
        // A running total of notes and controllers over the patterns so far, so many small
        // patterns can reach the limit together.
        sourceItems += pattern.notes.size() + pattern.controllers.size();
        if (sourceItems > pattern_limits::maxSourceItems)
            refuse("Pattern sources exceed the one-million item limit.");
    }

    // The length is asked for only once a clip needs it, so a song without clips
    // never has its meter consulted here.
    std::optional<std::int64_t> songLength;
    constexpr auto sourceLimit = time_base::maxArrangementTicks;
    std::unordered_set<std::string_view> clipIds;
    std::size_t clipCount = 0;
    for (const auto& track : song.tracks) {
        if (track.kind != 0 && !track.midiClips.empty())
            refuse("Audio tracks cannot contain MIDI pattern placements.");
        for (const auto& clip : track.midiClips) {
            // The set is declared outside the track loop, so an id used on one track is refused on
            // another.
            if (clip.id.empty() || !clipIds.insert(clip.id).second)
                refuse("MIDI clip IDs must be nonempty and unique across tracks.");
            const auto found = patternIndex.find(clip.patternId);
            if (found == patternIndex.end())
                refuse("A MIDI clip references a missing pattern.");
            if (!songLength)
                songLength = song.lengthTicks();
            // As with notes, the start is proved to be inside the song before it is subtracted. A
            // clip may end exactly at the song's end.
            if (clip.startTick < 0 || clip.startTick >= *songLength || clip.lengthTicks < 1
                || clip.lengthTicks > *songLength - clip.startTick)
                refuse("A MIDI pattern placement must fit inside the arrangement.");
            // The offset may be negative. A transposition of up to 127 either way is enough to
            // move any MIDI pitch to any other.
            if (clip.sourceOffsetTicks < -sourceLimit || clip.sourceOffsetTicks > sourceLimit || clip.transpose < -127
                || clip.transpose > 127)
                refuse("A MIDI clip has invalid source offset or transpose.");
            validateSoundingPitches(song.patterns[found->second], ranges[found->second], clip, track);
            // The 16384th clip is accepted and the next one is refused, after its own checks have
            // passed.
            if (++clipCount > pattern_limits::maxMidiClips)
                refuse("The project exceeds the 16384 MIDI-clip limit.");
        }
    }
}

} // namespace velmora
