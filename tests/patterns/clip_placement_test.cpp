/*
 * Checks the edits that add, place, move, copy, split, trim and delete pattern clips on MIDI
 * tracks. A song holds patterns, a track holds clips that point at a pattern by id, and the
 * track's notes are the expanded result, so the cases look at both clips and notes after an edit.
 * They start from placedSong and call one or more edits on it. Refused edits are compared by
 * message text, and where a copy named before is kept, the whole song must equal it afterwards.
 */
#include <gtest/gtest.h>

#include "patterns/clip_placement.h"
#include "patterns/pattern_expansion.h"
#include "pattern_fixtures.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// Two MIDI tracks over 8 bars; pattern "p" (one bar, a note at 0) placed as "c" on "a".
Song placedSong()
{
    Song song = songWithBars(8);
    addMidiTrack(song, "a");
    addMidiTrack(song, "b");
    addSourcePattern(song, "p", 3840).notes.push_back(makeNote(0, 960, 60, "n"));
    addClip(song, 0, "c", "p", 3840, 3840);
    // Expansion has to follow addClip: it fills the track's notes from the clip, here one note at
    // tick 3,840, and the cases below read those notes.
    expandPatterns(song);
    return song;
}

TEST(ClipPlacement, AddPatternTakesTheSongMeter)
{
    Song song = placedSong();
    // The meter point sits at 7,680, so nothing states the meter before it. The new pattern must
    // spell out 4/4 at tick 0 and carry the 3/4 change as well, which gives two points.
    MeterPoint threeFour;
    threeFour.tick = 7680;
    threeFour.numerator = 3;
    song.meters = {threeFour};
    const std::string id = addPattern(song, "", 15360);
    const MidiPattern* pattern = song.findPattern(id);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(id.rfind("pattern-", 0), 0u);
    EXPECT_EQ(pattern->name, "New pattern");
    EXPECT_EQ(pattern->revision, 0u);
    ASSERT_EQ(pattern->meters.size(), 2u);
    EXPECT_EQ(pattern->meters[0].numerator, 4);
    EXPECT_EQ(pattern->meters[1].tick, 7680);

    const Song before = song;
    EXPECT_EQ(refusal([&] { addPattern(song, "x", 0); }), "A pattern signature lies outside its length.");
    EXPECT_EQ(song, before);
}

TEST(ClipPlacement, PlaceUsesThePatternLengthAndStaysInsideTheArrangement)
{
    Song song = placedSong();
    // A length of -1 asks for the pattern's own length, 3,840 ticks.
    const MidiClipRef ref = placePatternClip(song, 1, "p", 0, -1, false);
    EXPECT_EQ(ref.trackId, "b");
    const MidiClip* clip = song.findMidiClip(ref);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->lengthTicks, 3840);
    EXPECT_EQ(song.tracks[1].notes.size(), 1u);

    // The last start that fits is 26,880, because 26,880 + 3,840 = 30,720. One tick later the clip
    // would end at 30,721 and is refused.
    EXPECT_NO_THROW(placePatternClip(song, 1, "p", 30720 - 3840, -1, true));
    const Song before = song;
    EXPECT_EQ(refusal([&] { placePatternClip(song, 1, "p", 30720 - 3839, -1, true); }),
              "Place the pattern inside the arrangement.");
    EXPECT_EQ(refusal([&] { placePatternClip(song, 1, "gone", 0, -1, true); }), "The MIDI pattern no longer exists.");
    EXPECT_EQ(refusal([&] { placePatternClip(song, 5, "p", 0, -1, true); }), "Select an existing MIDI track.");
    song.tracks[1].locked = true;
    EXPECT_EQ(refusal([&] { placePatternClip(song, 1, "p", 0, -1, true); }),
              "Unlock this MIDI track before editing its pattern.");
    song.tracks[1].locked = false;
    EXPECT_EQ(song, before);
}

TEST(ClipPlacement, PlacingOnALegacyTrackMigratesItFirst)
{
    Song song = placedSong();
    // These notes belong to no clip. Placing a pattern must first turn them into a clip that takes
    // over the phrase's id, so that the old note at 100 survives beside the new one at 7,680.
    song.tracks[1].notes = {makeNote(100, 10, 50)};
    song.tracks[1].phrases = {{0, 3840, "Old", "old"}};
    placePatternClip(song, 1, "p", 7680, -1, false);
    ASSERT_EQ(song.tracks[1].midiClips.size(), 2u);
    EXPECT_EQ(song.tracks[1].midiClips[0].id, "old");
    ASSERT_EQ(song.tracks[1].notes.size(), 2u);
    EXPECT_EQ(song.tracks[1].notes[0].startTick, 100);
    EXPECT_EQ(song.tracks[1].notes[1].startTick, 7680);
}

TEST(ClipPlacement, MoveCopyAndNothingToDo)
{
    Song song = placedSong();
    const Song before = song;
    // The clip already starts at 3,840, and a target of -1 keeps its track, so the move must
    // return the same reference and leave the song equal.
    const MidiClipRef same = moveMidiClip(song, {"a", "c"}, 3840, false, -1);
    EXPECT_EQ(same, (MidiClipRef{"a", "c"}));
    EXPECT_EQ(song, before);

    const MidiClipRef copy = moveMidiClip(song, {"a", "c"}, 11520, true, 1);
    EXPECT_EQ(copy.trackId, "b");
    EXPECT_NE(copy.clipId, "c");
    EXPECT_EQ(song.patternPlacementCount("p"), 2u);
    EXPECT_EQ(song.tracks[1].notes.size(), 1u);
    EXPECT_EQ(song.tracks[1].notes[0].startTick, 11520);

    // A later change of the shared pattern is heard at both placements.
    Song edited = song;
    edited.findPattern("p")->notes[0].pitch = 67;
    applyPatternEdit(song, edited);
    EXPECT_EQ(song.tracks[0].notes[0].pitch, 67);
    EXPECT_EQ(song.tracks[1].notes[0].pitch, 67);
}

TEST(ClipPlacement, MovingTheLastClipAwayEmptiesTheSourcePerformance)
{
    Song song = placedSong();
    // Track a loses its last clip, so its notes and phrases must go too; otherwise the moved note
    // would still sound there. A move, unlike a copy, keeps the clip id.
    moveMidiClip(song, {"a", "c"}, 0, false, 1);
    EXPECT_TRUE(song.tracks[0].midiClips.empty());
    EXPECT_TRUE(song.tracks[0].notes.empty());
    EXPECT_TRUE(song.tracks[0].phrases.empty());
    ASSERT_EQ(song.tracks[1].midiClips.size(), 1u);
    EXPECT_EQ(song.tracks[1].midiClips[0].id, "c");
    EXPECT_EQ(song.tracks[1].notes.size(), 1u);
}

TEST(ClipPlacement, MoveRefusesInOrder)
{
    Song song = placedSong();
    // Tick 99,999,999 is out of range as well, so the message shows that the clip is looked up
    // first.
    EXPECT_EQ(refusal([&] {
                  moveMidiClip(song, {"a", "gone"}, 99999999, false, -1);
              }),
              "The MIDI clip no longer exists.");
    // With the clip locked, a move to 30,000 breaks two rules, since 30,000 + 3,840 is past
    // 30,720. The range is reported before the lock; the next call, with a valid start, reaches
    // the lock.
    song.tracks[0].midiClips[0].locked = true;
    EXPECT_EQ(refusal([&] {
                  moveMidiClip(song, {"a", "c"}, 30000, false, -1);
              }),
              "Place the pattern inside the arrangement.");
    EXPECT_EQ(refusal([&] { moveMidiClip(song, {"a", "c"}, 0, false, -1); }), "Unlock this MIDI clip before editing.");
    song.tracks[0].midiClips[0].locked = false;
    song.tracks[0].notes[0].locked = true;
    EXPECT_EQ(refusal([&] {
                  moveMidiClip(song, {"a", "c"}, 0, false, -1);
              }),
              "Unlock this clip's notes before editing the clip.");
}

TEST(ClipPlacement, DeleteThenRemovePattern)
{
    Song song = placedSong();
    // The backup and the placement both hold on to the pattern here. The backup is reported first,
    // and clearing it uncovers the placement refusal.
    song.tracks[1].kitSourceBackups.push_back(song.tracks[0].midiClips[0]);
    EXPECT_EQ(refusal([&] { removePattern(song, "p"); }),
              "This pattern is retained in a shared drum kit source backup.");
    song.tracks[1].kitSourceBackups.clear();
    EXPECT_EQ(refusal([&] { removePattern(song, "p"); }),
              "Remove all placements before removing this pattern from the browser.");
    EXPECT_EQ(refusal([&] { removePattern(song, "q"); }), "The MIDI pattern no longer exists.");

    deleteMidiClip(song, {"a", "c"});
    EXPECT_TRUE(song.tracks[0].midiClips.empty());
    EXPECT_TRUE(song.tracks[0].notes.empty());
    EXPECT_TRUE(song.tracks[0].phrases.empty());
    EXPECT_NE(song.findPattern("p"), nullptr);
    removePattern(song, "p");
    EXPECT_EQ(song.findPattern("p"), nullptr);
}

TEST(ClipPlacement, VariationGivesOnePlacementItsOwnPattern)
{
    Song song = placedSong();
    // The copy on track b gives the pattern a second placement, which must stay on p when the
    // named clip is relinked.
    moveMidiClip(song, {"a", "c"}, 0, true, 1);
    song.findPattern("p")->revision = 5; // the variation starts again from 0
    const std::string id = makePatternVariation(song, {"a", "c"});
    const MidiPattern* variation = song.findPattern(id);
    ASSERT_NE(variation, nullptr);
    EXPECT_EQ(variation->name, "p variation");
    EXPECT_EQ(variation->revision, 0u);
    EXPECT_EQ(variation->notes, song.findPattern("p")->notes);
    EXPECT_EQ(song.tracks[0].midiClips[0].patternId, id);
    EXPECT_EQ(song.tracks[1].midiClips[0].patternId, "p");
}

TEST(ClipPlacement, SplitKeepsBothPartsLinked)
{
    Song song = placedSong();
    for (const std::int64_t edge : {3840LL, 7680LL})
        EXPECT_EQ(refusal([&] {
                      splitMidiClip(song, {"a", "c"}, edge);
                  }),
                  "Split inside the MIDI clip, away from its edges.");
    // 3,841 is the earliest split allowed. The parts measure 1 and 3,839 ticks, and the right one
    // starts 1 tick into the pattern so that its content stays in place.
    const MidiClipRef right = splitMidiClip(song, {"a", "c"}, 3841);
    const MidiClip& left = song.tracks[0].midiClips[0];
    EXPECT_EQ(left.lengthTicks, 1);
    const MidiClip* rightClip = song.findMidiClip(right);
    ASSERT_NE(rightClip, nullptr);
    EXPECT_EQ(rightClip->startTick, 3841);
    EXPECT_EQ(rightClip->lengthTicks, 3839);
    EXPECT_EQ(rightClip->sourceOffsetTicks, 1);
    EXPECT_EQ(rightClip->patternId, "p");
    // The note is cut at the split: one tick in the left part, the rest in the right.
    ASSERT_EQ(song.tracks[0].notes.size(), 2u);
    EXPECT_EQ(song.tracks[0].notes[0].lengthTicks, 1);
    EXPECT_EQ(song.tracks[0].notes[0].regionId, "c");
    EXPECT_EQ(song.tracks[0].notes[1].startTick, 3841);
    EXPECT_EQ(song.tracks[0].notes[1].lengthTicks, 959);
    EXPECT_EQ(song.tracks[0].notes[1].regionId, right.clipId);
}

TEST(ClipPlacement, TrimMovesTheSourceOffsetWithTheStart)
{
    Song song = placedSong();
    const Song before = song;
    trimMidiClip(song, {"a", "c"}, 3840, 7680);
    EXPECT_EQ(song, before);
    // Pattern tick t sounds at start - offset + t. Moving the start from 3,840 to 1,920 lowers the
    // offset to -1,920, so the note at 0 stays at 1,920 + 1,920 = 3,840.
    trimMidiClip(song, {"a", "c"}, 1920, 7680);
    EXPECT_EQ(song.tracks[0].midiClips[0].sourceOffsetTicks, -1920);
    EXPECT_EQ(song.tracks[0].midiClips[0].startTick, 1920);
    EXPECT_EQ(song.tracks[0].notes[0].startTick, 3840); // the note stays where it was
    EXPECT_EQ(refusal([&] { trimMidiClip(song, {"a", "c"}, 100, 100); }), "Trim inside the arrangement.");
    EXPECT_EQ(refusal([&] { trimMidiClip(song, {"a", "c"}, 0, 30721); }), "Trim inside the arrangement.");
}

} // namespace
} // namespace velmora
