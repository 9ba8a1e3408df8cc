/*
 * Checks noteChanceSeed against a table of fixed results, then checks how a stored seed and a
 * clip's origin change the outcome. Every table row builds a fresh song, track and note, so no
 * state passes between rows. The second test reuses one track and one note and changes them step
 * by step, so its order matters: the seed computed from the note's own identities is kept and
 * compared with later results.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/note_chance_seed.h"
#include "pattern_fixtures.h"

namespace velmora {
namespace {

// Expected values printed by note_chance_seed_table.py, which computes the recipe on
// its own in Python; the rows are the same as its CASES list.
TEST(NoteChanceSeed, MatchesTheRecipeComputedIndependently)
{
    struct Case {
        std::uint64_t songSeed;
        std::int64_t start;
        std::int32_t pitch, velocity;
        const char* trackId;
        const char* clipId;
        const char* noteId;
        const char* originTrack;
        const char* originClip;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {20260911, 0, 60, 90, "", "", "", "", "", 0x016F2813u},
        {20260911, 3840, 36, 127, "drum-kit", "clip-1", "note-0", "", "", 0x194B4DBFu},
        {0, 0, 0, 1, "t", "c", "n", "", "", 0x51FBFE13u},
        {0xFFFFFFFFFFFFFFFFull, 115200000, 127, 127, "track-a", "clip-b", "note-c", "", "", 0x5C95B653u},
        {12345, 960, 64, 100, "part-1", "clip-x", "note-7", "drum-kit", "clip-1", 0x43CED549u},
        {12345, 960, 64, 100, "drum-kit", "clip-1", "note-7", "", "", 0x43CED549u},
        {987654321, -480, 48, 64, "t\u00e9", "r\u00e9gion", "n\u00f6te", "", "", 0xA32BFCBFu},
        {42, 1, 1, 1, "abc", "", "note-1", "", "", 0xADAAF52Fu},
    };
    for (const auto& c : cases) {
        Song song;
        song.settings.seed = c.songSeed;
        Track track;
        track.id = c.trackId;
        // The clip is added just for rows with an origin track. The fifth row, with origin
        // drum-kit/clip-1, gives the same 0x43CED549 as the sixth, which carries those two ids
        // itself. Without a clip for regionId to match, the track's and note's own ids are used.
        if (*c.originTrack) {
            MidiClip clip;
            clip.id = c.clipId;
            clip.sourceTrackId = c.originTrack;
            clip.sourceClipId = c.originClip;
            track.midiClips.push_back(clip);
        }
        Note note;
        note.startTick = c.start;
        note.pitch = c.pitch;
        note.velocity = c.velocity;
        note.regionId = c.clipId;
        note.id = c.noteId;
        EXPECT_EQ(noteChanceSeed(song, track, note), c.expected) << c.trackId << "/" << c.noteId;
    }
}

TEST(NoteChanceSeed, StoredSeedWinsAndOriginsNeedBothTexts)
{
    Song song;
    Track track;
    track.id = "t";
    Note note;
    note.regionId = "c";
    note.chanceSeed = 1234;
    EXPECT_EQ(noteChanceSeed(song, track, note), 1234u);
    note.chanceSeed = -2; // the stored field is signed; its bits are the value
    EXPECT_EQ(noteChanceSeed(song, track, note), 0xFFFFFFFEu);

    note.chanceSeed = 0;
    const auto own = noteChanceSeed(song, track, note);
    // Computed seeds have their lowest bit set, so one can't be 0, the field value that asks for
    // the computation. A stored seed is not altered this way: -2 came back even.
    EXPECT_EQ(own & 1u, 1u);
    MidiClip clip;
    clip.id = "c";
    clip.sourceTrackId = "elsewhere";
    track.midiClips.push_back(clip);
    EXPECT_EQ(noteChanceSeed(song, track, note), own); // origin clip missing: own identities
    track.midiClips[0].sourceClipId = "x";
    EXPECT_NE(noteChanceSeed(song, track, note), own);
}

} // namespace
} // namespace velmora
