/*
 * Tests the lookups, lock rules, identities and tick arithmetic that pattern edits build on. Plain
 * find calls answer null for something absent, while require calls refuse with a message. Some
 * tests set up two obstacles at once, because the message shows which check runs first, and then
 * lift one to expose the next. Tick ranges are half-open, so the tables put values on a boundary
 * and just beside it.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "patterns/pattern_access.h"
#include "pattern_fixtures.h"

namespace velmora {
namespace {

using namespace velmora::testing;

TEST(PatternAccess, LookupsAndPlacementCount)
{
    Song song = songWithBars(8);
    addMidiTrack(song, "a");
    addMidiTrack(song, "b");
    addSourcePattern(song, "p", 3840);
    addSourcePattern(song, "p", 1920); // a later duplicate is never found
    addClip(song, 0, "c1", "p", 0, 3840);
    addClip(song, 1, "c2", "p", 0, 3840);

    ASSERT_NE(song.findPattern("p"), nullptr);
    EXPECT_EQ(song.findPattern("p")->lengthTicks, 3840);
    EXPECT_EQ(song.findPattern("q"), nullptr);
    EXPECT_EQ(refusal([&] { song.requirePattern("q"); }), "The MIDI pattern no longer exists.");
    // Placements are counted over the whole song: p sits once on track a and once on track b.
    EXPECT_EQ(song.patternPlacementCount("p"), 2u);
    EXPECT_EQ(song.patternPlacementCount("none"), 0u);
    // Comparing addresses shows that the lookup returns the song's own clip and not a copy. Both
    // halves of the reference must match: c2 exists, but on track b, so asking for it on a gives
    // null.
    EXPECT_EQ(song.findMidiClip({"b", "c2"}), &song.tracks[1].midiClips[0]);
    EXPECT_EQ(song.findMidiClip({"a", "c2"}), nullptr);
    ASSERT_NE(song.findTrack("b"), nullptr);
    EXPECT_EQ(song.findTrack("b")->id, "b");
    EXPECT_EQ(song.findTrack("z"), nullptr);
}

TEST(PatternAccess, RequireMidiClipRefusesInOrder)
{
    Song song = songWithBars(8);
    addMidiTrack(song, "midi");
    addMidiTrack(song, "audio").kind = 1;
    addMidiTrack(song, "owner").sharedKit = true;
    addSourcePattern(song, "p", 3840);
    addClip(song, 1, "on-audio", "p", 0, 3840);
    addClip(song, 2, "on-owner", "p", 0, 3840);

    struct Case {
        MidiClipRef ref;
        const char* expected;
    };
    // The rows follow the order of the checks: track, clip, kind of track, kit owner. The first
    // row has neither track nor clip and must report the track. The last two name clips that
    // exist, or the clip check would answer first.
    const Case cases[] = {
        {{"gone", "x"}, "This pattern's track no longer exists."},
        {{"midi", "x"}, "The MIDI clip no longer exists."},
        {{"audio", "on-audio"}, "Patterns require a MIDI instrument track."},
        {{"owner", "on-owner"},
         "Edit the separated drum parts; the kit owner retains the shared instrument and effects."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { song.requireMidiClip(c.ref); }), c.expected) << c.ref.clipId;
    // The plain lookup does not look at the track's kind.
    EXPECT_NE(song.findMidiClip({"audio", "on-audio"}), nullptr);

    // With three tracks, 3 is the first index past the end and -1 the nearest one below the start.
    for (const std::int32_t index : {-1, 3})
        EXPECT_EQ(refusal([&] { song.requirePatternTrack(index); }), "Select an existing MIDI track.");
}

TEST(PatternAccess, LockRulesInOrder)
{
    Song song = songWithBars(16);
    auto& track = addMidiTrack(song, "t");
    track.locked = true;
    addSourcePattern(song, "p", 3840);
    auto& clip = addClip(song, 0, "c", "p", 3840, 3840);
    clip.locked = true;
    // Clip and track are both locked, and the clip's lock is the one reported. It has to be lifted
    // before the track's message can appear.
    EXPECT_EQ(refusal([&] { requireMidiClipEditable(song, song.tracks[0], song.tracks[0].midiClips[0], false); }),
              "Unlock this MIDI clip before editing.");
    song.tracks[0].midiClips[0].locked = false;
    EXPECT_EQ(refusal([&] { requireMidiClipEditable(song, song.tracks[0], song.tracks[0].midiClips[0], false); }),
              "Unlock this MIDI track before editing its pattern.");
    song.tracks[0].locked = false;

    Note locked = makeNote(3840, 10, 60);
    // The regionId ties the note to the clip. Whether its lock counts depends on the last
    // argument: false lets the edit pass, true refuses it.
    locked.regionId = "c";
    locked.locked = true;
    song.tracks[0].notes.push_back(locked);
    EXPECT_NO_THROW(requireMidiClipEditable(song, song.tracks[0], song.tracks[0].midiClips[0], false));
    EXPECT_EQ(refusal([&] { requireMidiClipEditable(song, song.tracks[0], song.tracks[0].midiClips[0], true); }),
              "Unlock this clip's notes before editing the clip.");
}

TEST(PatternAccess, LockedSectionsByBarsOrByAnchor)
{
    Song song = songWithBars(16);
    addMidiTrack(song, "t");
    Section bars; // bars 2 and 3: ticks 7,680 to 15,360
    bars.id = "s1";
    bars.startBar = 2;
    bars.barCount = 2;
    bars.locked = true;
    Section anchored; // by its anchor only, whatever its bars say
    anchored.id = "s2";
    anchored.startBar = 0;
    anchored.barCount = 1;
    anchored.anchorStartTick = 20000;
    anchored.anchorLengthTicks = 1000;
    anchored.locked = true;
    // Covers all sixteen bars but is not locked, so it must not cause a refusal.
    Section open;
    open.id = "s3";
    open.startBar = 0;
    open.barCount = 16;
    song.sections = {bars, anchored, open};

    struct Case {
        std::int64_t a, b;
        bool refused;
    };
    // A range is refused when a < end and b > start. So 0 to 7680 merely touches the locked bars
    // and passes. Empty ranges follow the same rule: 10000 to 10000 is refused, being strictly
    // inside, but 7680 to 7680 passes because 7680 > 7680 is false. The last row passes although
    // it is bar 0 of the anchored section, whose anchor covers 20000 to 21000.
    const Case cases[] = {
        {0, 7680, false},     {15360, 20000, false}, {7679, 7681, true},  {15359, 15360, true}, {21000, 22000, false},
        {19999, 20001, true}, {10000, 10000, true},  {7680, 7680, false}, {0, 3840, false},
    };
    for (const auto& c : cases) {
        if (c.refused)
            EXPECT_EQ(refusal([&] { song.requirePatternUnlocked(song.tracks[0], c.a, c.b); }),
                      "The pattern edit intersects a locked section.")
                << c.a << ".." << c.b;
        else
            EXPECT_NO_THROW(song.requirePatternUnlocked(song.tracks[0], c.a, c.b)) << c.a << ".." << c.b;
    }
}

TEST(PatternAccess, PlacementsEditableChecksEveryLinkedPlacement)
{
    Song song = songWithBars(8);
    addMidiTrack(song, "a");
    addMidiTrack(song, "b").locked = true;
    addSourcePattern(song, "p", 3840);
    addSourcePattern(song, "q", 3840);
    addClip(song, 0, "c1", "p", 0, 3840);
    addClip(song, 1, "c2", "p", 0, 3840);
    addClip(song, 0, "c3", "q", 3840, 3840);
    // Placements of one pattern share its notes, so the lock on track b blocks p although track a
    // is free. The only placement of q is on a, and that lock does not touch it.
    EXPECT_EQ(refusal([&] { song.requirePatternPlacementsEditable("p"); }),
              "Unlock this MIDI track before editing its pattern.");
    EXPECT_NO_THROW(song.requirePatternPlacementsEditable("q"));
}

TEST(PatternAccess, PlacementOrigin)
{
    MidiPattern pattern;
    pattern.id = "p";
    pattern.lengthTicks = 3840;
    struct Case {
        std::int64_t offset;
        bool looping;
        std::int64_t origin;
    };
    // The origin is the song tick where the pattern's own tick 0 falls. Without looping it is
    // start minus offset: 7680 - 4800 = 2880. With looping the offset is first brought into 0 to
    // 3839: 4800 becomes 960 and gives 6720, -960 becomes 2880 and gives 4800, -3841 becomes 3839
    // and gives 3841. The % operator keeps a negative sign, so a bare remainder would put the
    // origin after the clip's start.
    const Case cases[] = {
        {960, false, 6720}, {960, true, 6720},   {4800, false, 2880}, {4800, true, 6720}, {-960, false, 8640},
        {-960, true, 4800}, {-3840, true, 7680}, {-3841, true, 3841}, {0, true, 7680},
    };
    for (const auto& c : cases) {
        MidiClip clip;
        clip.patternId = "p";
        clip.startTick = 7680;
        clip.sourceOffsetTicks = c.offset;
        clip.looping = c.looping;
        EXPECT_EQ(pattern.placementOrigin(clip), c.origin) << c.offset << (c.looping ? " looping" : "");
    }

    MidiClip clip;
    clip.patternId = "p";
    // The limits themselves are accepted. An offset may go as far below zero as above it, whereas
    // a start tick may not be negative.
    for (const std::int64_t offset : {-115200000LL, 115200000LL}) {
        clip.sourceOffsetTicks = offset;
        EXPECT_NO_THROW(pattern.placementOrigin(clip));
    }
    clip.sourceOffsetTicks = 0;
    clip.startTick = 115200000;
    EXPECT_NO_THROW(pattern.placementOrigin(clip));

    const char* window = "The pattern placement has an invalid source window.";
    const char* source = "The pattern placement has an invalid source.";
    clip.startTick = 115200001;
    EXPECT_EQ(refusal([&] { pattern.placementOrigin(clip); }), window);
    clip.startTick = -1;
    EXPECT_EQ(refusal([&] { pattern.placementOrigin(clip); }), window);
    clip.startTick = 0;
    clip.sourceOffsetTicks = -115200001;
    EXPECT_EQ(refusal([&] { pattern.placementOrigin(clip); }), window);
    clip.sourceOffsetTicks = 115200001;
    EXPECT_EQ(refusal([&] { pattern.placementOrigin(clip); }), window);
    // The offset is still out of range, yet the source message comes back, so the pattern's id and
    // length are checked before the window. A length of 0 could not serve as the divisor for a
    // looping offset.
    clip.patternId = "other";
    EXPECT_EQ(refusal([&] { pattern.placementOrigin(clip); }), source);
    clip.patternId = "p";
    pattern.lengthTicks = 0;
    EXPECT_EQ(refusal([&] { pattern.placementOrigin(clip); }), source);
}

TEST(PatternAccess, SourceFormSortsAndFillsIdentities)
{
    MidiPattern pattern;
    // Two notes share start 0 and pitch 62, and one of them has an id. Sorting goes by start, then
    // pitch, and leaves ties in the given order, so "keep" must stay ahead of the unnamed note.
    pattern.notes = {makeNote(960, 10, 64), makeNote(0, 10, 62, "keep"), makeNote(960, 10, 60), makeNote(0, 10, 62)};
    pattern.notes[0].regionId = "clip";
    pattern.controllers = {makeController(100, 1, 1, "same"), makeController(50, 1, 2)};
    pattern.notes[2].id = "same"; // notes and events are separate namespaces
    normalizePatternSource(pattern);

    ASSERT_EQ(pattern.notes.size(), 4u);
    EXPECT_EQ(pattern.notes[0].id, "keep"); // stable among equal start and pitch
    EXPECT_EQ(pattern.notes[1].startTick, 0);
    EXPECT_EQ(pattern.notes[2].pitch, 60);
    EXPECT_EQ(pattern.notes[3].pitch, 64);
    // This is the note that came in with regionId "clip". A pattern can be placed by several
    // clips, so its notes must not stay tied to one.
    EXPECT_TRUE(pattern.notes[3].regionId.empty());
    std::set<std::string> ids;
    for (const auto& note : pattern.notes) {
        EXPECT_FALSE(note.id.empty());
        ids.insert(note.id);
    }
    // Two ids were supplied and two generated; four distinct ones show that the new ids repeat
    // neither each other nor the old.
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(pattern.notes[1].id.rfind("note-", 0), 0u);
    EXPECT_EQ(pattern.controllers[0].tick, 50);
    EXPECT_EQ(pattern.controllers[0].id.rfind("cc-", 0), 0u);
    EXPECT_EQ(pattern.controllers[1].id, "same");
}

TEST(PatternAccess, SourceFormRefusesRepeatedIdentities)
{
    MidiPattern pattern;
    pattern.notes = {makeNote(960, 10, 64, "x"), makeNote(0, 10, 62, "x")};
    const MidiPattern before = pattern;
    EXPECT_EQ(refusal([&] { normalizePatternSource(pattern); }), "Pattern note IDs must be unique.");
    // The notes were given out of order, so equality also shows that a refusal leaves them
    // unsorted.
    EXPECT_EQ(pattern, before);

    pattern.notes[1].id = "y";
    pattern.controllers = {makeController(0, 1, 1, "e"), makeController(0, 1, 1, "e")};
    EXPECT_EQ(refusal([&] { normalizePatternSource(pattern); }), "Pattern controller IDs must be unique.");
}

TEST(PatternAccess, UniqueIdentityAppendsTheFirstFreeNumber)
{
    // Suffixes start at 2, and each result joins the set, which is why the same request gives
    // clip-3 and then clip-4. A number already in the base is not counted up: clip-2 is taken, so
    // it becomes clip-2-2.
    IdentitySet used{"clip", "clip-2"};
    EXPECT_EQ(uniqueIdentity("clip", used), "clip-3");
    EXPECT_EQ(uniqueIdentity("clip", used), "clip-4");
    EXPECT_EQ(uniqueIdentity("new", used), "new");
    EXPECT_EQ(uniqueIdentity("clip-2", used), "clip-2-2");
    EXPECT_TRUE(used.count("clip-3") && used.count("new"));
}

TEST(PatternAccess, TimedIdentitiesAreUniqueAcrossThreads)
{
    const std::string first = makeTimedIdentity("clip");
    ASSERT_EQ(first.rfind("clip-", 0), 0u);
    const auto lastHyphen = first.rfind('-');
    // The prefix "clip-" fills positions 0 to 4, so a last hyphen beyond 5 leaves at least one
    // character between the two hyphens. The digits after it are the counter.
    ASSERT_GT(lastHyphen, 5u);
    const auto counter = std::stoull(first.substr(lastHyphen + 1));
    EXPECT_GE(counter, 1u);
    const std::string second = makeTimedIdentity("clip");
    EXPECT_GT(std::stoull(second.substr(second.rfind('-') + 1)), counter);

    // The four lists exist before a thread starts and the outer vector is not resized, so the
    // captured references stay valid. Each thread writes to its own list and needs no lock; the
    // lists are read after the joins. No repeat among 4 * 2000 = 8000 ids means the threads never
    // drew the same one.
    std::vector<std::vector<std::string>> made(4);
    std::vector<std::thread> threads;
    for (auto& list : made)
        threads.emplace_back([&list] {
            for (int i = 0; i < 2000; ++i)
                list.push_back(makeTimedIdentity("note"));
        });
    for (auto& thread : threads)
        thread.join();
    std::set<std::string> all;
    for (const auto& list : made)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 8000u);
}

TEST(PatternAccess, MeterWindowRebasesTheSongMeter)
{
    Song song = songWithBars(16);
    MeterPoint threeFour;
    threeFour.tick = 7680;
    threeFour.numerator = 3;
    MeterPoint sixEight;
    sixEight.tick = 13440;
    sixEight.numerator = 6;
    sixEight.denominator = 8;
    // No point stands at tick 0, so the bars before 7680 are in the implied 4/4, which a window
    // has to state for itself.
    song.meters = {threeFour, sixEight};

    auto window = patternMeterWindow(song, 3840, 9600); // 3,840 to 13,440: the 6/8 is at its end
    // The meter in force at 3840 becomes a point at 0, and the 3/4 moves to 7680 - 3840 = 3840.
    // The 6/8 sits on the exclusive end and is left out.
    ASSERT_EQ(window.size(), 2u);
    EXPECT_EQ(window[0].tick, 0);
    EXPECT_EQ(window[0].numerator, 4);
    EXPECT_EQ(window[1].tick, 3840);
    EXPECT_EQ(window[1].numerator, 3);

    window = patternMeterWindow(song, 7680, 3840); // starts exactly on the 3/4
    // A change exactly on the window's start replaces the 4/4 before it; keeping both would put
    // two points at tick 0.
    ASSERT_EQ(window.size(), 1u);
    EXPECT_EQ(window[0].numerator, 3);
    EXPECT_EQ(window[0].tick, 0);

    window = patternMeterWindow(song, 0, 20000);
    ASSERT_EQ(window.size(), 3u);
    EXPECT_EQ(window[2].tick, 13440);
}

} // namespace
} // namespace velmora
