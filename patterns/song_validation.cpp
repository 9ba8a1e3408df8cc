/*
 * Collects what is wrong with a song as a list instead of stopping at the first fault.
 * validateSong first runs the throwing validators under Findings::guard, which turns a refusal
 * into one blocking finding, and then its own checks, which add findings directly and carry on.
 * The song length in ticks is computed once and passed to the tempo, chord and track checks.
 * Whether the meter map could be built decides if the checks that place bars on ticks run at all.
 */
#include "patterns/song_validation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "instruments/sampler/sampler_validation.h"
#include "model/audio/audio_clip_rules.h"
#include "model/automation/automation_rules.h"
#include "model/audio/frozen_track_rules.h"
#include "model/timing/markers.h"
#include "model/routing/routing_graph.h"
#include "model/timing/time_base.h"
#include "patterns/pattern_validation.h"
#include "patterns/scales.h"
#include "patterns/shared_kits.h"

namespace velmora {
namespace {

constexpr std::size_t maxTracks = 64;
constexpr std::int32_t maxArrangementBars = 120'000;
constexpr std::size_t maxNotesPerTrack = 2'000'000;
// The smallest 64-bit value marks "nothing sounded yet": `start < noEnd` is false for every start,
// so a first note never counts as an overlap.
constexpr std::int64_t noEnd = std::numeric_limits<std::int64_t>::min();

// Keeps the findings in the order they are added, which is the order the caller receives.
class Findings {
public:
    void block(std::string message) { issues.push_back({std::move(message), true}); }
    void advise(std::string message) { issues.push_back({std::move(message), false}); }

    // One guarded group of other validators: its first refusal is one finding.
    template <class Group>
    void guard(Group&& group)
    {
        try {
            group();
        } catch (const std::bad_alloc&) {
            // Out of memory says nothing about the song, so it passes to the caller instead of
            // becoming a finding.
            throw;
        } catch (const std::exception& failure) {
            block(failure.what());
        }
    }

    std::vector<SongIssue> issues;
};

// The numbers are positions in the table of trackRoleName: 3 is Bass, 5 is Lead hook and 7 is
// Arpeggio. A change to that table has to be matched here.
bool isMonophonicRole(std::int32_t role)
{
    return role == 3 || role == 5 || role == 7;
}

void checkSections(const Song& song, bool meterOk, Findings& findings)
{
    std::unordered_set<std::string_view> ids;
    // The first section must begin at tick 0, and each later one where the section before it ends.
    std::int64_t expected = 0;
    for (const Section& section : song.sections) {
        if (section.id.empty() || !ids.insert(section.id).second)
            findings.block("Section IDs must be nonempty and unique.");
        if (meterOk && song.sectionBeginTick(section) != expected)
            findings.block("Section " + section.name + " has a gap, overlap, or is out of order.");
        if (section.barCount < 1 || section.startBar < 0)
            findings.block("Section " + section.name + " has invalid bar boundaries.");
        if (section.kind < 0 || section.kind > 6)
            findings.block("Section kind is invalid.");
        // Comparisons with NaN are false, so the two range tests alone would let it through.
        if (!std::isfinite(section.energy) || section.energy < 0.0f || section.energy > 1.0f)
            findings.block("Section energy is outside 0\u20131.");
        // Continuing from the actual end keeps one gap to one finding: sections at 0 to 100, 150
        // to 250 and 250 to 300 report only the second.
        if (meterOk)
            expected = song.sectionEndTick(section);
    }
}

void checkTempoAndKey(const Song& song, std::int64_t length, Findings& findings)
{
    const double base = song.settings.baseTempo;
    if (!std::isfinite(base) || base <= 0.0)
        findings.block("Tempo must be a positive finite value.");
    // Only the refusal of a stored id outside the scale table matters here; the returned scale is
    // dropped and the finding gets its own wording.
    try {
        (void)effectiveScale(song.settings);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        findings.block("Choose a supported musical scale.");
    }
    if (song.settings.keyPitchClass < 0 || song.settings.keyPitchClass > 11)
        findings.block("The key must be a pitch class from 0 to 11.");
    std::int64_t previous = -1;
    for (const TempoPoint& point : song.tempos) {
        // Points on the same tick pass, and so does a point exactly at the end of the song; only a
        // step backwards counts as unsorted.
        if (point.tick < 0 || point.tick > length || point.tick < previous || !std::isfinite(point.bpm)
            || point.bpm <= 0.0)
            findings.block("The tempo timeline contains an invalid or unsorted event.");
        previous = point.tick;
    }
}

void checkChords(const Song& song, std::int64_t length, Findings& findings)
{
    std::int64_t previous = -1;
    std::unordered_set<std::int64_t> starts;
    for (const Chord& chord : song.chords) {
        const std::int64_t start = song.chordStartTick(chord);
        // An equal start passes this test, which is why repeats are looked up separately in
        // `starts`.
        if (start < previous)
            findings.block("The chord lane is out of chronological order.");
        previous = start;
        const bool repeated = !starts.insert(start).second;
        // Unlike a tempo point, a chord exactly at the song's end is refused, since nothing is
        // left for it to cover.
        if (start < 0 || start >= length || repeated || chord.rootPitchClass < 0 || chord.rootPitchClass > 11
            || chord.pitches.empty())
            findings.block("The chord lane contains an invalid or duplicate chord.");
        for (std::int32_t pitch : chord.pitches)
            if (pitch < 0 || pitch > 127)
                findings.block("A chord pitch is outside the MIDI range.");
    }
    // A negative bar count is raised to 0 first, because the cast would turn it into a huge
    // number. Only the totals are compared, so 8 bars with 5 chords give the advice without
    // telling which bars lack one.
    if (static_cast<std::size_t>(std::max(song.barCount(), 0)) != song.chords.size())
        findings.advise("The chord lane does not declare one chord per bar; missing bars use the previous "
                        "harmony, or the selected tonic before the first chord.");
}

// The sort key of one note, small enough that millions sort in cache.
struct NoteKey {
    std::int64_t start;
    std::int64_t length;
    std::int32_t pitch;
    std::int32_t velocity;
    std::int32_t region; // -1: no region
};

bool validNote(const NoteKey& note, std::int64_t length)
{
    // Comparing the length with what remains after the start avoids a sum that could overflow. In
    // a song of 1000 ticks, a note at 900 may last 100 ticks but not 101, and a note at 1000
    // always fails.
    return note.pitch >= 0 && note.pitch <= 127 && note.velocity >= 1 && note.velocity <= 127 && note.start >= 0
        && note.length > 0 && note.start <= length && note.length <= length - note.start;
}

// Sweeps the notes in order of start and remembers how far earlier notes reach: per pitch, per
// pitch within a region, per pitch outside regions, and overall. A note that starts before such an
// end overlaps; one that starts exactly on it does not. Each kind of finding is given at most once
// per track.
void checkNotes(const Track& track, std::int64_t length, Findings& findings)
{
    std::unordered_map<std::string_view, std::int32_t> regions;
    std::vector<NoteKey> notes;
    notes.reserve(track.notes.size());
    for (const Note& note : track.notes) {
        std::int32_t region = -1;
        // Regions are numbered 0, 1, 2 in order of first appearance; a known id returns its old
        // number. Sorting then moves small integers instead of strings.
        if (!note.regionId.empty())
            region = regions.try_emplace(note.regionId, static_cast<std::int32_t>(regions.size())).first->second;
        notes.push_back({note.startTick, note.lengthTicks, note.pitch, note.velocity, region});
    }
    const auto earlier = [](const NoteKey& a, const NoteKey& b) {
        return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
    };
    // The sweep is right only in start order. Notes already in order skip the sort.
    if (!std::is_sorted(notes.begin(), notes.end(), earlier))
        std::stable_sort(notes.begin(), notes.end(), earlier);

    bool invalidReported = false;
    bool samePitchReported = false;
    bool regionsReported = false;
    bool monophonicReported = false;
    const bool monophonic = isMonophonicRole(track.role);
    std::array<std::int64_t, 128> pitchEnd;
    std::array<std::int64_t, 128> looseEnd; // notes without a region
    pitchEnd.fill(noEnd);
    looseEnd.fill(noEnd);
    std::unordered_map<std::uint64_t, std::int64_t> regionEnd;
    std::int64_t anyEnd = noEnd;
    for (const NoteKey& note : notes) {
        // Invalid notes must be left out before this point is passed, because the pitch indexes
        // arrays of 128 entries.
        if (!validNote(note, length)) {
            if (!invalidReported)
                findings.block(track.name + ": a note has invalid pitch, velocity, duration, or song boundaries.");
            invalidReported = true;
            continue;
        }
        const std::size_t pitch = static_cast<std::size_t>(note.pitch);
        // A valid pitch fits in the low seven bits, so the pair packs without collisions: region 2
        // and pitch 60 give 2 * 128 + 60 = 316. For a note without a region the key is not used.
        const std::uint64_t regionKey = (static_cast<std::uint64_t>(note.region) << 7) | pitch;
        std::int64_t* ownRegionEnd = nullptr;
        bool samePitch = false;
        if (note.region < 0) {
            samePitch = note.start < pitchEnd[pitch];
        } else {
            ownRegionEnd = &regionEnd.try_emplace(regionKey, noEnd).first->second;
            // Another region's note is not counted here. If region A holds pitch 60 over 0 to 100
            // and region B starts pitch 60 at 50, this stays false and the region advice below
            // applies instead.
            samePitch = note.start < looseEnd[pitch] || note.start < *ownRegionEnd;
        }
        if (samePitch) {
            if (!samePitchReported)
                findings.advise(track.name
                                + ": overlapping notes of the same pitch are preserved; receiving "
                                  "instruments may interpret retriggers differently.");
            samePitchReported = true;
        } else if (note.region >= 0 && note.start < pitchEnd[pitch]) {
            if (!regionsReported)
                findings.advise(track.name
                                + ": overlapping MIDI regions share pitches; the receiving instrument "
                                  "determines voice retrigger behavior.");
            regionsReported = true;
        }
        // Pitch plays no part here, so two notes starting together, as in a chord, already
        // conflict.
        if (monophonic && note.start < anyEnd) {
            if (!monophonicReported)
                findings.advise(track.name
                                + ": overlapping voices conflict with this role's monophonic default; "
                                  "review imported or locked notes.");
            monophonicReported = true;
        }
        const std::int64_t end = note.start + note.length;
        // The maximum is needed because a long note can outlast a later short one: after 0 to 100
        // and 20 to 30, a note at 50 still overlaps.
        pitchEnd[pitch] = std::max(pitchEnd[pitch], end);
        if (ownRegionEnd)
            *ownRegionEnd = std::max(*ownRegionEnd, end);
        else
            looseEnd[pitch] = std::max(looseEnd[pitch], end);
        anyEnd = std::max(anyEnd, end);
    }
}

void checkTrack(const Track& track, std::int64_t length, Findings& findings)
{
    if (track.role < 0 || track.role > 7)
        findings.block(track.name + ": invalid musical role.");
    // As an unsigned number -1 becomes 4294967295, so one comparison refuses negative channels as
    // well as those above 15.
    if (static_cast<std::uint32_t>(track.midiChannel) > 15 || track.program < 0 || track.program > 127)
        findings.block(track.name + ": invalid MIDI routing or program.");
    if (!std::isfinite(track.gain) || track.gain < 0.0f || !std::isfinite(track.pan) || track.pan < -1.0f
        || track.pan > 1.0f)
        findings.block(track.name + ": invalid mix values.");
    if (track.notes.size() > maxNotesPerTrack) {
        findings.block(track.name + ": excessive note count.");
        // Leaves before the sort and the sweep, so the controllers and phrases of such a track are
        // not examined either.
        return;
    }
    checkNotes(track, length, findings);
    for (const ControllerEvent& event : track.controllers)
        if (event.tick < 0 || event.tick > length || static_cast<std::uint32_t>(event.controller) > 127
            || event.value < 0 || event.value > 127)
            findings.block(track.name + ": invalid controller event.");
    // The start is checked against the length first, so the subtraction in the last test cannot go
    // negative.
    for (const Phrase& phrase : track.phrases)
        if (phrase.startTick < 0 || phrase.startTick > length || phrase.lengthTicks <= 0
            || phrase.lengthTicks > length - phrase.startTick)
            findings.block(track.name + ": invalid phrase boundaries.");
}

} // namespace

std::vector<SongIssue> validateSong(const Song& song)
{
    Findings findings;
    findings.guard([&] { validateAudioClips(song); });
    findings.guard([&] { validateMarkerList(song); });
    // These three share one guard: a refusal by the first leaves the other two unrun, so together
    // they give one finding at most.
    findings.guard([&] {
        validateRouting(song);
        validateAutomation(song);
        validateFrozenTracks(song);
    });
    findings.guard([&] { validateSamplerTracks(song); });
    findings.guard([&] { validateSharedKits(song); });
    findings.guard([&] { validatePatterns(song); });

    if (song.tracks.empty() || song.tracks.size() > maxTracks)
        findings.block("A project supports 1\u201364 tracks.");
    if (song.arrangementBars < 0 || song.arrangementBars > maxArrangementBars)
        findings.block("Invalid arrangement length.");
    // A song without sections is accepted when its bar count or explicit length gives it an
    // extent.
    if (song.sections.empty() && song.arrangementBars == 0 && song.explicitLengthTicks <= 0)
        findings.block("The arrangement has no sections.");
    const std::int64_t length = song.lengthTicks();
    if (length > time_base::maxArrangementTicks)
        findings.block("The arrangement exceeds the supported 120,000-quarter-note limit.");

    // Bar positions need the meter map. A meter list it refuses is one finding, and the
    // checks that place bars on ticks (section starts, chords) are left out.
    bool meterOk = true;
    findings.guard([&] {
        // The flag becomes true again only if meterMap returns; on a throw, guard records the
        // message and the flag stays false.
        meterOk = false;
        (void)song.meterMap();
        meterOk = true;
    });

    checkSections(song, meterOk, findings);
    checkTempoAndKey(song, length, findings);
    if (meterOk)
        checkChords(song, length, findings);

    std::unordered_set<std::string_view> trackIds;
    for (const Track& track : song.tracks) {
        if (track.id.empty() || !trackIds.insert(track.id).second)
            findings.block("Track IDs must be nonempty and unique.");
        checkTrack(track, length, findings);
    }
    // A member is not moved implicitly on return, so without std::move the list would be copied.
    return std::move(findings.issues);
}

std::string trackRoleName(std::int32_t role)
{
    static constexpr std::array<const char*, 8> names = {
        "Kick", "Snare & fills", "Hats & cymbals", "Bass", "Chords", "Lead hook", "Pad", "Arpeggio",
    };
    // A negative role turns into a large index and falls to "Unknown", so one bound check is
    // enough.
    const auto index = static_cast<std::uint32_t>(role);
    return index < names.size() ? names[index] : "Unknown";
}

} // namespace velmora
