#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "patterns/legacy_migration.h"
#include "patterns/starter_pattern.h"

namespace velmora {
namespace {

// A blank song with an empty MIDI track "Keys" after the drum kit.
Song songWithEmptyTrack(std::int32_t bars)
{
    Song song = makeBlankSong("Starter", SongSettings{});
    song.arrangementBars = bars;
    if (bars < 4)
        song.tracks[0].midiClips.clear(); // the drum clip would outlast the song
    Track keys;
    keys.id = "keys";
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
