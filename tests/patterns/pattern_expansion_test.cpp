/*
 * Checks how expandPatterns turns each clip's window on its source pattern into the notes,
 * controller events and phrases of a track, including loops, cuts, pedal releases and size limits.
 * Many tests flatten the resulting track to one line of text and compare it whole, so the order of
 * items counts as much as their values. The last tests cover the commit step, where
 * applyPatternEdit expands an edited song before it replaces the current one. A refusal at either
 * stage must leave the song as it was.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "patterns/pattern_access.h"
#include "patterns/pattern_expansion.h"
#include "patterns/song_validation.h"
#include "pattern_fixtures.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// Writes notes, then controller events, then phrases, each in list order and with a trailing
// space. "N480+960:60@c" is a note at 480, 960 ticks long, pitch 60, from clip "c"; "C0:64=127@c"
// is controller 64 set to 127 at tick 0.
std::string describe(const Track& track)
{
    std::ostringstream out;
    for (const auto& note : track.notes)
        out << "N" << note.startTick << "+" << note.lengthTicks << ":" << note.pitch << "@" << note.regionId << " ";
    // The identity is printed only where there is one. In tests that name their source events,
    // this tells a copied event from a release that expansion added.
    for (const auto& event : track.controllers)
        out << "C" << event.tick << ":" << event.controller << "=" << event.value << "@" << event.regionId
            << (event.id.empty() ? "" : "#" + event.id) << " ";
    for (const auto& phrase : track.phrases)
        out << "P" << phrase.startTick << "+" << phrase.lengthTicks << ":" << phrase.name << "@" << phrase.id << " ";
    return out.str();
}

// The worked example: a sustained note in the last beat of a bar-long pattern, looped
// from its second half over two bars.
TEST(PatternExpansion, WorkedExampleChasesAndReleasesThePedalAtEverySeam)
{
    Song song = songWithBars(4);
    addMidiTrack(song, "t");
    auto& pattern = addSourcePattern(song, "p", 3840);
    pattern.notes.push_back(makeNote(2880, 960, 60, "n"));
    pattern.controllers.push_back(makeController(0, 64, 127, "sus"));
    // The window opens at source tick 1,920, so the first seam comes 3,840 - 1,920 = 1,920 ticks
    // into the clip, at 9,600, and the next one at 13,440. The note at 2,880 plays 960 ticks after
    // the start, at 8,640, and one cycle later at 12,480.
    addClip(song, 0, "c", "p", 7680, 7680, 1920, true);

    expandPatterns(song);
    // The pedal went down at source tick 0, before the window opens, so its value is repeated at
    // the clip start. At each seam the release must precede the new press: in the opposite order
    // the pedal would stay up for the next cycle.
    EXPECT_EQ(describe(song.tracks[0]),
              "N8640+960:60@c N12480+960:60@c "
              "C7680:64=127@c#sus C9600:64=0@c C9600:64=127@c#sus C13440:64=0@c C13440:64=127@c#sus "
              "C15360:64=0@c "
              "P7680+7680:p@c ");
    // Each copy keeps its source note's identity.
    EXPECT_EQ(song.tracks[0].notes[0].id, "n");
    EXPECT_EQ(song.tracks[0].notes[1].id, "n");
}

TEST(PatternExpansion, EventAtThePatternEndPlaysBeforeTheSeamRelease)
{
    Song song = songWithBars(4);
    addMidiTrack(song, "t");
    auto& pattern = addSourcePattern(song, "p", 3840);
    pattern.controllers.push_back(makeController(0, 64, 127, "down"));
    // An event at a tick equal to the pattern's length belongs to the cycle that is ending. At
    // 3,840 the order is therefore this event, the release, then the pedal press of the second
    // cycle.
    pattern.controllers.push_back(makeController(3840, 1, 50, "end"));
    addClip(song, 0, "c", "p", 0, 7680, 0, true);

    expandPatterns(song);
    EXPECT_EQ(describe(song.tracks[0]),
              "C0:64=127@c#down C3840:1=50@c#end C3840:64=0@c C3840:64=127@c#down C7680:1=50@c#end "
              "C7680:64=0@c P0+7680:p@c ");
}

TEST(PatternExpansion, NonLoopingWindowsAndPedals)
{
    // A release is added only where the clip ends before the pattern does. With offset -960 the
    // pattern starts at 4,800 and would run to 8,640, so the clip end at 7,680 lets go of the
    // pedal. With offset 960 the pattern is over at 6,720, inside the clip, and no release
    // follows.
    struct Case {
        const char* what;
        std::int64_t start, length, offset;
        const char* expected;
    };
    // Pattern of one bar: a note at 480 of 960 ticks and the sustain pedal down at 0.
    const Case cases[] = {
        {"whole pattern: no release at its natural end", 0, 3840, 0, "N480+960:60@c C0:64=127@c P0+3840:p@c "},
        {"window past the pattern end plays only to the end", 0, 7680, 0, "N480+960:60@c C0:64=127@c P0+7680:p@c "},
        {"shorter clip cuts the note and lets go of the pedal", 0, 960, 0,
         "N480+480:60@c C0:64=127@c C960:64=0@c P0+960:p@c "},
        {"negative offset starts with silence", 3840, 3840, -960,
         "N5280+960:60@c C4800:64=127@c C7680:64=0@c P3840+3840:p@c "},
        {"offset inside the note cuts its start, pedal chased", 3840, 3840, 960,
         "N3840+480:60@c C3840:64=127@c P3840+3840:p@c "},
    };
    // Each case gets a fresh song, so no performance from an earlier row can leak into the next.
    // The case's label is printed when the comparison fails.
    for (const auto& c : cases) {
        Song song = songWithBars(4);
        addMidiTrack(song, "t");
        auto& pattern = addSourcePattern(song, "p", 3840);
        pattern.notes.push_back(makeNote(480, 960, 60));
        pattern.controllers.push_back(makeController(0, 64, 127));
        addClip(song, 0, "c", "p", c.start, c.length, c.offset, false);
        expandPatterns(song);
        EXPECT_EQ(describe(song.tracks[0]), c.expected) << c.what;
    }
}

TEST(PatternExpansion, LoopSeamsUseFloorDivisionForNegativeOffsets)
{
    // A clip's first cycle is its offset divided by the pattern length, rounded down. Offset -960
    // gives cycle -1 from source tick 2,880, so the note at 3,000 plays 120 ticks into the clip,
    // at 7,800; the next copy would start at 11,640, past the clip end at 11,520. With offset -660
    // the first copy has 320 ticks left, and the second starts at 11,340 and keeps 180.
    struct Case {
        const char* what;
        std::int64_t start, length, offset;
        const char* expected;
    };
    // Pattern of one bar with a short note at 3,000.
    const Case cases[] = {
        {"offset -960: the end of cycle -1 plays first", 7680, 3840, -960, "N7800+500:60@c P7680+3840:p@c "},
        {"offset -3840: exactly one whole cycle earlier", 7680, 3840, -3840, "N10680+500:60@c P7680+3840:p@c "},
        {"offset -3841: cycle -2 plays its last tick, silent here", 7680, 3840, -3841,
         "N10681+500:60@c P7680+3840:p@c "},
        {"offset -660: the note straddles both clip edges and is cut at each", 7680, 3840, -660,
         "N7680+320:60@c N11340+180:60@c P7680+3840:p@c "},
        {"offset 4800 reads cycle 1 from 960", 0, 7680, 4800, "N2040+500:60@c N5880+500:60@c P0+7680:p@c "},
        {"whole multiples give whole cycles", 0, 11520, 7680,
         "N3000+500:60@c N6840+500:60@c N10680+500:60@c P0+11520:p@c "},
    };
    for (const auto& c : cases) {
        Song song = songWithBars(4);
        addMidiTrack(song, "t");
        addSourcePattern(song, "p", 3840).notes.push_back(makeNote(3000, 500, 60));
        addClip(song, 0, "c", "p", c.start, c.length, c.offset, true);
        expandPatterns(song);
        EXPECT_EQ(describe(song.tracks[0]), c.expected) << c.what;
    }
}

TEST(PatternExpansion, FloorDivisionAndModuloTable)
{
    struct Case {
        std::int64_t value, divisor, quotient, remainder;
    };
    // The built-in division rounds toward zero: -1 / 3,840 gives 0 with remainder -1. A loop
    // position needs quotient -1 and remainder 3,839, so that the remainder stays between 0 and
    // the divisor. The exact multiples check that nothing is rounded down one step too far.
    const Case cases[] = {
        {0, 3840, 0, 0},
        {3839, 3840, 0, 3839},
        {3840, 3840, 1, 0},
        {-1, 3840, -1, 3839},
        {-3840, 3840, -1, 0},
        {-3841, 3840, -2, 3839},
        {-960, 3840, -1, 2880},
        {4800, 3840, 1, 960},
        {-115200000, 7, -16457143, 1},
        {115200000, 115200000, 1, 0},
        {-115200000, 115200000, -1, 0},
        {-7, 1, -7, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(floorDiv(c.value, c.divisor), c.quotient) << c.value << " / " << c.divisor;
        EXPECT_EQ(floorMod(c.value, c.divisor), c.remainder) << c.value << " mod " << c.divisor;
        // Ties the two functions together: quotient times divisor plus remainder must give back
        // the value, as in -2 * 3,840 + 3,839 = -3,841.
        EXPECT_EQ(floorDiv(c.value, c.divisor) * c.divisor + floorMod(c.value, c.divisor), c.value);
    }
}

TEST(PatternExpansion, MutedClipKeepsItsPhraseOnly)
{
    Song song = songWithBars(4);
    addMidiTrack(song, "t");
    auto& pattern = addSourcePattern(song, "p", 3840);
    pattern.notes.push_back(makeNote(0, 960, 60));
    pattern.controllers.push_back(makeController(0, 64, 127));
    // Muting drops the notes and controller events, while the phrase still marks where the clip
    // sits.
    addClip(song, 0, "c", "p", 0, 3840).muted = true;
    expandPatterns(song);
    EXPECT_EQ(describe(song.tracks[0]), "P0+3840:p@c ");
}

TEST(PatternExpansion, TranspositionMovesNotesOnly)
{
    Song song = songWithBars(4);
    addMidiTrack(song, "t");
    auto& pattern = addSourcePattern(song, "p", 3840);
    pattern.notes.push_back(makeNote(0, 960, 60));
    pattern.controllers.push_back(makeController(0, 7, 100));
    // Pitch 60 becomes 72. The controller value of 100 must not move, as transposition applies to
    // pitches alone.
    addClip(song, 0, "c", "p", 0, 3840).transpose = 12;
    expandPatterns(song);
    EXPECT_EQ(describe(song.tracks[0]), "N0+960:72@c C0:7=100@c P0+3840:p@c ");
}

TEST(PatternExpansion, PhrasesFollowPositionThenTrackOrderAndTheClipListKeepsItsOrder)
{
    Song song = songWithBars(4);
    addMidiTrack(song, "t");
    addSourcePattern(song, "p", 3840);
    addSourcePattern(song, "q", 3840);
    // Listed first but placed second. The phrases are sorted by start, and the two that share tick
    // 0 keep the order of the clip list; the clip list itself isn't sorted.
    addClip(song, 0, "late", "p", 3840, 3840);
    addClip(song, 0, "first", "q", 0, 3840);
    addClip(song, 0, "second", "p", 0, 3840);
    expandPatterns(song);
    EXPECT_EQ(describe(song.tracks[0]), "P0+3840:q@first P0+3840:p@second P3840+3840:p@late ");
    EXPECT_EQ(song.tracks[0].midiClips[0].id, "late");
}

TEST(PatternExpansion, NotesTieByStartThenPitchInAppendOrder)
{
    Song song = songWithBars(4);
    addMidiTrack(song, "t");
    auto& pattern = addSourcePattern(song, "p", 3840);
    pattern.notes.push_back(makeNote(0, 960, 64, "a"));
    pattern.notes.push_back(makeNote(0, 960, 60, "b"));
    // "c2" is added before "c1", so sorting ties by clip name would fail here. Notes go by start,
    // then pitch, which puts 60 ahead of 64 although the source lists 64 first; equal notes then
    // follow the clip list.
    addClip(song, 0, "c2", "p", 0, 3840);
    addClip(song, 0, "c1", "p", 0, 3840);
    expandPatterns(song);
    EXPECT_EQ(describe(song.tracks[0]),
              "N0+960:60@c2 N0+960:60@c1 N0+960:64@c2 N0+960:64@c1 P0+3840:p@c2 P0+3840:p@c1 ");
}

TEST(PatternExpansion, TracksWithoutClipsKeepTheirContent)
{
    Song song = songWithBars(4);
    auto& legacy = addMidiTrack(song, "legacy");
    // A track without clips has no source to be rebuilt from, so clearing it would lose these
    // notes for good.
    legacy.notes.push_back(makeNote(100, 10, 50));
    legacy.phrases.push_back({0, 3840, "Verse", "v"});
    const Track before = song.tracks[0];
    expandPatterns(song);
    EXPECT_EQ(song.tracks[0], before);
}

// 99 source items allow 10,000 cycles of a one-tick pattern, and not one more.
TEST(PatternExpansion, ExpansionWorkLimitRefusesOneCyclePastItsBound)
{
    // The bound fits a cost of the source items plus one for each cycle: (99 + 1) * 10,000 is
    // exactly one million, and one more cycle makes 1,000,100. The 990,099 notes of the refused
    // case would by themselves still be below a million.
    for (const std::int64_t cycles : {10000, 10001}) {
        Song song = songWithBars(4);
        addMidiTrack(song, "t");
        auto& pattern = addSourcePattern(song, "p", 1);
        for (std::int32_t pitch = 0; pitch < 99; ++pitch)
            pattern.notes.push_back(makeNote(0, 1, pitch));
        addClip(song, 0, "c", "p", 0, cycles, 0, true);
        if (cycles == 10000) {
            expandPatterns(song);
            EXPECT_EQ(song.tracks[0].notes.size(), 990000u);
        } else {
            const Song before = song;
            EXPECT_EQ(refusal([&] { expandPatterns(song); }),
                      "Pattern looping exceeds the one-million expansion-work limit.");
            // The refusal must come before the song is touched, or a track would be left partly
            // expanded.
            EXPECT_EQ(song, before);
        }
    }
}

// 1,000 cycles of 999 controller events and one phrase give 999,001 items; a legacy track
// fills the song to exactly one million, or one item past it.
TEST(PatternExpansion, PerformanceItemLimitCountsTheWholeSong)
{
    for (const std::int32_t legacyNotes : {999, 1000}) {
        Song song = songWithBars(4);
        addMidiTrack(song, "t");
        // This reference is taken after both tracks exist, because adding a track can move the
        // ones already stored.
        auto& legacy = addMidiTrack(song, "legacy");
        for (std::int32_t i = 0; i < legacyNotes; ++i)
            legacy.notes.push_back(makeNote(i, 1, 60));
        auto& pattern = addSourcePattern(song, "p", 1);
        for (std::int32_t i = 0; i < 999; ++i)
            pattern.controllers.push_back(makeController(0, 1, i % 128));
        // A thousand cycles of 999 events also stay just within the expansion-work limit, so the
        // refusal below comes from the item limit alone.
        addClip(song, 0, "c", "p", 0, 1000, 0, true);
        if (legacyNotes == 999) {
            expandPatterns(song);
            EXPECT_EQ(song.tracks[0].controllers.size(), 999000u);
        } else {
            EXPECT_EQ(refusal([&] { expandPatterns(song); }),
                      "Pattern expansion exceeds the one-million performance-item limit.");
            // The track still has no events, so the count is checked before results are stored.
            EXPECT_TRUE(song.tracks[0].controllers.empty());
        }
    }
}

TEST(PatternExpansion, ValidationRefusalLeavesTheSongUnchanged)
{
    Song song = songWithBars(4);
    addMidiTrack(song, "t");
    addSourcePattern(song, "p", 3840).notes.push_back(makeNote(0, 960, 60));
    // The song does hold a pattern "p", but the clip names another one. One bad reference refuses
    // the whole expansion.
    addClip(song, 0, "c", "missing", 0, 3840);
    const Song before = song;
    EXPECT_EQ(refusal([&] { expandPatterns(song); }), "A MIDI clip references a missing pattern.");
    EXPECT_EQ(song, before);
}

TEST(PatternEditCommit, CountsBlockingMessagesThatTheSongAlreadyHad)
{
    using pattern_detail::firstNewBlockingIssue;
    const std::vector<SongIssue> before{{"M", true}, {"advice", false}};
    // Problems the song already had don't block an edit, so an unchanged set of issues yields no
    // new one.
    EXPECT_EQ(firstNewBlockingIssue(before, {{"M", true}, {"advice", false}}), nullptr);
    const std::vector<SongIssue> twice{{"M", true}, {"M", true}};
    // Messages are counted, not just looked up: "M" was there once and now appears twice, so the
    // second occurrence is the new one.
    const SongIssue* issue = firstNewBlockingIssue(before, twice);
    ASSERT_NE(issue, nullptr);
    // Compares addresses, since the result points into the list passed in. That list has to
    // outlive the pointer.
    EXPECT_EQ(issue, &twice[1]);
    EXPECT_EQ(firstNewBlockingIssue({}, {{"advice", false}}), nullptr);
    // "M" is covered by the earlier list although its position changed; only "N" is new.
    const std::vector<SongIssue> other{{"N", true}, {"M", true}};
    EXPECT_EQ(firstNewBlockingIssue(before, other), &other[0]);
}

TEST(PatternEditCommit, ExpandsTheCopyAndMovesItIn)
{
    Song song = songWithBars(4);
    addMidiTrack(song, "t");
    addSourcePattern(song, "p", 3840).notes.push_back(makeNote(0, 960, 60));
    Song edited = song;
    // The clip is added without expanding, so the note expected on the track below can only come
    // from applyPatternEdit.
    addClip(edited, 0, "c", "p", 0, 3840);
    applyPatternEdit(song, edited);
    ASSERT_EQ(song.tracks[0].notes.size(), 1u);
    EXPECT_EQ(song.tracks[0].notes[0].regionId, "c");

    Song broken = song;
    broken.tracks[0].midiClips[0].patternId = "gone";
    const Song kept = song;
    // Expansion of the edited song fails before anything replaces the current one, which therefore
    // keeps its note and its valid clip.
    EXPECT_EQ(refusal([&] { applyPatternEdit(song, broken); }), "A MIDI clip references a missing pattern.");
    EXPECT_EQ(song, kept);
}

} // namespace
} // namespace velmora
