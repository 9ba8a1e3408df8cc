/*
 * Checks edits to the notes and controllers of a pattern, the commands that resize or repeat a
 * pattern in the song, and the key estimate. Most song edits start from songWith, where one clip
 * "c" on "keys" shows pattern "p" once from tick 0. The quantize, tool and velocity functions
 * return changed notes, while duplicating and the pattern commands change the song in place. Those
 * refuse by throwing, and the refusal tests for duplicating and repeating compare the whole song
 * with a copy made before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <string>
#include <vector>

#include "clip_editing/key_estimate.h"
#include "clip_editing/note_commands.h"
#include "clip_editing/pattern_commands.h"
#include "patterns/scales.h"
#include "tests/clip_editing/clip_song_fixture.h"
#include "tests/support/numbered_note.h"

namespace velmora {
namespace {

Note note(std::int64_t start, std::int64_t length, int pitch, int velocity = 90, bool locked = false)
{
    return tests::numberedNote(start, length, pitch, velocity, locked);
}

// Track "keys" plays pattern "p" (length bars of 4/4) from tick 0 in a song of songBars.
Song songWith(std::vector<Note> notes, std::int64_t patternLength = 3840, int songBars = 8)
{
    Song song = tests::clipSong();
    song.arrangementBars = songBars;
    MidiPattern pattern;
    pattern.id = "p";
    pattern.name = "Keys 1";
    pattern.lengthTicks = patternLength;
    pattern.notes = std::move(notes);
    song.patterns.push_back(pattern);
    MidiClip clip;
    clip.id = "c";
    clip.patternId = "p";
    clip.startTick = 0;
    // The clip is exactly as long as its pattern, which the resizing test needs: that is the case
    // in which the clip follows a new length.
    clip.lengthTicks = patternLength;
    song.tracks[0].midiClips.push_back(clip);
    expandPatterns(song);
    return song;
}

const MidiPattern& patternOf(const Song& song)
{
    // Meant for songs from songWith: findPattern returns null for a missing id, and the result is
    // dereferenced unchecked.
    return *song.findPattern("p");
}

std::vector<std::int64_t> starts(const std::vector<Note>& notes)
{
    std::vector<std::int64_t> out;
    for (const Note& n : notes)
        out.push_back(n.startTick);
    return out;
}

TEST(NoteCommands, DuplicatePlacesCopiesOneSpanLaterWithFreshIdentities)
{
    Song song = songWith({note(960, 480, 60), note(0, 100, 50), note(1920, 480, 62, 90, true)});
    const std::uint64_t revision = patternOf(song).revision;
    PatternGrowth growth;
    // The selected notes span 960 to 2400, that is 1440 ticks, so the copies start at 960 + 1440 =
    // 2400 and 1920 + 1440 = 3360. The unselected note at 0 does not widen the span. Each new id
    // is the prefix plus the index of the source note.
    const auto ids = duplicatePatternNotes(song, {"keys", "c"}, revision, {0, 2}, "note-abc", &growth);
    EXPECT_EQ(ids, (std::vector<std::string>{"note-abc-0", "note-abc-2"}));
    const auto& notes = patternOf(song).notes;
    ASSERT_EQ(notes.size(), 5u);
    for (const auto& [id, start, locked] :
         {std::tuple{"note-abc-0", 2400, false}, std::tuple{"note-abc-2", 3360, false}}) {
        const std::string wanted = id; // a lambda may not capture a structured binding in clang 14
        const auto copy = std::find_if(notes.begin(), notes.end(), [&](const Note& n) { return n.id == wanted; });
        ASSERT_NE(copy, notes.end());
        EXPECT_EQ(copy->startTick, start);
        EXPECT_EQ(copy->locked, locked); // the copy of a locked note may be edited
    }
    // The copies end at 3840, the pattern's end: no growth needed.
    EXPECT_EQ(patternOf(song).lengthTicks, 3840);
}

TEST(NoteCommands, DuplicateRefusalsLeaveTheSongAlone)
{
    struct Case {
        std::vector<std::size_t> indices;
        std::string prefix;
        bool staleRevision;
        std::int64_t farStart;
        const char* message;
    } cases[] = {
        {{0}, "x", true, 0, "The selected pattern changed. Select the notes again."},
        {{0}, "", false, 0, "Duplicated notes require a fresh identity."},
        {{0, 0}, "x", false, 0, "The note selection is no longer valid."},
        {{5}, "x", false, 0, "The note selection is no longer valid."},
        {{0, 1}, "x", false, 115'000'000, "Duplicating these notes would exceed the pattern limit."},
    };
    for (const Case& c : cases) {
        std::vector<Note> notes{note(0, 480, 60)};
        if (c.farStart > 0)
            notes.push_back(note(c.farStart, 480, 60));
        // 115,200,000 ticks are 30,000 bars of 3840. The far note ends at 115,000,480, so its copy
        // one span later would end at 230,000,960, well past the pattern.
        Song song = c.farStart > 0 ? songWith(notes, 115'200'000, 30'000) : songWith(notes);
        const Song before = song;
        const std::uint64_t revision = patternOf(song).revision + (c.staleRevision ? 1 : 0);
        try {
            duplicatePatternNotes(song, {"keys", "c"}, revision, c.indices, c.prefix, nullptr);
            ADD_FAILURE() << c.message;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(song, before) << c.message;
    }
}

TEST(NoteCommands, QuantizeMovesTargetStartsToTheGridAndCountsOnlyChanges)
{
    MidiPattern pattern;
    pattern.lengthTicks = 3840;
    pattern.notes = {note(250, 100, 60), note(370, 100, 62), note(480, 100, 64), note(250, 100, 65, 90, true),
                     note(1010, 100, 67)};
    // On a grid of 240, 250 goes to 240 and 370 to 480. The note at 480 is a target but does not
    // move, so it is not counted; index 3 is locked and index 4 is not a target.
    const auto result = quantizeTargetNotes(pattern, {0, 1, 2, 3}, 240, 0);
    EXPECT_EQ(starts(result.notes), (std::vector<std::int64_t>{240, 480, 480, 250, 1010}));
    EXPECT_EQ(result.changed, 2);
    // Ends: a note whose end is past the last grid line inside the pattern stays inside it.
    MidiPattern edge;
    edge.lengthTicks = 3840;
    edge.notes = {note(3700, 130, 60)};
    const auto ends = quantizeTargetNotes(edge, {0}, 240, 1);
    EXPECT_LE(ends.notes[0].startTick + ends.notes[0].lengthTicks, 3840);
}

TEST(NoteCommands, ToolTransformsRespectLocksAndClamp)
{
    MidiPattern pattern;
    pattern.lengthTicks = 3840;
    // Reversing gives 3840 - start - length: 0 becomes 3360 and 960 becomes 2400. The locked note
    // would go to 1440 but keeps 1920.
    pattern.notes = {note(0, 480, 120, 125), note(960, 480, 5, 2), note(1920, 480, 60, 90, true)};
    auto noOffset = [] { return 0; };
    EXPECT_EQ(transformToolNotes(pattern, {0, 2}, 5, noOffset)[0].pitch, 127);
    EXPECT_EQ(transformToolNotes(pattern, {0, 2}, 5, noOffset)[2].pitch, 60);
    EXPECT_EQ(transformToolNotes(pattern, {1}, 6, noOffset)[1].pitch, 0);
    EXPECT_EQ(transformToolNotes(pattern, {1}, 5, noOffset)[0].pitch, 120); // not a target
    // Reversing mirrors every unlocked note, targets or not; the locked one stays.
    EXPECT_EQ(starts(transformToolNotes(pattern, {0}, 7, noOffset)), (std::vector<std::int64_t>{3360, 2400, 1920}));
    // The offset comes from the caller, which makes the result exact: 125 - 7 = 118, and 2 - 7 =
    // -5 is raised to 1. In MIDI a note-on with velocity 0 counts as a note-off.
    const auto humanized = transformToolNotes(pattern, {0, 1}, 8, [] { return -7; });
    EXPECT_EQ(humanized[0].velocity, 118);
    EXPECT_EQ(humanized[1].velocity, 1); // never 0
}

TEST(NoteCommands, VelocityVariationAcceptsOnlyAWholeNumberUpTo32)
{
    // A leading space or plus sign is accepted, a trailing space is not. 99999999999 does not fit
    // a 32-bit int and must be refused, not wrapped.
    struct Case {
        const char* text;
        int amount; // -1: refused
    } cases[] = {{"8", 8},   {"+8", 8},  {" 8", 8}, {"0", 0},      {"32", 32},          {"8 ", -1},
                 {"33", -1}, {"-1", -1}, {"", -1},  {"eight", -1}, {"99999999999", -1}, {"8.5", -1}};
    for (const Case& c : cases) {
        if (c.amount >= 0) {
            EXPECT_EQ(parseVelocityVariation(c.text), c.amount) << c.text;
            continue;
        }
        try {
            parseVelocityVariation(c.text);
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Enter a whole number from 0 to 32.") << c.text;
        }
    }
    // Extremes of the draw stay inside 1-127; locked notes take no draw.
    std::vector<Note> notes{note(0, 1, 60, 1), note(0, 1, 60, 127), note(0, 1, 60, 50, true)};
    int draws = 0;
    // An amount of 8 asks for one of 2 * 8 + 1 = 17 values, and 8 is taken off the draw. Draw 0
    // means -8, so 127 becomes 119 and 1 stays at 1. Index 9 names no note and is skipped without
    // a draw.
    const auto low = varyVelocities(notes, {0, 1, 2, 9}, 8, [&](int n) {
        ++draws;
        EXPECT_EQ(n, 17);
        return 0;
    });
    EXPECT_EQ(draws, 2);
    EXPECT_EQ(low[0].velocity, 1);
    EXPECT_EQ(low[1].velocity, 119);
    EXPECT_EQ(low[2].velocity, 50);
    // The highest draw, 16, means +8: 1 becomes 9 and 127 stays at the top.
    const auto high = varyVelocities(notes, {0, 1}, 8, [](int n) { return n - 1; });
    EXPECT_EQ(high[0].velocity, 9);
    EXPECT_EQ(high[1].velocity, 127);
}

TEST(PatternCommands, ResizeCutsNotesAndReleasesAHeldPedalAtTheNewEnd)
{
    // The new end will be 3840. The note from 3600 to 4080 is cut to 240 ticks, and the one that
    // starts exactly at 3840 is dropped along with the one at 7000.
    Song song = songWith({note(0, 480, 60), note(3600, 480, 62), note(3840, 480, 64), note(7000, 100, 65)}, 15360, 8);
    auto& controllers = song.findPattern("p")->controllers;
    ControllerEvent pedal;
    pedal.tick = 1000;
    pedal.controller = 64;
    pedal.value = 127;
    ControllerEvent atEnd;
    atEnd.tick = 3840;
    atEnd.controller = 1;
    atEnd.value = 20;
    ControllerEvent after = atEnd;
    after.tick = 5000;
    // Stored out of tick order, with the event at 5000 before the one at 3840. A controller
    // exactly at the new end is kept, unlike a note there.
    controllers = {pedal, after, atEnd};
    runPatternCommandEdit(song, "p", 4);
    const MidiPattern& p = patternOf(song);
    EXPECT_EQ(p.lengthTicks, 3840);
    EXPECT_EQ(starts(p.notes), (std::vector<std::int64_t>{0, 3600}));
    EXPECT_EQ(p.notes[1].lengthTicks, 240);
    // The event at 5000 goes and a release is added, so there are three again. The pedal pressed
    // at 1000 is never released in the input; the added event with value 0 comes after the one
    // already at 3840.
    ASSERT_EQ(p.controllers.size(), 3u);
    EXPECT_EQ(p.controllers[1].controller, 1);
    EXPECT_EQ(p.controllers[1].tick, 3840);
    EXPECT_EQ(p.controllers[2].controller, 64);
    EXPECT_EQ(p.controllers[2].tick, 3840);
    EXPECT_EQ(p.controllers[2].value, 0);
}

TEST(PatternCommands, TransposeAndHumanizeLeaveLockedNotesAndStayInRange)
{
    Song song = songWith({note(0, 480, 120, 127), note(480, 480, 60, 1), note(960, 480, 100, 64, true)});
    // Up an octave: 60 becomes 72, 120 would be 132 and stops at 127, and the locked 100 stays.
    runPatternCommandEdit(song, "p", 7);
    EXPECT_EQ(patternOf(song).notes[0].pitch, 127);
    EXPECT_EQ(patternOf(song).notes[1].pitch, 72);
    EXPECT_EQ(patternOf(song).notes[2].pitch, 100);

    const auto before = patternOf(song).notes;
    runPatternCommandEdit(song, "p", 9);
    const auto once = patternOf(song).notes;
    runPatternCommandEdit(song, "p", 9);
    const auto twice = patternOf(song).notes;
    for (std::size_t i = 0; i < 2; ++i) {
        // This is the offset after clamping: a drawn +5 on velocity 127 would read as 0, and the
        // second run would then also move by 0.
        const int offset = once[i].velocity - before[i].velocity;
        EXPECT_GE(once[i].velocity, 1);
        EXPECT_LE(once[i].velocity, 127);
        EXPECT_LE(std::abs(offset), 7);
        // The same seed each run: an unclamped second run moves by the same offset.
        if (once[i].velocity + offset >= 1 && once[i].velocity + offset <= 127)
            EXPECT_EQ(twice[i].velocity - once[i].velocity, offset);
    }
    EXPECT_EQ(twice[2].velocity, 64);
}

TEST(PatternCommands, RepeatFillsTheFreeSlotsToTheSongEndWithLinkedCopies)
{
    struct Case {
        int songBars;
        std::int64_t blockerAt; // -1: none
        std::vector<std::int64_t> expectedStarts;
        std::int64_t lastLength;
    } cases[] = {
        {16, -1, {15360, 30720, 46080}, 15360},
        {14, -1, {15360, 30720, 46080}, 7680}, // cut at the song end
        {16, 30720, {15360, 46080}, 15360}, // the occupied slot is skipped
        {4, -1, {}, 0},
    };
    for (const Case& c : cases) {
        // The pattern is four bars, 15360 ticks, and the slots follow the clip at that spacing.
        // Fourteen bars end at 53760, which leaves 53760 - 46080 = 7680 for the last copy; a song
        // of four bars leaves no slot.
        Song song = songWith({note(0, 480, 60)}, 15360, c.songBars);
        if (c.blockerAt >= 0) {
            MidiClip other = song.tracks[0].midiClips[0];
            other.id = "other";
            other.startTick = c.blockerAt;
            // One bar at the start of a slot is enough to take the whole four-bar slot.
            other.lengthTicks = 3840;
            song.tracks[0].midiClips.push_back(other);
            expandPatterns(song);
        }
        const int count = repeatPatternToSongEndEdit(song, {"keys", "c"});
        EXPECT_EQ(count, static_cast<int>(c.expectedStarts.size()));
        std::vector<std::int64_t> got;
        std::string firstId;
        for (const MidiClip& clip : song.tracks[0].midiClips) {
            if (clip.id == "c" || clip.id == "other")
                continue;
            EXPECT_EQ(clip.patternId, "p");
            // The first copy's id is the base, and later ones add a number that counts copies, not
            // slots: after the skipped slot, the copy at 46080 ends in -1.
            if (firstId.empty())
                firstId = clip.id;
            else
                EXPECT_EQ(clip.id, firstId + "-" + std::to_string(got.size()));
            got.push_back(clip.startTick);
            if (got.size() == c.expectedStarts.size())
                EXPECT_EQ(clip.lengthTicks, c.lastLength);
        }
        EXPECT_EQ(got, c.expectedStarts);
    }
}

TEST(PatternCommands, RepeatIntoALockedSectionIsRefusedWhole)
{
    Song song = songWith({note(0, 480, 60)}, 15360, 16);
    Section section;
    section.id = "s";
    // Bar 12 starts at 46080, which is the third slot. The two slots before it are free, but the
    // edit is refused as a whole and adds nothing there either.
    section.startBar = 12;
    section.barCount = 4;
    section.locked = true;
    song.sections.push_back(section);
    const Song before = song;
    try {
        repeatPatternToSongEndEdit(song, {"keys", "c"});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The pattern edit intersects a locked section.");
    }
    EXPECT_EQ(song, before);
}

TEST(PatternCommands, NameAndLengthResizeTheClipThatShowedTheWholePattern)
{
    // Shrinking to 2 bars: the clip follows.
    Song song = songWith({note(0, 480, 60), note(7000, 680, 60)}, 15360, 16);
    // The last note ends at 7000 + 680 = 7680, exactly two bars, so it just fits.
    auto outcome = setPatternNameAndLengthEdit(song, "p", "Verse", 2, MidiClipRef{"keys", "c"});
    EXPECT_TRUE(outcome.clipResized);
    EXPECT_EQ(patternOf(song).lengthTicks, 7680);
    EXPECT_EQ(patternOf(song).name, "Verse");
    EXPECT_EQ(song.tracks[0].midiClips[0].lengthTicks, 7680);

    // Growing to 8 bars with a clip right after: the clip keeps its length.
    MidiClip next = song.tracks[0].midiClips[0];
    next.id = "next";
    // This is where c ends, so c has no room to grow; the pattern is lengthened all the same.
    next.startTick = 7680;
    song.tracks[0].midiClips.push_back(next);
    expandPatterns(song);
    outcome = setPatternNameAndLengthEdit(song, "p", "", 8, MidiClipRef{"keys", "c"});
    EXPECT_FALSE(outcome.clipResized);
    EXPECT_TRUE(outcome.clipBlocked);
    EXPECT_EQ(patternOf(song).lengthTicks, 30720);
    EXPECT_EQ(patternOf(song).name, "Verse");

    // Notes past a shorter length are refused.
    try {
        setPatternNameAndLengthEdit(song, "p", "", 1, MidiClipRef{"keys", "c"});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Notes reach ")) << e.what();
    }

    MidiPattern odd;
    // 15000 / 3840 is about 3.9 and rounds up to 4, while exactly 15360 must not become 5.
    odd.lengthTicks = 15000;
    EXPECT_EQ(patternBarsRoundedUp(odd), 4);
    odd.lengthTicks = 15360;
    EXPECT_EQ(patternBarsRoundedUp(odd), 4);
}

TEST(KeyEstimate, FindsTheKeyOfTheMelodicNotesOnly)
{
    Song song = tests::clipSong();
    // The notes go straight into the track, without a pattern or clip, because the estimate reads
    // the tracks' own notes. These are the seven tones of C major, all equally long.
    for (const int pitch : {60, 62, 64, 65, 67, 69, 71})
        song.tracks[0].notes.push_back(note(0, 960, pitch));
    // A drum track full of F# must not pull the key away.
    song.tracks[2].role = 0;
    // Eight full bars of F# are 30720 ticks against 6720 for the melody, so they would outweigh it
    // if they were counted.
    for (int i = 0; i < 8; ++i)
        song.tracks[2].notes.push_back(note(0, 3840, 66));
    const KeyEstimate key = pitchClassWeights(song);
    ASSERT_TRUE(key.found);
    EXPECT_EQ(key.root, 0);
    EXPECT_EQ(key.mode, 0);
    EXPECT_NEAR(key.correlation, 0.756, 0.001);
    EXPECT_EQ(key.noteCount, 7);
    EXPECT_EQ(scaleName(key.root, key.mode), "C Major");

    // A long note counts one bar at most; three notes are not enough.
    Song few = tests::clipSong();
    for (const int pitch : {60, 64, 67})
        few.tracks[0].notes.push_back(note(0, 100'000, pitch));
    EXPECT_FALSE(pitchClassWeights(few).found);
    // The count is reported even when no key is found.
    EXPECT_EQ(pitchClassWeights(few).noteCount, 3);
}

} // namespace
} // namespace velmora
