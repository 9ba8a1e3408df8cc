/*
 * Tests how recorded MIDI passes are spliced into one comp, from the low-level helpers up to
 * applying an edit to a song. The splicing tests call the helpers directly with hand-made notes
 * and controller events. The edit tests go through MidiCompRig: record turns passes into a
 * session, splitComp drafts a comp that changes pass at a given tick, and apply returns a new song
 * and recording state. Some tests first give the song music or locks of its own, to check what
 * survives outside the range and which edits are refused by message.
 */
#include "desktop/takes/comps/comp_proposals.h"
#include "desktop/takes/comps/midi_comp_edit.h"
#include "desktop/takes/comps/midi_comp_splicing.h"
#include "desktop/takes/recording/recorded_midi_placement.h"
#include "desktop/takes/take_grouping.h"
#include "desktop/takes/recording/take_publication_job.h"
#include "patterns/pattern_expansion.h"
#include "recording_store/recording_identities.h"
#include "recording_store/state/recording_state_error.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace velmora {
namespace {
using tests::refusalOf;

// --- Splicing primitives --------------------------------------------------------------
std::vector<std::tuple<std::int64_t, std::int64_t>> spans(const std::vector<Note>& notes)
{
    std::vector<std::tuple<std::int64_t, std::int64_t>> out;
    for (const Note& note : notes)
        out.emplace_back(note.startTick, note.lengthTicks);
    return out;
}

TEST(MidiCompSplicing, NotesAreCutIntoRepeatsAtAllNotesOffAndHeldByThePedal)
{
    struct Case {
        const char* name;
        Note note;
        std::vector<CompControllerEvent> events;
        // The window is half-open in source ticks, and a source tick t lands at 1,000 + t -
        // srcStart. For the window 20 to 50 the note therefore starts at 1,000 and lasts 30 ticks.
        std::int64_t srcStart, srcEnd;
        std::vector<std::tuple<std::int64_t, std::int64_t>> expected; // at destination 1,000
    };
    // Six ticks do not divide evenly by four, so the repeat boundaries are rounded down: 6k/4
    // gives 0, 1, 3, 4 and 6, hence lengths 1, 2, 1 and 2 with no gap or overlap.
    Note ratchet{0, 6, 60};
    ratchet.ratchets = 4;
    Note many{0, 3, 60};
    many.ratchets = 8; // bounded by the length: three repeats of one tick
    // Controllers are written as tick, number, value and a pitch bend flag. In the two pedal cases
    // the note ends at 10, well before the window opens at 50. Only a pedal still down at 50
    // leaves a voice to carry over, and it is kept as a single tick at the seam; the release at 30
    // ends it.
    const Case cases[] = {
        {"repeats of 1, 2, 1 and 2 ticks", ratchet, {}, 0, 100, {{1'000, 1}, {1'001, 2}, {1'003, 1}, {1'004, 2}}},
        {"repeats bounded by the length", many, {}, 0, 100, {{1'000, 1}, {1'001, 1}, {1'002, 1}}},
        {"all notes off cuts", Note{0, 100, 60}, {{40, 123, 0, false}}, 0, 200, {{1'000, 40}}},
        {"all sound off cuts", Note{0, 100, 60}, {{30, 120, 0, false}}, 0, 200, {{1'000, 30}}},
        {"a window inside the note", Note{0, 100, 60}, {}, 20, 50, {{1'000, 30}}},
        {"a voice held by sustain becomes one tick", Note{0, 10, 60}, {{5, 64, 127, false}}, 50, 80, {{1'000, 1}}},
        {"a released pedal holds nothing", Note{0, 10, 60}, {{5, 64, 127, false}, {30, 64, 0, false}}, 50, 80, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Song song;
        Track track;
        track.id = "keys";
        track.notes = {c.note};
        std::vector<Note> out;
        spliceSourceNotes(song, track, c.events, c.srcStart, c.srcEnd, 1'000, out, {}, true);
        EXPECT_EQ(spans(out), c.expected);
        for (const Note& note : out) {
            // Repeats have been written out as separate notes, so a ratchet count left on them
            // would repeat them a second time.
            EXPECT_EQ(note.ratchets, 1);
            EXPECT_NE(note.chanceSeed, 0);
            EXPECT_TRUE(note.regionId.empty());
        }
    }
    // Sostenuto at any non-zero value before a note splice refuses it.
    Song song;
    Track track;
    track.id = "keys";
    track.notes = {Note{0, 100, 60}};
    std::vector<Note> out;
    // The pedal goes down at tick 5, before the window opens at 50. Unlike sustain, it is not
    // turned into a one-tick note: the whole splice is refused, and a value as low as 1 is enough.
    EXPECT_EQ(refusalOf<RecordingStateError>([&] {
                  spliceSourceNotes(song, track, {{5, 66, 1, false}}, 50, 80, 0, out, {}, true);
              }),
              "This splice needs unavailable sostenuto or Hold 2 voice state. Choose a released-pedal boundary.");
}

TEST(MidiCompSplicing, ExpressionsTrackTheirStateAndRestoreOnlyWhatDiffers)
{
    CompExpression expression;
    emitCompExpression(expression, 10, 0, 100, true);
    emitCompExpression(expression, 10, 0, 8192, true); // the second bend at one tick wins
    ASSERT_EQ(expression.bends.size(), 1u);
    // Raw bends run from 0 to 16,383 and are scaled as raw / 8191.5 - 1. The raw centre 8192
    // therefore comes out slightly above zero, about 0.00006, and the expectation has to use the
    // same formula instead of 0.
    EXPECT_DOUBLE_EQ(expression.bends[0].value, 8192.0 / 8191.5 - 1.0);
    EXPECT_EQ(expression.bends[0].curve, static_cast<std::int32_t>(AutomationCurve::Hold));
    emitCompExpression(expression, 20, 7, 90, false);
    emitCompExpression(expression, 20, 64, 127, false);

    const std::size_t emitted = expression.controllers.size();
    // The target is the state already reached, so restoring must add no events.
    restoreControllerState(expression, expression.state, 30, {}, true, true);
    EXPECT_EQ(expression.controllers.size(), emitted); // nothing differs

    ControllerState target = expression.state;
    target.values[64] = 0;
    target.ordered = {{101, 0}, {100, 0}};
    restoreControllerState(expression, target, 40, {}, true, true);
    // Three events are expected: the two ordered entries first, in their given sequence 101 then
    // 100, and then controller 64 going from 127 to 0. Controller 7 is 90 on both sides and is not
    // sent again.
    ASSERT_EQ(expression.controllers.size(), emitted + 3);
    EXPECT_EQ(expression.controllers[emitted].controller, 101);
    EXPECT_EQ(expression.controllers[emitted + 2].controller, 64);
    // Restoring also updates the tracked state, so the next restore compares against what has
    // really been emitted.
    EXPECT_EQ(expression.state, target);

    // A history the target did not have cannot be continued; a value it lacks cannot be restored.
    ControllerState other;
    // This target has a different ordered history and no value for controller 7, which currently
    // stands at 90. The last two arguments decide which of these is tolerated: the first call
    // below fails on the history, the second gets past it and fails on the missing value.
    other.ordered = {{0, 1}};
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { restoreControllerState(expression, other, 50, {}, false, true); }),
              "This splice needs an unknown RPN/NRPN, bank, relative-controller or reset state. Keep the current "
              "comp and recover the original takes.");
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { restoreControllerState(expression, other, 50, {}, true, false); }),
              "This splice cannot restore an unrecorded controller value. Choose a boundary with a recorded "
              "controller seed.");
    EXPECT_NO_THROW(restoreControllerState(expression, other, 50, {7}, true, false)); // 7 comes with the music

    // Reset all controllers clears values, releases the pedals and centres the bend.
    ControllerState state;
    applyControllerEvent(state, {0, 7, 50, false});
    applyControllerEvent(state, {0, 0, 3000, true});
    applyControllerEvent(state, {1, 121, 0, false});
    // Volume, set to 50 above, disappears from the map instead of becoming 0, since its value is
    // no longer known. The three pedals are stored as explicit zeros because the reset does define
    // them.
    EXPECT_EQ(state.values, (std::map<int, int>{{64, 0}, {66, 0}, {69, 0}}));
    EXPECT_EQ(state.bend, 8192);
    // The reset is itself recorded in the ordered history, so a state that has seen one differs
    // from a state that has not.
    EXPECT_EQ(state.ordered, (std::vector<std::pair<int, int>>{{121, 0}}));
}

// --- Materialising a MIDI comp ----------------------------------------------------------
constexpr std::int64_t passTicks = 3'840; // one bar

Song keysSong()
{
    Song song;
    song.arrangementBars = 8;
    song.tempos = {TempoPoint{}};
    Track keys;
    keys.id = "keys";
    keys.name = "Keys";
    song.tracks = {keys};
    return song;
}

// Builds a session by running captured passes through the same grouping steps as a recording. Call
// record first: session is null until it succeeds, and the other methods dereference it. Changes
// to song that the recording should see must also come before record, which takes a snapshot of
// it.
struct MidiCompRig {
    tests::ScratchFolder folder;
    Song song = keysSong();
    std::shared_ptr<RecordingSessionState> session;

    // Two loop passes of "keys" over the first bar.
    void record(const std::vector<RecordedMidi>& passes)
    {
        TakePublicationRequest request;
        request.startSong = request.targetSong = std::make_shared<const Song>(song);
        request.session = std::make_shared<RecordingSessionState>();
        request.midiDestinations = {"keys"};
        request.captureComplete = true;
        for (std::size_t k = 0; k < passes.size(); ++k) {
            MidiTakePass take;
            take.trackId = "keys";
            take.passIndex = static_cast<std::int32_t>(k);
            take.startTick = 0;
            take.endTick = passTicks;
            // Each pass gets its own stretch of 16,000 clock units while covering the same ticks 0
            // to 3,840. The first runs from 1,000 to 17,000 and the second from 17,000 to 33,000,
            // so they meet without overlapping.
            take.startClock = 1'000 + k * 16'000;
            take.endClock = take.startClock + 16'000;
            take.complete = true;
            take.recorded = passes[k];
            request.midiTakes.push_back(take);
        }
        TakeGroupingJoins joins = recordedTakeGroupingJoins();
        joins.recoveryFolder = folder.path;
        CapturedTakeGroups groups = materializeCapturedTakes(request, RecordingStorageOptions{}, joins);
        // A failed assertion here only returns from record and leaves session null. Callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE so that their test stops too.
        ASSERT_TRUE(planTakeGroups(groups, request));
        session = groups.session;
    }
    const RecordingGroup& group() const { return session->state->groups.at(0); }
    // The proposed comp split at `split`: the first pass before it, the second after.
    RecordingComp splitComp(std::int64_t split) const
    {
        // Starting from a copy keeps the comp's identity and its tie to the group; only the
        // segments and the name are replaced.
        RecordingComp comp = session->state->comps.at(0);
        const RecordingGroup& g = group();
        // The segments must meet at the split and together cover the group's length. The last
        // value is where reading starts in the pass; for the second it equals the split, so the
        // music stays at its recorded time. With a split of 1,920, ticks 1,920 to 3,840 come from
        // the same ticks of the second pass.
        RecordingCompSegment first{makeRecordingUuid(), 0, static_cast<std::uint64_t>(split), g.passes[0].id, 0};
        RecordingCompSegment second{makeRecordingUuid(), static_cast<std::uint64_t>(split), g.length, g.passes[1].id,
                                    static_cast<std::uint64_t>(split)};
        comp.segments = {first, second};
        comp.name = "Split take";
        return comp;
    }
    CompEditResult apply(const Song& base, const RecordingComp& draft) const
    {
        return applyMidiCompEdit(base, *session, draft, collectRetainedMidiCapsules(*session->resources), {});
    }
};

ControllerEvent cc(std::int64_t tick, int number, int value)
{
    ControllerEvent event;
    event.tick = tick;
    event.controller = number;
    event.value = value;
    return event;
}

std::vector<std::tuple<std::int64_t, int, int>> controllerList(const MidiPattern& pattern)
{
    std::vector<std::tuple<std::int64_t, int, int>> out;
    for (const ControllerEvent& event : pattern.controllers)
        out.emplace_back(event.tick, event.controller, event.value);
    return out;
}

// A comp pattern names its notes and controllers in their order of arrival and only
// then sorts them, so the numbers follow arrival and ties keep ascending numbers.
TEST(MidiCompSplicing, ACompPatternNumbersItsEventsByArrivalBeforeSortingThem)
{
    Song song;
    Track keys;
    keys.id = "keys";
    song.tracks.push_back(keys);
    const auto note = [](std::int64_t start, std::int32_t pitch) {
        Note n;
        n.startTick = start;
        n.lengthTicks = 240;
        n.pitch = pitch;
        return n;
    };
    std::set<std::string> used;
    // Input ticks are song positions, while the pattern stores them relative to the clip's start
    // at 3,840: 4,800 becomes 960 and 4,320 becomes 480.
    const MidiClip clip = createCompPatternClip(song, "keys", 3'840, 3'840, "Comp",
                                                {note(4'800, 60), note(3'840, 64), note(3'840, 62), note(3'840, 64)},
                                                {cc(4'320, 1, 10), cc(3'840, 1, 20), cc(4'320, 1, 30)}, used);
    const MidiPattern* pattern = song.findPattern(clip.patternId);
    ASSERT_NE(pattern, nullptr);
    std::vector<std::tuple<std::string, std::int64_t, std::int32_t>> notes;
    for (const Note& n : pattern->notes)
        notes.emplace_back(n.id, n.startTick, n.pitch);
    // Sorting is by start and then by pitch, so the third arrival, pitch 62, comes first. The two
    // notes of pitch 64 tie and stay in arrival order, 2 before 4.
    EXPECT_EQ(notes,
              (std::vector<std::tuple<std::string, std::int64_t, std::int32_t>>{
                  {"note-3", 0, 62}, {"note-2", 0, 64}, {"note-4", 0, 64}, {"note-1", 960, 60}}));
    std::vector<std::tuple<std::string, std::int64_t, std::int32_t>> controllers;
    for (const ControllerEvent& e : pattern->controllers)
        controllers.emplace_back(e.id, e.tick, e.value);
    EXPECT_EQ(controllers,
              (std::vector<std::tuple<std::string, std::int64_t, std::int32_t>>{
                  {"cc-2", 0, 20}, {"cc-1", 480, 10}, {"cc-3", 480, 30}}));
}

TEST(MidiCompEdit, TwoPassesSplitAtAPhraseBecomeOnePatternWithThePedalsRightAtTheSeam)
{
    MidiCompRig rig;
    RecordedMidi first;
    // The note at 2,160 starts after the split at 1,920, so it must be missing from the result.
    // The note at 0 ends at 480, before the pedal goes down at 1,800, so this pass has no voice to
    // carry to the seam.
    first.notes = {Note{0, 480, 60}, Note{2'160, 480, 62}};
    first.controllerEvents = {cc(1'800, 64, 127)}; // held across the seam
    RecordedMidi second;
    // The first note ends at 480, but the pedal pressed at 100 keeps it sounding until 3,000, so
    // it is still audible at the seam.
    second.notes = {Note{0, 480, 64}, Note{2'000, 480, 65}};
    second.controllerEvents = {cc(100, 64, 127), cc(3'000, 64, 0)}; // down before the seam, up after it
    ASSERT_NO_FATAL_FAILURE(rig.record({first, second}));

    const CompEditResult result = rig.apply(rig.song, rig.splitComp(1'920));
    ASSERT_TRUE(result.changed);
    const Track& keys = *result.song.findTrack("keys");
    ASSERT_EQ(keys.midiClips.size(), 1u);
    EXPECT_EQ(keys.midiClips[0].id, "comp-clip-1");
    EXPECT_EQ(keys.midiClips[0].startTick, 0);
    EXPECT_EQ(keys.midiClips[0].lengthTicks, passTicks);
    const MidiPattern* pattern = result.song.findPattern(keys.midiClips[0].patternId);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->id, "comp-pattern-1");
    EXPECT_EQ(pattern->name, "Split take");

    // The first pass's note, the second pass's voice held by its pedal (one tick at the
    // seam) and its note after the seam.
    std::vector<std::tuple<std::int64_t, std::int64_t, int>> notes;
    for (const Note& note : pattern->notes)
        notes.emplace_back(note.startTick, note.lengthTicks, note.pitch);
    EXPECT_EQ(
        notes,
        (std::vector<std::tuple<std::int64_t, std::int64_t, int>>{{0, 480, 60}, {1'920, 1, 64}, {2'000, 480, 65}}));
    EXPECT_EQ(pattern->notes[0].id, "note-1");
    // Sustain released at the first segment's end, re-established at the second's start.
    EXPECT_EQ(controllerList(*pattern),
              (std::vector<std::tuple<std::int64_t, int, int>>{
                  {1'800, 64, 127}, {1'920, 64, 0}, {1'920, 64, 127}, {3'000, 64, 0}}));

    const RecordingComp& applied = result.recordingState.comps.at(0);
    ASSERT_EQ(applied.materialized.size(), 2u);
    EXPECT_EQ(applied.materialized[0].kind, RecordingMaterializedKind::midiClip);
    EXPECT_EQ(applied.materialized[1].kind, RecordingMaterializedKind::pattern);
    EXPECT_EQ(result.recordingState.groups.at(0).activeCompId, applied.id);

    // Applying the active comp again changes nothing.
    RecordingSessionState after = *rig.session;
    after.state = result.recordingState;
    const CompEditResult again =
        applyMidiCompEdit(result.song, after, applied, collectRetainedMidiCapsules(*after.resources), {});
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(again.song, result.song);
}

TEST(MidiCompEdit, MusicOutsideTheRangeStaysAndNamesContinueFromThoseInUse)
{
    MidiCompRig rig;
    // Two patterns already named like comp patterns, placed after the take's range.
    for (int k = 1; k <= 2; ++k) {
        MidiPattern pattern;
        pattern.id = "comp-pattern-" + std::to_string(k);
        pattern.name = "Earlier";
        pattern.lengthTicks = 960;
        pattern.notes = {Note{0, 240, 70 + k}};
        rig.song.patterns.push_back(pattern);
        MidiClip clip;
        clip.id = "clip-" + std::to_string(k);
        clip.patternId = pattern.id;
        // The clips start at 3,840 and 4,800. The first begins exactly where the take range ends,
        // which checks that the end tick itself counts as outside.
        clip.startTick = passTicks + (k - 1) * 960;
        clip.lengthTicks = 960;
        rig.song.tracks[0].midiClips.push_back(clip);
    }
    // The comparison at the end reads the track's notes, and nothing else in this test fills them
    // for the clips.
    expandPatterns(rig.song);
    RecordedMidi first;
    first.notes = {Note{0, 480, 60}};
    RecordedMidi second;
    second.notes = {Note{2'000, 480, 65}};
    ASSERT_NO_FATAL_FAILURE(rig.record({first, second}));

    const CompEditResult result = rig.apply(rig.song, rig.splitComp(1'920));
    const Track& keys = *result.song.findTrack("keys");
    ASSERT_EQ(keys.midiClips.size(), 3u);
    EXPECT_EQ(keys.midiClips[0], rig.song.tracks[0].midiClips[0]);
    EXPECT_EQ(keys.midiClips[1], rig.song.tracks[0].midiClips[1]);
    EXPECT_EQ(keys.midiClips[2].patternId, "comp-pattern-3");
    std::vector<Note> outside;
    for (const Note& note : keys.notes)
        if (note.startTick >= passTicks)
            outside.push_back(note);
    std::vector<Note> before;
    for (const Note& note : rig.song.tracks[0].notes)
        if (note.startTick >= passTicks)
            before.push_back(note);
    EXPECT_EQ(outside, before);
}

TEST(MidiCompEdit, RefusesSplicesItCannotMakeSound)
{
    struct Case {
        const char* name;
        RecordedMidi second;
        std::function<void(Song&)> change;
        std::string refusal;
    };
    RecordedMidi sostenuto;
    // The note runs to 2,400 and so crosses the seam at 1,920 with the pedal down since 100.
    sostenuto.notes = {Note{0, 2'400, 64}};
    sostenuto.controllerEvents = {cc(100, 66, 1)};
    RecordedMidi plain;
    plain.notes = {Note{2'000, 480, 65}};
    const Case cases[] = {
        {"sostenuto at value 1 across the seam",
         sostenuto,
         {},
         "This splice needs unavailable sostenuto or Hold 2 voice state. Choose a released-pedal boundary."},
        {"a locked destination", plain, [](Song& s) { s.tracks[0].locked = true; },
         "Unlock an editable MIDI destination before choosing its comp."},
        {"a locked section", plain,
         [](Song& s) {
             Section section;
             section.id = "verse";
             section.startBar = 0;
             section.barCount = 1;
             section.locked = true;
             s.sections.push_back(section);
         },
         "The MIDI comp overlaps a locked section."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MidiCompRig rig;
        RecordedMidi first;
        first.notes = {Note{0, 480, 60}};
        ASSERT_NO_FATAL_FAILURE(rig.record({first, c.second}));
        Song song = rig.song;
        // The change is made after recording, so a lock can only affect the comp edit. The
        // sostenuto case has an empty function, and calling that would throw.
        if (c.change)
            c.change(song);
        const Song before = song;
        EXPECT_EQ(refusalOf<std::exception>([&] { rig.apply(song, rig.splitComp(1'920)); }), c.refusal);
        EXPECT_EQ(song, before);
    }
}

std::vector<std::tuple<std::int64_t, std::int64_t, int>> soundingFrom(const Track& track, std::int64_t from)
{
    // Sorting makes comparisons independent of storage order. Notes are chosen by their start
    // alone, so one that begins before from and rings past it is left out.
    std::vector<std::tuple<std::int64_t, std::int64_t, int>> notes;
    for (const Note& note : track.notes)
        if (note.startTick >= from)
            notes.emplace_back(note.startTick, note.lengthTicks, note.pitch);
    std::sort(notes.begin(), notes.end());
    return notes;
}

// An existing voice in the range that the pedal keeps sounding past the punch-out
// cannot be replaced without cutting music outside it; a voice that an all-notes-off
// or all-sound-off ended inside the range is gone, even when the pedal goes down again.
TEST(MidiCompEdit, AnExistingVoiceHeldPastThePunchOutRefusesUnlessItWasCutFirst)
{
    const std::string refused = "An existing sustained voice continues beyond punch-out. Choose a released-pedal "
                                "boundary so outside music is preserved.";
    struct Case {
        const char* name;
        std::vector<ControllerEvent> controllers; // the note sounds 200-1,200; the range ends at 3,840
        std::string refusal; // empty: the comp is made
    };
    // What counts is whether the note from 200 to 1,200 is still held at 3,840. A cut at 500 falls
    // inside the note, and the pedal pressed at 700 cannot bring it back. A cut at 150 comes
    // before the note starts, so the pedal pressed at 170 does hold it and the edit is refused.
    const Case cases[] = {
        {"pedal down until after the range", {cc(100, 64, 127), cc(5'000, 64, 0)}, refused},
        {"pedal released inside the range", {cc(100, 64, 127), cc(3'000, 64, 0)}, ""},
        {"all notes off cuts it, pedal again",
         {cc(100, 64, 127), cc(500, 123, 0), cc(700, 64, 127), cc(5'000, 64, 0)},
         ""},
        {"all sound off cuts it, pedal again",
         {cc(100, 64, 127), cc(500, 120, 0), cc(700, 64, 127), cc(5'000, 64, 0)},
         ""},
        {"all notes off before it began",
         {cc(100, 64, 127), cc(150, 123, 0), cc(170, 64, 127), cc(5'000, 64, 0)},
         refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MidiCompRig rig;
        RecordedMidi first;
        first.notes = {Note{0, 480, 60}};
        RecordedMidi second;
        second.notes = {Note{2'000, 480, 65}};
        ASSERT_NO_FATAL_FAILURE(rig.record({first, second}));
        Song song = rig.song;
        // Set after recording and directly on the track, with no clip or pattern behind it.
        song.tracks[0].notes = std::vector<Note>{Note{200, 1'000, 50}};
        song.tracks[0].controllers = c.controllers;
        if (c.refusal.empty()) {
            const CompEditResult result = rig.apply(song, rig.splitComp(1'920));
            EXPECT_TRUE(result.changed);
            // The old note of pitch 50 must be gone, leaving one note from each pass.
            EXPECT_EQ(soundingFrom(*result.song.findTrack("keys"), 0),
                      (std::vector<std::tuple<std::int64_t, std::int64_t, int>>{{0, 480, 60}, {2'000, 480, 65}}));
        } else {
            EXPECT_EQ(refusalOf<std::exception>([&] { rig.apply(song, rig.splitComp(1'920)); }), c.refusal);
        }
    }
}

TEST(MidiCompEdit, ExistingMidiAcrossTheRangeIsCutAndWhatLiesOutsideKeepsSounding)
{
    MidiCompRig rig;
    MidiPattern verse;
    verse.id = "verse";
    verse.name = "Verse";
    verse.lengthTicks = 7'680;
    // The first note lies inside the take range and is replaced. The second, at 4,800, lies in the
    // bar after it and must survive the cut.
    verse.notes = {Note{0, 480, 50}, Note{4'800, 480, 52}};
    MidiPattern ghost = verse;
    ghost.id = "ghost";
    ghost.notes = {Note{3'000, 240, 40}};
    rig.song.patterns = {verse, ghost};
    MidiClip across; // over the whole take range and the bar after it
    across.id = "clip-across";
    across.patternId = "verse";
    across.lengthTicks = 7'680;
    MidiClip muted; // muted, from the middle of the range into the next bar
    muted.id = "clip-muted";
    muted.patternId = "ghost";
    muted.startTick = 1'920;
    muted.lengthTicks = 3'840;
    muted.muted = true;
    rig.song.tracks[0].midiClips = {across, muted};
    expandPatterns(rig.song);
    RecordedMidi first;
    first.notes = {Note{0, 480, 60}};
    first.pitchWheelPoints = {AutomationPoint{100, 12'000.0}}; // raw 0-16383
    RecordedMidi second;
    second.notes = {Note{2'000, 480, 65}};
    ASSERT_NO_FATAL_FAILURE(rig.record({first, second}));

    // The second half is silence: it re-centres the bend the first pass left.
    RecordingComp draft = rig.splitComp(1'920);
    // A segment without a pass is silent and has no source to read from, so its source start goes
    // back to 0.
    draft.segments[1].passId.reset();
    draft.segments[1].sourceStart = 0;
    const CompEditResult result = rig.apply(rig.song, draft);
    const Track& keys = *result.song.findTrack("keys");

    // Only unmuted music is expected here: the verse note at 4,800 stays at the same position
    // although its clip has been cut.
    EXPECT_EQ(soundingFrom(keys, passTicks), soundingFrom(rig.song.tracks[0], passTicks));
    std::vector<std::string> clips;
    for (const MidiClip& clip : keys.midiClips)
        clips.push_back(clip.id);
    // The unmuted clip's part after the range became a pattern of its own; the muted
    // one keeps playing its pattern from a shifted offset; then the comp.
    EXPECT_EQ(clips, (std::vector<std::string>{"comp-clip-1", "comp-outside-1", "comp-clip-2"}));
    EXPECT_EQ(keys.midiClips[0].startTick, passTicks);
    // The kept part of the verse has already taken the first comp clip and pattern numbers, which
    // is why the comp itself gets number 2 for both.
    EXPECT_EQ(result.song.findPattern(keys.midiClips[0].patternId)->name, "Verse");
    EXPECT_EQ(keys.midiClips[1].patternId, "ghost");
    // The muted clip began at 1,920 and now begins at 3,840. Skipping the 1,920 ticks that were
    // cut keeps the rest of its pattern at the same song time.
    EXPECT_EQ(keys.midiClips[1].sourceOffsetTicks, 1'920);
    EXPECT_EQ(keys.midiClips[1].startTick, passTicks);
    EXPECT_EQ(keys.midiClips[2].patternId, "comp-pattern-2");
    EXPECT_EQ(result.song.findPattern("comp-pattern-2")->notes.size(), 1u); // only the first half's note

    // Found by prefix because the test does not fix the rest of the lane's id.
    const auto lane = std::find_if(result.song.automationLanes.begin(), result.song.automationLanes.end(),
                                   [](const AutomationLane& l) { return l.id.rfind("comp-bend-", 0) == 0; });
    ASSERT_NE(lane, result.song.automationLanes.end());
    EXPECT_EQ(lane->targetId, "keys");
    ASSERT_FALSE(lane->points.empty());
    // The last point sits on the seam and holds the centre value, so the first pass's bend of
    // 12,000 does not reach the silent half or the music after it.
    EXPECT_EQ(lane->points.back().tick, 1'920);
    EXPECT_DOUBLE_EQ(lane->points.back().value, 8192.0 / 8191.5 - 1.0);
}

} // namespace
} // namespace velmora
