/*
 * Exercises turning a document into a song that plays one placement of one pattern.
 * makePatternPlaybackSong prepares a song from the document; buildPatternPlaybackSong then takes
 * the document as it is now together with the prepared song, and throws std::invalid_argument with
 * a sentence for the user when it refuses. patternPlaybackSong goes from the document to the
 * result in one call. The tests share one small song, and the ids "riff" and "riff-clip" pick the
 * pattern and the placement.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "desktop/piano_roll/pattern_playback_song.h"
#include "patterns/pattern_playback.h"

namespace velmora::desktop {
namespace {

// Track "keys" plays pattern "riff" (one 4/4 bar) through clip "riff-clip" at bar 2,
// and an audio track follows.
Song playbackSong()
{
    Song song;
    song.tempos.push_back(TempoPoint{});
    song.arrangementBars = 8;
    MidiPattern riff;
    riff.id = "riff";
    riff.name = "Riff";
    // Four beats of 960 ticks make the bar of 3840, so the note of 480 fills the first half beat.
    riff.lengthTicks = 3840;
    Note note;
    note.startTick = 0;
    note.lengthTicks = 480;
    note.id = "note-riff";
    riff.notes.push_back(note);
    song.patterns.push_back(riff);
    Track keys;
    keys.id = "keys";
    keys.name = "Keys";
    // Start and length are both 3840: the clip begins where bar 1 ends and shows the whole pattern
    // once.
    keys.midiClips.push_back(MidiClip{"riff-clip", "riff", 3840, 3840});
    song.tracks.push_back(keys);
    Track audio;
    audio.id = "audio";
    audio.kind = 1;
    // The refusal case for an audio track counts on this track having index 1.
    song.tracks.push_back(audio);
    return song;
}

TEST(PatternPlaybackSong, ADocumentThatMovedOnIsNamedNotPlayed)
{
    struct Case {
        const char* name;
        std::function<void(Song&)> change; // the document after the playback song was prepared
        std::int32_t trackIndex;
        const char* sentence;
    };
    const Case cases[] = {
        {"the pattern's track was deleted", [](Song& s) { s.tracks.clear(); }, 0,
         "The pattern's instrument no longer exists. Select the pattern again."},
        {"an audio track", {}, 1, "Select a MIDI instrument or named drum part for pattern playback."},
        {"the pattern's notes changed", [](Song& s) { s.patterns[0].notes[0].pitch = 62; }, 0,
         "The pattern changed while its playback graph was prepared. Select the pattern again."},
        {"the clip now plays another pattern",
         [](Song& s) {
             // The copy has the same notes and "riff" itself stays untouched, so the clip's
             // pattern id is what no longer matches, and the refusal speaks of the placement and
             // not of changed notes.
             s.patterns.push_back(s.patterns[0]);
             s.patterns.back().id = "other";
             s.tracks[0].midiClips[0].patternId = "other";
         },
         0, "The pattern's automation reference placement changed. Select the pattern placement again."},
    };
    for (const Case& c : cases) {
        const Song document = playbackSong();
        const Song prepared = makePatternPlaybackSong(document, 0, "riff", "riff-clip");
        Song changed = document;
        // Calling an empty std::function throws std::bad_function_call, so the audio track case,
        // which has no change, must skip this.
        if (c.change)
            c.change(changed);
        try {
            // The prepared song always comes from the unchanged document and track 0, so the
            // refusal is due to the change or to the track index of the case. An exception of
            // another type is not caught below and fails the test.
            buildPatternPlaybackSong(changed, prepared, c.trackIndex, "riff", "riff-clip");
            ADD_FAILURE() << c.name << ": played";
        } catch (const std::invalid_argument& refusal) {
            EXPECT_STREQ(refusal.what(), c.sentence) << c.name;
        }
    }
}

TEST(PatternPlaybackSong, PlaysOnlyThePlacementWithItsStretchOfAutomation)
{
    Song document = playbackSong();
    // The clip starts at tick 0 showing the pattern from its beat 2: the pattern's tick 0
    // lies 960 ticks before the song's start.
    document.tracks[0].midiClips[0] = MidiClip{"riff-clip", "riff", 0, 2880, 960};
    AutomationLane lane;
    lane.id = "lane-volume";
    lane.targetId = "keys";
    // A pattern tick is the song tick plus 960 here, so the points fall on pattern ticks 960, 2880
    // and 8640. The last lies past the pattern's end at 3840 and must not appear in the result.
    lane.points = {AutomationPoint{0, 0.2, 0, "a"}, AutomationPoint{1920, 0.8, 0, "b"},
                   AutomationPoint{7680, 0.5, 0, "c"}};
    document.automationLanes.push_back(lane);
    document.masterGain = 0.5f;
    const Song song = patternPlaybackSong(document, 0, "riff", "riff-clip");
    ASSERT_EQ(song.automationLanes.size(), 1u);
    const auto& points = song.automationLanes[0].points;
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.front().tick, 960); // song tick 0
    for (const auto& point : points)
        EXPECT_LE(point.tick, 3840);
    EXPECT_FLOAT_EQ(song.masterGain, 0.5f);
    const Track* keys = song.findTrack("keys");
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->midiClips.size(), 1u);
    EXPECT_EQ(keys->midiClips[0].patternId, "riff");
    const Track* audio = song.findTrack("audio");
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(audio->audioClips.empty());
}

// A phrase names a stretch of a track's arranged music: the played track keeps the
// phrases of its playback placement, and the silenced tracks keep none.
TEST(PatternPlaybackSong, PhrasesFollowTheMusicThatPlays)
{
    Song document = playbackSong();
    document.tracks[0].phrases.push_back(Phrase{0, 15360, "Verse", "phrase-verse"});
    Track bass;
    bass.id = "bass";
    // This phrase covers exactly the bar in which the clip plays, so its absence from the result
    // cannot be put down to lying outside the played stretch.
    bass.phrases.push_back(Phrase{3840, 3840, "Fill", "phrase-fill"});
    // Added at the end, so that index 0 still means the "keys" track in the calls below.
    document.tracks.push_back(bass);
    const Song prepared = makePatternPlaybackSong(document, 0, "riff", "riff-clip");
    const Song song = buildPatternPlaybackSong(document, prepared, 0, "riff", "riff-clip");
    EXPECT_EQ(song.findTrack("keys")->phrases, prepared.findTrack("keys")->phrases);
    // The document's phrase runs for four bars and the clip for one, so a phrase list copied over
    // unchanged would be wrong.
    EXPECT_NE(song.findTrack("keys")->phrases, document.tracks[0].phrases);
    EXPECT_TRUE(song.findTrack("bass")->phrases.empty());
}

} // namespace
} // namespace velmora::desktop
