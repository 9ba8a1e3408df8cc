#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "patterns/clip_placement.h"
#include "patterns/legacy_migration.h"
#include "patterns/starter_pattern.h"

namespace velmora {
namespace {

// A blank song with an empty MIDI track "Keys" after the drum kit.
Song songWithEmptyTrack(std::int32_t bars, const std::string& trackId = "keys")
{
    Song song = makeBlankSong("Starter", SongSettings{});
    song.arrangementBars = bars;
    if (bars < 4)
        song.tracks[0].midiClips.clear(); // the drum clip would outlast the song
    Track keys;
    keys.id = trackId;
    keys.name = "Keys";
    keys.kind = 0;
    song.tracks.push_back(keys);
    return song;
}

TEST(StarterPattern, EmptyTrackGetsFourBarPatternClippedToTheSong)
{
    struct Case {
        std::int32_t bars;
        std::int64_t clipLength;
    };
    for (const Case c : {Case{8, 15360}, Case{2, 7680}, Case{4, 15360}}) {
        SCOPED_TRACE(c.bars);
        Song song = songWithEmptyTrack(c.bars);
        const auto patterns = song.patterns.size();
        const std::string clipId = createStarterPattern(song, 1, "Keys");
        ASSERT_EQ(song.patterns.size(), patterns + 1);
        const MidiPattern& pattern = song.patterns.back();
        EXPECT_EQ(pattern.name, "Keys 1");
        EXPECT_EQ(pattern.lengthTicks, 15360);
        EXPECT_TRUE(pattern.notes.empty());
        ASSERT_EQ(song.tracks[1].midiClips.size(), 1u);
        const MidiClip& clip = song.tracks[1].midiClips.front();
        EXPECT_EQ(clip.id, clipId);
        EXPECT_EQ(clip.patternId, pattern.id);
        EXPECT_EQ(clip.startTick, 0);
        EXPECT_EQ(clip.lengthTicks, c.clipLength);
    }
}

TEST(StarterPattern, TrackWithClipKeepsItAndMissingPatternIsRefused)
{
    Song song = songWithEmptyTrack(8);
    const std::string first = createStarterPattern(song, 1, "Keys");
    const Song once = song;
    EXPECT_EQ(createStarterPattern(song, 1, "Keys"), first);
    EXPECT_EQ(song, once);

    song.tracks[1].midiClips.front().patternId = "pattern-gone";
    const Song broken = song;
    try {
        createStarterPattern(song, 1, "Keys");
        FAIL() << "a clip of a missing pattern was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The new instrument's pattern is missing.");
    }
    EXPECT_EQ(song, broken);
}

TEST(StarterPattern, TheRolesPhrasesGoAndAnExistingClipTakesTheStarterShape)
{
    // Phrases of the role (what a new part gets in a song without patterns) never
    // become clips beside the starter clip: the track plays its one clip alone.
    Song song = songWithEmptyTrack(8);
    song.tracks[1].phrases = {{0, 3840, "Intro", "intro"}, {3840, 3840, "Verse", "verse"}};
    const std::string clipId = createStarterPattern(song, 1, "Keys");
    ASSERT_EQ(song.tracks[1].midiClips.size(), 1u);
    EXPECT_EQ(song.tracks[1].midiClips.front().id, clipId);
    ASSERT_EQ(song.tracks[1].phrases.size(), 1u);
    EXPECT_EQ(song.tracks[1].phrases.front().id, clipId) << "the clip's own phrase";

    // A first clip of another shape: its pattern becomes four bars (notes kept) and the
    // clip runs from tick 0 as long as the song allows. The track is found again by its
    // id after the pattern edit replaced the song's tracks, whether the id is short or as
    // long as the ids a song from elsewhere brings (kept outside the string itself).
    struct Case {
        std::int32_t bars;
        std::int64_t patternLength, clipLength;
        const char* trackId = "keys";
    };
    const char* longId = "track-3f2b7c1e-9a4d-4e8b-b6f1-2c5d8e9a0b17";
    for (const Case c : {Case{8, 7680, 15360}, Case{8, 23040, 15360}, Case{2, 3840, 7680}, Case{8, 7680, 15360, longId},
                         Case{2, 3840, 7680, longId}}) {
        SCOPED_TRACE(::testing::Message() << c.bars << " bars, pattern " << c.patternLength << ", track " << c.trackId);
        Song shaped = songWithEmptyTrack(c.bars, c.trackId);
        const std::string patternId = addPattern(shaped, "Part 1", c.patternLength);
        Note note;
        note.startTick = 480;
        note.lengthTicks = 240;
        note.pitch = 60;
        note.velocity = 100;
        for (MidiPattern& pattern : shaped.patterns)
            if (pattern.id == patternId)
                pattern.notes = {note};
        const MidiClipRef placed = placePatternClip(shaped, 1, patternId, 0, c.patternLength / 2, false);
        const std::string kept = createStarterPattern(shaped, 1, "Keys");
        EXPECT_EQ(kept, placed.clipId);
        ASSERT_EQ(shaped.tracks[1].midiClips.size(), 1u);
        const MidiClip& clip = shaped.tracks[1].midiClips.front();
        EXPECT_EQ(clip.startTick, 0);
        EXPECT_EQ(clip.lengthTicks, c.clipLength);
        const MidiPattern* pattern = shaped.findPattern(patternId);
        ASSERT_NE(pattern, nullptr);
        EXPECT_EQ(pattern->lengthTicks, 15360);
        ASSERT_EQ(pattern->notes.size(), 1u);
        EXPECT_EQ(pattern->notes[0].startTick, 480);
    }
}

TEST(StarterPattern, AudioTrackIsRefusedUnchanged)
{
    Song song = songWithEmptyTrack(8);
    song.tracks[1].kind = 1;
    const Song before = song;
    EXPECT_THROW(createStarterPattern(song, 1, "Keys"), std::runtime_error);
    EXPECT_EQ(song, before);
}

} // namespace
} // namespace velmora
