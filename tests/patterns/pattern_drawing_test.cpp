/*
 * Checks the two ways an edit reaches a pattern's source notes. setPatternNotes replaces the
 * source lists directly and is guarded by the revision the caller read. drawPatternNotes takes a
 * song whose track performances were edited, compares it with the song before the edit, and
 * carries the difference back through the clips to the source. Both leave the tracks expanded
 * again from the changed pattern. The drawing tests therefore need an expanded song, a copy of it
 * taken before the edit, and only then the edit itself.
 */
#include <gtest/gtest.h>

#include "patterns/pattern_drawing.h"
#include "patterns/pattern_expansion.h"
#include "pattern_fixtures.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// Track "t" playing pattern "p" (one bar: a note "n" at 480 and a note "m" at 1,920)
// with clip "c" at bar 1.
Song drawnSong(bool looping = false, std::int64_t clipLength = 3840)
{
    Song song = songWithBars(16);
    addMidiTrack(song, "t");
    auto& pattern = addSourcePattern(song, "p", 3840);
    pattern.notes = {makeNote(480, 480, 60, "n"), makeNote(1920, 480, 64, "m")};
    addClip(song, 0, "c", "p", 3840, clipLength, 0, looping);
    // Expansion fills the track with notes at 4,320 and 5,760 (3,840 + 480 and 3,840 + 1,920).
    // Without it a copy taken as the state before an edit would hold no performance to compare
    // with.
    expandPatterns(song);
    return song;
}

TEST(SetPatternNotes, UnchangedListsCommitNothing)
{
    Song song = drawnSong();
    const Song before = song;
    const auto& p = *song.findPattern("p");
    // The lists passed in are the ones stored in the song being edited. The 0 is the revision the
    // caller read, and the length of -1 asks for no change of length, so nothing differs and the
    // whole song stays equal.
    setPatternNotes(song, "p", 0, p.notes, p.controllers, -1);
    EXPECT_EQ(song, before);
}

TEST(SetPatternNotes, ReplacesListsAndRaisesTheRevision)
{
    Song song = drawnSong();
    auto notes = song.findPattern("p")->notes;
    notes[0].pitch = 62;
    notes.push_back(makeNote(0, 10, 50)); // gets an identity and sorts first
    setPatternNotes(song, "p", 0, notes, {}, -1);
    const MidiPattern& p = *song.findPattern("p");
    EXPECT_EQ(p.revision, 1u);
    ASSERT_EQ(p.notes.size(), 3u);
    EXPECT_EQ(p.notes[0].pitch, 50);
    EXPECT_FALSE(p.notes[0].id.empty());
    // The track was expanded again as part of the edit. The new note at 0 comes first, so the
    // repitched note "n" is now at index 1.
    ASSERT_EQ(song.tracks[0].notes.size(), 3u);
    EXPECT_EQ(song.tracks[0].notes[1].pitch, 62);

    // The first edit raised the revision to 1, so a caller that still holds 0 prepared its lists
    // from an older state and is refused.
    EXPECT_EQ(refusal([&] { setPatternNotes(song, "p", 0, {}, {}, -1); }),
              "The MIDI pattern changed while this edit was being prepared. Try again.");
    EXPECT_EQ(refusal([&] { setPatternNotes(song, "q", 1, {}, {}, -1); }), "The MIDI pattern no longer exists.");
}

TEST(SetPatternNotes, ShorteningDropsMetersAtAndAfterTheNewLength)
{
    Song song = drawnSong();
    song.findPattern("p")->meters = {MeterPoint{0, 4, 4, {}}, MeterPoint{960, 3, 4, {}}, MeterPoint{1920, 2, 4, {}}};
    // With the new length of 1,920 the meter at 960 survives, while the one at exactly 1,920 goes,
    // because a meter there would start where the pattern has already ended.
    setPatternNotes(song, "p", 0, {makeNote(0, 10, 60)}, {}, 1920);
    const MidiPattern& p = *song.findPattern("p");
    EXPECT_EQ(p.lengthTicks, 1920);
    ASSERT_EQ(p.meters.size(), 2u);
    EXPECT_EQ(p.meters[1].tick, 960);
}

TEST(SetPatternNotes, LockedSourceNotesMustComeBackUnchanged)
{
    Song song = drawnSong();
    song.findPattern("p")->notes[0].locked = true;
    auto notes = song.findPattern("p")->notes;
    notes[1].pitch = 65;
    // Only the unlocked note differs, so the edit passes and raises the revision to 1. That is why
    // the two refused calls below pass 1: with 0 they would fail on the revision and never show
    // the lock.
    EXPECT_NO_THROW(setPatternNotes(song, "p", 0, notes, {}, -1));
    notes[0].velocity += 1;
    EXPECT_EQ(refusal([&] { setPatternNotes(song, "p", 1, notes, {}, -1); }),
              "This edit would change a locked source note.");
    // Leaving a locked note out of the list counts as changing it.
    EXPECT_EQ(refusal([&] { setPatternNotes(song, "p", 1, {}, {}, -1); }),
              "This edit would change a locked source note.");
}

TEST(SetPatternNotes, LockedPlacementsRefuse)
{
    Song song = drawnSong();
    // The lock is on the clip and not on the pattern, yet it holds back the source edit, since new
    // source notes would change what the locked clip plays.
    song.tracks[0].midiClips[0].locked = true;
    EXPECT_EQ(refusal([&] { setPatternNotes(song, "p", 0, {}, {}, -1); }), "Unlock this MIDI clip before editing.");
}

TEST(DrawPatternNotes, QuantizingBothLoopInstancesMovesTheSourceOnce)
{
    Song song = drawnSong(true, 7680);
    const Song before = song;
    // The looping clip covers two cycles of the 3,840-tick pattern: "n" plays at 4,320 and 8,160,
    // "m" at 5,760 and 9,600.
    ASSERT_EQ(song.tracks[0].notes.size(), 4u);
    for (auto& note : song.tracks[0].notes)
        if (note.id == "n")
            note.startTick -= 480; // both instances to the downbeat
    drawPatternNotes(song, before);
    const MidiPattern& p = *song.findPattern("p");
    EXPECT_EQ(p.revision, 1u);
    ASSERT_EQ(p.notes.size(), 2u);
    EXPECT_EQ(p.notes[0].id, "n");
    // Both instances moved by the same 480 ticks, so they agree on one source start, 480 - 480 =
    // 0. Adding up the moves would give -480.
    EXPECT_EQ(p.notes[0].startTick, 0);
    EXPECT_EQ(p.notes[1].startTick, 1920);
    EXPECT_EQ(song.tracks[0].notes[0].startTick, 3840);
    EXPECT_EQ(song.tracks[0].notes[2].startTick, 7680);
}

TEST(DrawPatternNotes, RepeatedInstancesEditedDifferentlyAreRefused)
{
    Song song = drawnSong(true, 7680);
    const Song before = song;
    for (auto& note : song.tracks[0].notes)
        if (note.id == "n") {
            // The first instance now asks for source start 0 while the second still asks for 480,
            // and one source note can't satisfy both.
            note.startTick -= 480; // only the first instance
            break;
        }
    // Taken after the edit, because a refusal must leave the song as the caller passed it in, not
    // roll it back to the earlier state.
    const Song edited = song;
    EXPECT_EQ(refusal([&] { drawPatternNotes(song, before); }),
              "Repeated instances contain conflicting note edits. Edit the source in Pattern mode.");
    EXPECT_EQ(song, edited);
}

TEST(DrawPatternNotes, ChangedInstanceCountOnALoopIsRefused)
{
    Song song = drawnSong(true, 7680);
    const Song before = song;
    for (auto it = song.tracks[0].notes.begin(); it != song.tracks[0].notes.end(); ++it)
        if (it->id == "n") {
            // The copy keeps the identity "n", so the two cycles now hold three notes of that name
            // where they held two. The note is copied out before push_back and the loop ends right
            // after it, as growing the list can invalidate the iterator.
            Note copy = *it;
            copy.startTick += 10;
            song.tracks[0].notes.push_back(copy);
            break;
        }
    EXPECT_EQ(refusal([&] { drawPatternNotes(song, before); }),
              "Edit repeated notes in Pattern mode, or make a separate variation first.");
}

TEST(DrawPatternNotes, NotesDrawnOutsidePlacementsGetAFourBarPattern)
{
    Song song = drawnSong();
    const Song before = song;
    // Bars count from 0 here. The clip ends at bar 2, so both notes lie outside it, and they are
    // added in reverse order to show that the new pattern sorts them.
    song.tracks[0].notes.push_back(makeNote(6 * 3840 + 100, 240, 70)); // bar 6
    song.tracks[0].notes.push_back(makeNote(5 * 3840, 240, 71)); // bar 5, same block
    drawPatternNotes(song, before);
    ASSERT_EQ(song.tracks[0].midiClips.size(), 2u);
    const MidiClip& clip = song.tracks[0].midiClips[1];
    // Bars 5 and 6 both fall in the four-bar block that starts at bar 4, tick 15,360. Inside the
    // new pattern the notes sit at 19,200 - 15,360 = 3,840 and 23,140 - 15,360 = 7,780.
    EXPECT_EQ(clip.startTick, 4 * 3840);
    EXPECT_EQ(clip.lengthTicks, 4 * 3840);
    const MidiPattern* made = song.findPattern(clip.patternId);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, "t pattern");
    EXPECT_EQ(made->revision, 1u);
    ASSERT_EQ(made->notes.size(), 2u);
    EXPECT_EQ(made->notes[0].startTick, 3840);
    EXPECT_EQ(made->notes[1].startTick, 2 * 3840 + 100);
    EXPECT_EQ(song.tracks[0].notes.size(), 4u);

    Song outside = before;
    // The song has 16 bars, so tick 16 * 3,840 is its end, the first position where a note can no
    // longer start.
    outside.tracks[0].notes.push_back(makeNote(16 * 3840, 10, 70));
    EXPECT_EQ(refusal([&] { drawPatternNotes(outside, before); }), "Draw notes inside the arrangement.");
}

TEST(DrawPatternNotes, ControllersAtTheSongEndJoinTheClipOfTheLastTick)
{
    Song song = songWithBars(2);
    addMidiTrack(song, "t");
    addSourcePattern(song, "p", 3840).notes = {makeNote(0, 10, 60, "n")};
    addClip(song, 0, "c", "p", 3840, 3840);
    expandPatterns(song);
    const Song before = song;
    // Tick 7,680 is the end of both the clip and the two-bar song. The event still belongs to the
    // clip that plays the tick before it, and is stored at source tick 3,840, equal to the
    // pattern's length.
    song.tracks[0].controllers.push_back(makeController(7680, 1, 99));
    drawPatternNotes(song, before);
    const MidiPattern& p = *song.findPattern("p");
    ASSERT_EQ(p.controllers.size(), 1u);
    EXPECT_EQ(p.controllers[0].tick, 3840);
    EXPECT_EQ(p.controllers[0].value, 99);

    Song nowhere = before;
    // Tick 100 lies before the clip. A note there would get a new pattern, but a controller event
    // is refused.
    nowhere.tracks[0].controllers.push_back(makeController(100, 1, 99));
    EXPECT_EQ(refusal([&] { drawPatternNotes(nowhere, before); }),
              "Draw controller automation inside an existing pattern.");
}

TEST(DrawPatternNotes, LinkedPlacementsEditedDifferentlyAreRefused)
{
    Song song = drawnSong();
    addMidiTrack(song, "u");
    addClip(song, 1, "d", "p", 0, 3840);
    // The second track was added after drawnSong expanded the song, so its clip has no notes until
    // this call.
    expandPatterns(song);
    const Song before = song;
    song.tracks[0].notes[0].velocity = 10;
    song.tracks[1].notes[0].velocity = 20;
    // Both edited notes come from source note "n", which can't take velocity 10 and 20 at once.
    EXPECT_EQ(refusal([&] { drawPatternNotes(song, before); }),
              "Two linked placements were edited differently. Make one unique before applying this edit.");

    song = before;
    song.tracks[0].notes[0].velocity = 10;
    drawPatternNotes(song, before); // one placement edited: the other follows
    EXPECT_EQ(song.tracks[1].notes[0].velocity, 10);
}

TEST(DrawPatternNotes, CutNoteKeepsItsSourceStartWhenOnlyItsEndMoves)
{
    Song song = drawnSong();
    song.tracks[0].midiClips[0].sourceOffsetTicks = 720; // cuts note "n" (480..960) at its start
    expandPatterns(song);
    const Song before = song;
    ASSERT_EQ(song.tracks[0].notes[0].startTick, 3840);
    ASSERT_EQ(song.tracks[0].notes[0].lengthTicks, 240);
    song.tracks[0].notes[0].lengthTicks = 480; // its end quantized later
    drawPatternNotes(song, before);
    const MidiPattern& p = *song.findPattern("p");
    EXPECT_EQ(p.notes[0].id, "n");
    // The performed start didn't move, so the source start stays at 480, and the 240 ticks hidden
    // before the window are kept rather than cut away.
    EXPECT_EQ(p.notes[0].startTick, 480);
    // Its end follows the edit: 480 ticks from the window start at 720, not from 480.
    EXPECT_EQ(p.notes[0].lengthTicks, 720);
    EXPECT_EQ(song.tracks[0].notes[0].lengthTicks, 480);
}

TEST(DrawPatternNotes, LockedNotesAndPhrasesAndMissingClips)
{
    Song song = drawnSong();
    song.findPattern("p")->notes[0].locked = true;
    expandPatterns(song);
    Song before = song;
    song.tracks[0].notes[0].pitch = 61;
    EXPECT_EQ(refusal([&] { drawPatternNotes(song, before); }), "This edit would change a locked pattern note.");

    song = before;
    song.tracks[0].notes[1].pitch = 66;
    // The pitch change alone would be acceptable; the renamed phrase makes the whole edit fail.
    song.tracks[0].phrases[0].name = "renamed";
    EXPECT_EQ(refusal([&] { drawPatternNotes(song, before); }),
              "This operation changes legacy phrase structure. Use the pattern clip tools for linked patterns.");

    song = before;
    // A note's regionId names the clip it plays in, which is how an edited note finds its way back
    // to a pattern. No clip is called "gone".
    song.tracks[0].notes[1].regionId = "gone";
    EXPECT_EQ(refusal([&] { drawPatternNotes(song, before); }), "This MIDI edit references a missing clip.");
}

TEST(DrawPatternNotes, DoesNothingUnlessOnlyPerformancesChanged)
{
    Song song = drawnSong();
    const Song before = song;
    song.tracks[0].notes[0].pitch = 61;
    // With the pattern renamed as well, the edit no longer touches performances alone. The call
    // returns without an error and the new pitch stays on the track without reaching the source.
    song.findPattern("p")->name = "renamed";
    const Song edited = song;
    drawPatternNotes(song, before);
    EXPECT_EQ(song, edited);
}

} // namespace
} // namespace velmora
