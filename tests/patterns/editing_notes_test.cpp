/*
 * Checks quantizeNotes, which moves the notes of a tick range to the nearest grid line, and the
 * checks that guard replacing notes or applying an edit. partWith puts loose notes on one track
 * without clips, lockBarTwo adds a locked section, and starts reads the result back. quantizeNotes
 * changes the song in place, so refusals are compared by message and, in places, against an
 * earlier copy. checkNoteReplacement and requireNoBlockingIssues are called for their refusal
 * alone.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <stdexcept>

#include "pattern_fixtures.h"
#include "patterns/note_edits.h"

namespace velmora {
namespace {

using testing::makeNote;
using testing::refusal;

// A four-bar song with one MIDI part named Keys holding the given notes.
Song partWith(std::vector<Note> notes, std::int32_t bars = 4)
{
    Song song = testing::songWithBars(bars);
    Track& track = testing::addMidiTrack(song, "keys");
    track.name = "Keys";
    track.notes = std::move(notes);
    return song;
}

// Sections over bars 0-1, 2 (locked, ticks 7,680 to 11,520) and 3 of the four-bar song.
void lockBarTwo(Song& song)
{
    const auto section = [](const char* id, std::int32_t startBar, std::int32_t barCount, bool locked) {
        Section result;
        result.id = id;
        result.name = id;
        result.startBar = startBar;
        result.barCount = barCount;
        result.locked = locked;
        return result;
    };
    song.sections = {section("intro", 0, 2, false), section("locked", 2, 1, true), section("outro", 3, 1, false)};
}

// Reads track 0 in stored order, so comparing the list also checks the sorting.
std::vector<std::int64_t> starts(const Song& song)
{
    std::vector<std::int64_t> result;
    for (const auto& note : song.tracks[0].notes)
        result.push_back(note.startTick);
    return result;
}

TEST(Quantize, NearestGridLineHalfWayGoesUp)
{
    // With a grid of 240 the midpoint is 120: 119 goes down to 0 and 120 up to 240, while 359 is
    // 119 past 240 and returns to it, and 360 goes up to 480.
    Song song = partWith({makeNote(119, 10, 60, "a"), makeNote(120, 10, 62, "b"), makeNote(359, 10, 64, "c"),
                          makeNote(360, 10, 65, "d")});
    quantizeNotes(song, 0, 0, song.lengthTicks(), 240);
    EXPECT_EQ(starts(song), (std::vector<std::int64_t>{0, 240, 240, 480}));
    // Sorted by start, then pitch.
    EXPECT_EQ(song.tracks[0].notes[1].id, "b");
    EXPECT_EQ(song.tracks[0].notes[2].id, "c");
    EXPECT_EQ(song.tracks[0].notes[0].lengthTicks, 10);
}

TEST(Quantize, KeepsTheNoteInsideTheSong)
{
    // 3,730 is nearest to 3,840, the end of the one-bar song. A note of 100 ticks cannot start
    // there, so it stops at 3,840 - 100 = 3,740, off the grid.
    Song song = partWith({makeNote(3730, 100, 60, "end")}, 1);
    quantizeNotes(song, 0, 0, 3840, 240);
    EXPECT_EQ(starts(song), std::vector<std::int64_t>{3740});
}

TEST(Quantize, RangeIsHalfOpen)
{
    // The note at 1,000 is in the range and goes to 960, which shows that a note may land before
    // the range start. The one at 2,000 is on the excluded end; otherwise it would go to 1,920.
    Song song = partWith({makeNote(1000, 10, 60, "first"), makeNote(2000, 10, 62, "outside")});
    quantizeNotes(song, 0, 1000, 2000, 240);
    EXPECT_EQ(starts(song), (std::vector<std::int64_t>{960, 2000}));
}

TEST(Quantize, LocksStayOrRefuse)
{
    Note locked = makeNote(130, 10, 60, "locked");
    locked.locked = true;
    // Locked notes in the range are skipped, not refused: 130 would go to 240 and 7,700 to 7,680,
    // but a lock on the note or its section keeps them in place.
    Song song = partWith({locked, makeNote(250, 10, 62, "free"), makeNote(7700, 10, 64, "in section")});
    lockBarTwo(song);
    quantizeNotes(song, 0, 0, song.lengthTicks(), 240);
    EXPECT_EQ(starts(song), (std::vector<std::int64_t>{130, 240, 7700}));

    // This note is free, but its nearest line is 7,680, the first tick of the locked section.
    // Moving into a locked section refuses the whole edit.
    Song into = partWith({makeNote(7600, 50, 60, "drifts in")});
    lockBarTwo(into);
    const Song before = into;
    EXPECT_EQ(refusal([&] { quantizeNotes(into, 0, 0, into.lengthTicks(), 240); }),
              "Quantizing would move a note into a locked section. Use a smaller range or grid.");
    EXPECT_EQ(into, before);

    Song lockedPart = partWith({makeNote(100, 10, 60, "a")});
    lockedPart.tracks[0].locked = true;
    EXPECT_EQ(refusal([&] { quantizeNotes(lockedPart, 0, 0, 3840, 240); }),
              "Unlock this part before quantizing. Individual note and section locks are preserved.");
}

TEST(Quantize, OverlapsOfOnePitch)
{
    // Both notes go to 240. Their overlap grows from 80 ticks (250 to 330) to the full 100, and
    // this growth is refused.
    Song collide = partWith({makeNote(230, 100, 60, "a"), makeNote(250, 100, 60, "b")});
    const Song before = collide;
    EXPECT_EQ(refusal([&] { quantizeNotes(collide, 0, 0, collide.lengthTicks(), 240); }),
              "This edit overlaps another note of the same pitch in Keys. Move, shorten or remove the "
              "conflicting note first.");
    EXPECT_EQ(collide, before);

    // An overlap of 60 ticks that was already there and stays 60 passes.
    Song kept = partWith({makeNote(10, 300, 60, "a"), makeNote(250, 200, 60, "b")});
    quantizeNotes(kept, 0, 0, kept.lengthTicks(), 240);
    EXPECT_EQ(starts(kept), (std::vector<std::int64_t>{0, 240}));

    // Notes of different placements never collide; a note without one collides with all.
    Song placements = partWith({makeNote(230, 100, 60, "a"), makeNote(250, 100, 60, "b")});
    placements.tracks[0].notes[0].regionId = "clip-1";
    placements.tracks[0].notes[1].regionId = "clip-2";
    EXPECT_NO_THROW(quantizeNotes(placements, 0, 0, placements.lengthTicks(), 240));
    placements = partWith({makeNote(230, 100, 60, "a"), makeNote(250, 100, 60, "b")});
    // One note now has a regionId and the other has none, which counts as a possible collision, so
    // the same move throws.
    placements.tracks[0].notes[0].regionId = "clip-1";
    EXPECT_THROW(quantizeNotes(placements, 0, 0, placements.lengthTicks(), 240), std::runtime_error);
}

TEST(Quantize, NothingToMoveChangesNothing)
{
    Song song = partWith({makeNote(240, 10, 60, "on grid")});
    song.tracks[0].revision = 7;
    const Song before = song;
    quantizeNotes(song, 0, 0, song.lengthTicks(), 240);
    EXPECT_EQ(song, before);
}

TEST(Quantize, RefusesBadRequests)
{
    Song song = partWith({makeNote(100, 10, 60, "a")});
    Track audio;
    audio.id = "audio";
    audio.kind = 1;
    song.tracks.push_back(audio);
    struct Case {
        const char* what;
        std::int32_t track;
        std::int64_t first, end, grid;
        const char* expected;
    };
    const Case cases[] = {
        {"no track", 2, 0, 3840, 240, "Select an existing part before editing."},
        {"negative track", -1, 0, 3840, 240, "Select an existing part before editing."},
        {"audio track", 1, 0, 3840, 240, "Select a MIDI part to edit notes."},
        {"empty range", 0, 100, 100, 240, "Choose a nonempty range inside the arrangement."},
        {"range past the end", 0, 0, 15361, 240, "Choose a nonempty range inside the arrangement."},
        {"negative start", 0, -1, 100, 240, "Choose a nonempty range inside the arrangement."},
        {"no grid", 0, 0, 3840, 0, "Quantization grid must be positive and fit the arrangement."},
        {"grid too long", 0, 0, 3840, 15361, "Quantization grid must be positive and fit the arrangement."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { quantizeNotes(song, c.track, c.first, c.end, c.grid); }), c.expected) << c.what;

    // The note ends at 15,500, past the song's 15,360, before the edit. It is refused, not pulled
    // back like the 3,730 note above, which did fit at the start.
    Song outside = partWith({makeNote(15000, 500, 60, "too long")});
    EXPECT_EQ(refusal([&] { quantizeNotes(outside, 0, 0, outside.lengthTicks(), 240); }),
              "This note would extend outside the arrangement. Move or shorten it first.");
}

TEST(NoteReplacement, ChecksInOrder)
{
    Note locked = makeNote(500, 10, 62, "locked");
    locked.locked = true;
    // Index 0 is free, 1 is locked itself, and 2 starts at 8,000, inside the section that
    // withSection locks. The table below selects by these indices.
    const Song song = partWith({makeNote(100, 10, 60, "a"), locked, makeNote(8000, 10, 64, "in section")});
    Song withSection = song;
    lockBarTwo(withSection);
    Song lockedTrack = song;
    lockedTrack.tracks[0].locked = true;

    Note quiet = makeNote(100, 10, 60, "a");
    quiet.velocity = 0;
    struct Case {
        const char* what;
        const Song* song;
        std::vector<std::int32_t> indices;
        std::vector<Note> replacements;
        bool cancel;
        const char* expected;
    };
    const Note moved = makeNote(200, 10, 60, "a");
    // The first entry also has an unknown index and no replacements, so the cancel answer is seen
    // to come before those checks.
    const Case cases[] = {
        {"cancelled first", &song, {9}, {}, true, "Note edit cancelled; the original notes are unchanged."},
        {"count", &song, {0}, {}, false, "The replacement no longer matches the selected notes."},
        {"locked part", &lockedTrack, {0}, {moved}, false, "Unlock this part before editing its notes."},
        {"past the end", &song, {3}, {moved}, false, "The selected note no longer exists."},
        {"negative", &song, {-1}, {moved}, false, "The selected note no longer exists."},
        {"duplicate", &song, {0, 0}, {moved, moved}, false, "The note selection contains duplicate indices."},
        {"locked note", &song, {1}, {moved}, false, "This note or its original section is locked."},
        {"locked section", &withSection, {2}, {moved}, false, "This note or its original section is locked."},
        {"velocity", &song, {0}, {quiet}, false, "Note pitch must be 0–127 and velocity 1–127."},
        {"outside",
         &song,
         {0},
         {makeNote(15360, 10, 60, "a")},
         false,
         "This note would extend outside the arrangement. Move or shorten it first."},
        {"into a locked section",
         &withSection,
         {0},
         {makeNote(7680, 10, 60, "a")},
         false,
         "The note's destination intersects a locked section."},
    };
    for (const auto& c : cases) {
        const NoteEditCancelCheck cancel = c.cancel ? NoteEditCancelCheck([] { return true; }) : NoteEditCancelCheck{};
        EXPECT_EQ(refusal([&] { checkNoteReplacement(*c.song, 0, c.indices, c.replacements, cancel); }), c.expected)
            << c.what;
    }
    EXPECT_NO_THROW(checkNoteReplacement(song, 0, {0}, {moved}));

    // A damaged note elsewhere in the part is compared without overflow.
    Song damaged = song;
    // 150 + INT64_MAX does not fit in 64 bits, so the end of this note cannot be found by plain
    // addition. It still covers 200 to 210, so the moved note of the same pitch is refused.
    damaged.tracks[0].notes.push_back(makeNote(150, INT64_MAX, 60, "damaged"));
    EXPECT_EQ(refusal([&] { checkNoteReplacement(damaged, 0, {0}, {moved}); }),
              "This edit overlaps another note of the same pitch in Keys. Move, shorten or remove the "
              "conflicting note first.");
    // Starting at INT64_MAX, the note lies far behind the moved one, so there is no overlap even
    // though its length is still huge.
    damaged.tracks[0].notes.back().startTick = INT64_MAX;
    EXPECT_NO_THROW(checkNoteReplacement(damaged, 0, {0}, {moved}));

    // Cancelling after the scan still refuses.
    int asked = 0;
    EXPECT_EQ(refusal([&] { checkNoteReplacement(song, 0, {0}, {moved}, [&] { return ++asked > 3; }); }),
              "Note edit cancelled; the original notes are unchanged.");
}

TEST(NoteReplacement, BlockingIssuesRefuseEvenWhenOld)
{
    Song song = partWith({});
    // The duplicate id is there before any edit, and requireNoBlockingIssues still refuses: it is
    // given the song as it stands, with no earlier state to compare.
    testing::addSourcePattern(song, "same", 3840);
    testing::addSourcePattern(song, "same", 3840);
    EXPECT_EQ(refusal([&] { requireNoBlockingIssues(song); }),
              "The edit was not applied: Pattern IDs must be nonempty and unique.");
    EXPECT_NO_THROW(requireNoBlockingIssues(partWith({})));
}

} // namespace
} // namespace velmora
