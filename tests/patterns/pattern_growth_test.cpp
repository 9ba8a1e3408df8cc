/*
 * Checks the texts that describe a length in bars, beats and ticks, the cutting of a song's meter
 * to a range, and the edit that lengthens a pattern when a note runs past its end.
 * setPatternNotesAndGrow changes the song and returns what grew; patternGrowthSentence then turns
 * that result and the changed song into the message for the user. The growth tests check both
 * halves from one table, and the last test covers refusals, which must leave the song as it was.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "patterns/length_texts.h"
#include "patterns/pattern_growth.h"

namespace velmora {
namespace {

TEST(LengthTexts, DescribeLengthCountsBarsThenBeatsAndTicksOfTheLastBar)
{
    // A list without meters reads as 4/4, with 3,840 ticks to the bar and 960 to the beat.
    const std::vector<MeterPoint> fourFour;
    const std::vector<MeterPoint> sixEight{MeterPoint{0, 6, 8, {}}};
    const std::vector<MeterPoint> changing{MeterPoint{0, 4, 4, {}}, MeterPoint{3840, 6, 8, {}}};
    struct Case {
        const std::vector<MeterPoint>* meters;
        std::int64_t length;
        const char* text;
    };
    // Whole bars are taken off first: 9,700 is two bars (7,680) and 2,020 more, which is two beats
    // and 100 ticks. In 6/8 a bar is 2,880 ticks and a beat 480, so 3,360 is one bar and one beat.
    // Parts that are zero are left out, and a negative length reads as no bars.
    const Case cases[] = {
        {&fourFour, 0, "0 bars"},
        {&fourFour, 1, "0 bars 1 ticks"},
        {&fourFour, 960, "0 bars 1 beat"},
        {&fourFour, 3840, "1 bar"},
        {&fourFour, 4800, "1 bar 1 beat"},
        {&fourFour, 7680, "2 bars"},
        {&fourFour, 8000, "2 bars 320 ticks"},
        {&fourFour, 9700, "2 bars 2 beats 100 ticks"},
        {&fourFour, -5, "0 bars"},
        {&sixEight, 3360, "1 bar 1 beat"},
        // The remainder counts in the beats of the bar where the length ends: eighths.
        {&changing, 3840 + 2880 + 500, "2 bars 1 beat 20 ticks"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describeLength(*c.meters, c.length), c.text) << c.length;
}

TEST(LengthTexts, MeterSegmentsCutTheSongsMeterToARangeAndRebaseIt)
{
    Song song;
    // The song changes to 3/4 at 3,840 for two bars of 2,880 ticks, and back to 4/4 at 9,600.
    song.meters = {MeterPoint{0, 4, 4, {}}, MeterPoint{3840, 3, 4, {}}, MeterPoint{3840 + 2 * 2880, 4, 4, {}}};
    struct Case {
        const char* name;
        std::int64_t start, length;
        std::vector<std::pair<std::int64_t, int>> points; // tick, numerator
    };
    // The first point is placed at 0 and carries the meter in force at the range start, even if
    // that meter began earlier. In the first case the range runs from 5,280 to 11,040, so the
    // change at 9,600 lands at 9,600 - 5,280 = 4,320. The end is exclusive, and an empty range
    // still gets its one point.
    const Case cases[] = {
        {"middle of 3/4 across the change to 4/4", 3840 + 1440, 5760, {{0, 3}, {2880 + 1440, 4}}},
        {"a change exactly at the range end is left out", 0, 3840, {{0, 4}}},
        {"a change exactly at the start is the first point", 3840, 100, {{0, 3}}},
        {"a zero-length range", 3840 + 100, 0, {{0, 3}}},
    };
    for (const Case& c : cases) {
        const auto points = meterSegmentsIn(song, c.start, c.length);
        ASSERT_EQ(points.size(), c.points.size()) << c.name;
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].tick, c.points[i].first) << c.name;
            EXPECT_EQ(points[i].numerator, c.points[i].second) << c.name;
        }
    }
}

Note riffNote(std::int64_t start, std::int64_t length, const std::string& id = "")
{
    Note n;
    n.startTick = start;
    n.lengthTicks = length;
    n.id = id;
    return n;
}

// Each clip plays "pattern-a", so a second one made here is linked to the first. A test that needs
// an unrelated clip has to replace the pattern id.
MidiClip riffClip(const std::string& id, std::int64_t start, std::int64_t length, std::int64_t offset = 0,
                  bool looping = false)
{
    MidiClip c;
    c.id = id;
    c.patternId = "pattern-a";
    c.startTick = start;
    c.lengthTicks = length;
    c.sourceOffsetTicks = offset;
    c.looping = looping;
    return c;
}

// One 3840-tick pattern "Riff" played by clip "one" on track "lead" at bar 1, in a
// 4-bar song.
Song riffSong()
{
    Song song;
    song.arrangementBars = 4;
    song.tempos.push_back(TempoPoint{});
    MidiPattern pattern;
    pattern.id = "pattern-a";
    pattern.name = "Riff";
    pattern.lengthTicks = 3840;
    pattern.notes = {riffNote(0, 480, "note-first")};
    song.patterns.push_back(pattern);
    // The second track stays empty, leaving room for cases to put a linked clip there.
    for (const char* id : {"lead", "bass"}) {
        Track track;
        track.id = id;
        track.name = id;
        song.tracks.push_back(track);
    }
    song.tracks[0].midiClips.push_back(riffClip("one", 0, 3840));
    return song;
}

TEST(PatternGrowth, ANotePastTheEndGrowsThePatternToTheNextBarAndWidensItsClips)
{
    struct Case {
        const char* name;
        // Changes the standard song before the edit. It is left empty where that song will do.
        std::function<void(Song&)> setUp;
        Note written;
        // Passed on as whether the transport is looping, which decides if the song's loop range
        // may grow.
        bool loopOn;
        std::int64_t newLength;
        std::vector<std::pair<std::string, std::int64_t>> clipLengths; // clip id, length after
        const char* sentence;
    };
    // The usual note runs from 3,600 to 4,200, past the pattern's end at 3,840, so the length is
    // rounded up to the next bar, 7,680. The note that ends at exactly 3,840 needs no growth and
    // gives an empty sentence. Only a clip that played up to the old end is widened; one showing
    // the first half keeps its length.
    const Case cases[] = {
        {"one clip that ends with the pattern",
         {},
         riffNote(3600, 600),
         false,
         7680,
         {{"one", 7680}},
         "Riff is now 2 bars long, so the new notes play. Its clip grew to fit."},
        {"the pattern's own 3/4 meter",
         [](Song& s) {
             // Bars are now 2,880 ticks long, so the note ending at 4,200 needs two of them,
             // 5,760, and not 7,680.
             s.patterns[0].meters = {MeterPoint{0, 3, 4, {}}};
         },
         riffNote(3600, 600),
         false,
         5760,
         {{"one", 5760}},
         "Riff is now 2 bars long, so the new notes play. Its clip grew to fit."},
        {"a note that ends exactly at the end", {}, riffNote(3600, 240), false, 3840, {{"one", 3840}}, ""},
        {"a clip that shows only the first half",
         [](Song& s) { s.tracks[0].midiClips[0].lengthTicks = 1920; },
         riffNote(3600, 600),
         false,
         7680,
         {{"one", 1920}},
         "Riff is now 2 bars long, but no clip plays the new bars yet. Drag the clip's right edge in the timeline to "
         "hear them."},
        {"a looping clip repeats the longer pattern by itself",
         [](Song& s) { s.tracks[0].midiClips[0] = riffClip("one", 0, 7680, 0, true); },
         riffNote(3600, 600),
         false,
         7680,
         {{"one", 7680}},
         "Riff is now 2 bars long, so the new notes play. Looping clips now repeat every 2 bars."},
        {"two linked clips on two tracks",
         [](Song& s) { s.tracks[1].midiClips.push_back(riffClip("two", 3840, 3840)); },
         riffNote(3600, 600),
         false,
         7680,
         {{"one", 7680}, {"two", 7680}},
         "Riff is now 2 bars long, so the new notes play. 2 linked clips grew to fit."},
        {"the second clip has a neighbour in the way",
         [](Song& s) {
             // Clip "two" covers 3,840 to 7,680, where "next" begins. Growing by a bar would make
             // the two overlap, so "two" keeps its length while "one" on the other track still
             // grows.
             s.tracks[1].midiClips.push_back(riffClip("two", 3840, 3840));
             MidiClip next = riffClip("next", 7680, 3840);
             next.patternId = "pattern-b";
             // The neighbour needs a pattern of its own. If it played "pattern-a" it would be
             // another linked clip, subject to growing itself.
             s.patterns.push_back(s.patterns[0]);
             s.patterns.back().id = "pattern-b";
             s.tracks[1].midiClips.push_back(next);
         },
         riffNote(3600, 600),
         false,
         7680,
         {{"one", 7680}, {"two", 3840}},
         "Riff is now 2 bars long, so the new notes play. Its clip grew to fit. One clip kept its length because the "
         "next clip or a lock is in the way; drag its right edge to hear the new bars."},
        {"a widened clip grows the song and its loop",
         [](Song& s) {
             // The one-bar song and its loop both end with the clip, so widening the clip to 7,680
             // has to push out the arrangement and, with looping on, the loop end.
             s.arrangementBars = 1;
             s.loopRange = TimelineLoopRange{0, 3840};
         },
         riffNote(3600, 600),
         true,
         7680,
         {{"one", 7680}},
         "Riff is now 2 bars long, so the new notes play. Its clip grew to fit. The loop grew with it."},
    };
    for (const Case& c : cases) {
        Song song = riffSong();
        // Calling an empty std::function throws, so cases without a setup are skipped here.
        if (c.setUp)
            c.setUp(song);
        auto notes = song.patterns[0].notes;
        // The whole list is passed, old notes included, because the edit replaces the pattern's
        // notes instead of adding to them.
        notes.push_back(c.written);
        const PatternGrowth growth = setPatternNotesAndGrow(song, "pattern-a", 0, notes, {}, c.loopOn);
        EXPECT_EQ(song.findPattern("pattern-a")->lengthTicks, c.newLength) << c.name;
        const auto& stored = song.findPattern("pattern-a")->notes;
        ASSERT_EQ(stored.size(), notes.size()) << c.name;
        // The written note starts after the existing one at 0, so it is last in the stored list.
        // It must keep its full 600 ticks rather than be cut at the old pattern end.
        EXPECT_EQ(stored.back().startTick, c.written.startTick) << c.name;
        EXPECT_EQ(stored.back().lengthTicks, c.written.lengthTicks) << c.name;
        for (const auto& [id, length] : c.clipLengths) {
            const MidiClip* found = nullptr;
            // Linked clips may be on another track, so every track is searched.
            for (const Track& t : song.tracks)
                for (const MidiClip& m : t.midiClips)
                    if (m.id == id)
                        found = &m;
            ASSERT_NE(found, nullptr) << c.name;
            EXPECT_EQ(found->lengthTicks, length) << c.name << " " << id;
        }
        // The first clip listed in each case starts at tick 0, so its length is also its end, and
        // the song must reach at least that far.
        EXPECT_GE(song.lengthTicks(), c.clipLengths.front().second) << c.name;
        EXPECT_EQ(patternGrowthSentence(song, "pattern-a", growth), c.sentence) << c.name;
    }
}

TEST(PatternGrowth, TheLoopFollowsTheClipOnlyWhileTheTransportLoops)
{
    Song song = riffSong();
    song.loopRange = TimelineLoopRange{0, 3840};
    // The note makes the pattern grow as in the table above, but the last argument says the
    // transport isn't looping, so the loop range still ends at 3,840.
    const PatternGrowth growth = setPatternNotesAndGrow(song, "pattern-a", 0, {riffNote(3600, 600)}, {}, false);
    EXPECT_FALSE(growth.loopGrew);
    EXPECT_EQ(song.loopRange->end, 3840);
}

TEST(PatternGrowth, ABadNoteOrAStaleRevisionRefusesTheWholeChange)
{
    struct Case {
        const char* name;
        std::vector<Note> notes;
        std::uint64_t revision;
        const char* message;
    };
    const char* outside = "A note would end after the last bar Velmora can arrange.";
    // The first case pairs a valid note with a bad one, and neither may be stored. The third note
    // starts 100 ticks before the limit and is 200 long, so it ends 100 past it. The last case
    // holds a good note, but asks for revision 3 of a pattern that is at 0.
    const Case cases[] = {
        {"start before 0", {riffNote(0, 480), riffNote(-1, 480)}, 0, outside},
        {"length 0", {riffNote(0, 0)}, 0, outside},
        {"past the last tick", {riffNote(115'200'000 - 100, 200)}, 0, outside},
        {"another revision",
         {riffNote(0, 240)},
         3,
         "The MIDI pattern changed while this edit was being prepared. Try again."},
    };
    for (const Case& c : cases) {
        Song song = riffSong();
        // Comparing whole songs also catches a change to the pattern length, clips or arrangement
        // made before the refusal.
        const Song before = song;
        try {
            setPatternNotesAndGrow(song, "pattern-a", c.revision, c.notes, {}, false);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::runtime_error& refusal) {
            EXPECT_STREQ(refusal.what(), c.message) << c.name;
        }
        EXPECT_EQ(song, before) << c.name;
    }
    Song song = riffSong();
    // The inner handler checks the message and throws the exception on, so that the outer macro
    // can confirm that one was thrown at all.
    EXPECT_THROW(
        {
            try {
                setPatternNotesAndGrow(song, "gone", 0, {}, {}, false);
            } catch (const std::runtime_error& refusal) {
                EXPECT_STREQ(refusal.what(), "The pattern is no longer in the project.");
                throw;
            }
        },
        std::runtime_error);
}

} // namespace
} // namespace velmora
