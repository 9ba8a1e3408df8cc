/*
 * Looks up patterns and MIDI clips and enforces the locks that protect them. The find functions
 * return null on a miss, while the require functions throw std::runtime_error. A pattern can be
 * placed by several clips, so an edit to it is checked against each placement: the clip's own
 * lock, then its track's lock, then locked sections under its range.
 */
#include "model/song.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>

#include "model/timing/time_base.h"

// Pattern and MIDI clip lookups and their lock rules: plain model queries, so any
// folder above the model may call them.

namespace velmora {
namespace {

// Being noreturn, this lets the require functions end in a refusal without a return value.
[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

} // namespace

const MidiPattern* Song::findPattern(std::string_view id) const
{
    for (const auto& pattern : patterns)
        if (pattern.id == id)
            return &pattern;
    return nullptr;
}

MidiPattern* Song::findPattern(std::string_view id)
{
    return const_cast<MidiPattern*>(std::as_const(*this).findPattern(id));
}

const MidiPattern& Song::requirePattern(std::string_view id) const
{
    if (const auto* pattern = findPattern(id))
        return *pattern;
    refuse("The MIDI pattern no longer exists.");
}

MidiPattern& Song::requirePattern(std::string_view id)
{
    return const_cast<MidiPattern&>(std::as_const(*this).requirePattern(id));
}

const MidiClip* Song::findMidiClip(const MidiClipRef& ref) const
{
    // Later tracks with the same identity are searched too: the lookup does not
    // assume identities are unique, validation does that.
    for (const auto& track : tracks) {
        if (track.id != ref.trackId)
            continue;
        for (const auto& clip : track.midiClips)
            if (clip.id == ref.clipId)
                return &clip;
    }
    return nullptr;
}

std::int32_t Song::patternTrackIndex(const MidiClipRef& ref) const
{
    // The index comes from pointer distance, which works because findTrack returns an element of
    // this same vector. A clip reference with an unknown track is refused here, before the clip id
    // is looked at.
    if (const Track* track = findTrack(ref.trackId))
        return static_cast<std::int32_t>(track - tracks.data());
    refuse("This pattern's track no longer exists.");
}

const Track& Song::requirePatternTrack(std::int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= tracks.size())
        refuse("Select an existing MIDI track.");
    const auto& track = tracks[static_cast<std::size_t>(index)];
    if (track.kind != 0)
        refuse("Patterns require a MIDI instrument track.");
    // A MIDI track that uses a shared kit is still refused, so passing requireMidiPart does not
    // imply passing this check.
    if (track.sharedKit)
        refuse("Edit the separated drum parts; the kit owner retains the shared instrument and "
               "effects.");
    return track;
}

Track& Song::requirePatternTrack(std::int32_t index)
{
    return const_cast<Track&>(std::as_const(*this).requirePatternTrack(index));
}

MidiClip& Song::requireMidiClip(const MidiClipRef& ref)
{
    // The track must pass the pattern checks before its clips are searched. Only the first track
    // with the id is considered, whereas findMidiClip goes on to later ones.
    auto& track = requirePatternTrack(patternTrackIndex(ref));
    for (auto& clip : track.midiClips)
        if (clip.id == ref.clipId)
            return clip;
    refuse("The MIDI clip no longer exists.");
}

std::uint64_t Song::patternPlacementCount(std::string_view patternId) const
{
    std::uint64_t count = 0;
    for (const auto& track : tracks)
        for (const auto& clip : track.midiClips)
            if (clip.patternId == patternId)
                ++count;
    return count;
}

void Song::requirePatternUnlocked(const Track& track, std::int64_t a, std::int64_t b) const
{
    // A track lock refuses the edit whatever its range, so it comes before the section tests.
    if (track.locked)
        refuse("Unlock this MIDI track before editing its pattern.");
    for (const auto& section : sections) {
        if (!section.locked)
            continue;
        const bool anchored = section.anchorStartTick >= 0;
        const std::int64_t start = anchored ? section.anchorStartTick : tickAtBar(section.startBar);
        // Sections starting at or after b cannot overlap [a, b), so their end is never computed.
        // For an edit of [100, 200), a section starting at 200 is skipped here, and one ending at
        // 100 passes the test below.
        if (!(start < b))
            continue;
        const std::int64_t end = anchored ? section.anchorStartTick + section.anchorLengthTicks
                                          : tickAtBar(static_cast<std::int32_t>(std::min<std::int64_t>(
                                              std::int64_t{section.startBar} + section.barCount, INT32_MAX)));
        if (a < end)
            refuse("The pattern edit intersects a locked section.");
    }
}

void Song::requirePatternPlacementsEditable(std::string_view patternId) const
{
    // Note locks are left out by the false argument. A pattern without placements passes, since
    // there is no clip to refuse.
    for (const auto& track : tracks)
        for (const auto& clip : track.midiClips)
            if (clip.patternId == patternId)
                requireMidiClipEditable(*this, track, clip, false);
}

// Returns the song tick at which the pattern's own tick 0 falls for this placement. The result may
// be negative, when the window starts further into the pattern than the clip lies into the song.
std::int64_t MidiPattern::placementOrigin(const MidiClip& clip) const
{
    constexpr auto limit = time_base::maxArrangementTicks;
    if (lengthTicks < 1 || lengthTicks > limit || clip.patternId != id)
        refuse("The pattern placement has an invalid source.");
    // Bounding both operands by the arrangement limit keeps the subtractions below within 64 bits.
    if (clip.startTick < 0 || clip.startTick > limit || clip.sourceOffsetTicks < -limit
        || clip.sourceOffsetTicks > limit)
        refuse("The pattern placement has an invalid source window.");
    // Without looping the offset counts in full: a start of 100 and an offset of 150 give -50.
    if (!clip.looping)
        return clip.startTick - clip.sourceOffsetTicks;
    // A looping offset matters only modulo the pattern length. With length 400, start 1000 and
    // offset -100, the floored remainder is 300 and the origin 700, one of the ticks where a
    // repeat begins.
    return clip.startTick - floorMod(clip.sourceOffsetTicks, lengthTicks);
}

void requireMidiClipEditable(const Song& song, const Track& track, const MidiClip& clip, bool checkNotes)
{
    if (clip.locked)
        refuse("Unlock this MIDI clip before editing.");
    song.requirePatternUnlocked(track, clip.startTick, clip.startTick + clip.lengthTicks);
    if (!checkNotes)
        return;
    // Notes belong to a clip through regionId, so locked notes of other clips on the track do not
    // block this one.
    for (const auto& note : track.notes)
        if (note.regionId == clip.id && note.locked)
            refuse("Unlock this clip's notes before editing the clip.");
}

} // namespace velmora
