/*
 * Checks how loose notes and controllers on a track are grouped into MIDI regions, how such tracks
 * are converted into patterns with clips, and what a new blank song contains. The region tests
 * read groups without converting anything; the migration tests then convert a song and look at the
 * patterns, the clips and the expanded performance together. Refusals are compared by their exact
 * message. Each test builds its own song, with 3,840 ticks to a bar.
 */
#include <gtest/gtest.h>

#include "model/midi_regions.h"
#include "model/note_chance_seed.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_expansion.h"
#include "pattern_fixtures.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// The phrases overlap between 3,840 and 7,680, and the note at 5,000 goes to the one that starts
// later, "b". A note outside both phrases falls into a four-bar block: 20,000 is in bar 5, so its
// block runs from 15,360 to 30,720. Regions come back ordered by start, and noteIndices point into
// track.notes.
TEST(MidiRegions, LegacyPhrasesOwnersAndBlocks)
{
    Song song = songWithBars(16);
    auto& track = addMidiTrack(song, "t");
    track.phrases = {{0, 7680, "A", "a"}, {3840, 7680, "B", "b"}};
    track.notes = {makeNote(5000, 10, 60), makeNote(8000, 10, 60), makeNote(1000, 10, 60), makeNote(20000, 10, 60),
                   makeNote(100, 10, 60)};
    // An explicit region identity beats position: tick 100 lies inside phrase "a", yet the note
    // forms a region of its own.
    track.notes[4].regionId = "elsewhere";
    const auto regions = trackMidiRegions(song, 0);
    ASSERT_EQ(regions.size(), 4u);
    EXPECT_EQ(regions[0].id, "a");
    EXPECT_EQ(regions[0].noteIndices, (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(regions[1].id, "elsewhere"); // starts and ends at its note, then widened to it
    EXPECT_EQ(regions[1].start, 100);
    EXPECT_EQ(regions[1].length, 10);
    EXPECT_EQ(regions[1].name, "MIDI region");
    EXPECT_EQ(regions[2].id, "b");
    EXPECT_EQ(regions[2].noteIndices, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(regions[3].id, "region-1"); // bar 5: the block of bars 4 to 7
    EXPECT_EQ(regions[3].start, 15360);
    EXPECT_EQ(regions[3].length, 15360);
}

// All three phrases start at 0, so identity decides the order. It is compared as text, not as a
// number, which puts "region-10" before "region-2".
TEST(MidiRegions, PedalReleaseFollowsItsPressAndRegionsSortByIdentity)
{
    Song song = songWithBars(16);
    auto& track = addMidiTrack(song, "t");
    track.phrases = {{0, 3840, "", ""}, {0, 1920, "x", "region-10"}, {0, 960, "y", "region-2"}};
    // The release is stored before its press, so pairing must go by tick and not by list position.
    // At 9,000 it lies beyond every phrase and would otherwise fall outside the region that holds
    // its press.
    track.controllers = {makeController(9000, 64, 0), makeController(100, 64, 127)};
    const auto regions = trackMidiRegions(song, 0);
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0].id, "region-1");
    EXPECT_EQ(regions[1].id, "region-10");
    EXPECT_EQ(regions[2].id, "region-2");
    // The press at 100 belongs to the phrase that started last there (region-2), and so
    // does its release at 9,000, which widens that region.
    EXPECT_EQ(regions[2].controllerIndices, (std::vector<std::uint64_t>{1, 0}));
    EXPECT_EQ(regions[2].start + regions[2].length, 9000);
}

// On a track with clips, regions come from the clips alone, and a clip without notes still gives
// one. Equal starts are again ordered by identity, so "clip-a" comes first although it was added
// second. Its name is the placement name when there is one, otherwise the pattern's.
TEST(MidiRegions, ClipTracksGiveOneRegionPerClip)
{
    Song song = songWithBars(8);
    addMidiTrack(song, "t");
    addSourcePattern(song, "p", 3840).name = "Groove";
    addClip(song, 0, "clip-b", "p", 0, 3840);
    addClip(song, 0, "clip-a", "p", 0, 3840).placementName = "Named";
    song.tracks[0].notes = {makeNote(0, 10, 60)};
    song.tracks[0].notes[0].regionId = "clip-b";
    song.tracks[0].notes.push_back(makeNote(5, 10, 60)); // belongs to no clip: skipped
    const auto regions = trackMidiRegions(song, 0);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].id, "clip-a");
    EXPECT_EQ(regions[0].name, "Named");
    EXPECT_TRUE(regions[0].noteIndices.empty());
    EXPECT_EQ(regions[1].name, "Groove");
    EXPECT_EQ(regions[1].noteIndices, (std::vector<std::uint64_t>{0}));

    // midiClips keeps the order of insertion, so index 1 is the former "clip-a", unlike in the
    // sorted regions above.
    song.tracks[0].midiClips[1].id = "clip-b";
    EXPECT_EQ(refusal([&] { trackMidiRegions(song, 0); }), "This track contains duplicate MIDI clip IDs.");
    // The identities are still duplicates here, so this also pins that the missing pattern is
    // reported first.
    song.tracks[0].midiClips[1].patternId = "gone";
    EXPECT_EQ(refusal([&] { trackMidiRegions(song, 0); }), "This MIDI clip references a missing pattern.");
}

// Generated numbers go to the phrase first and then to the block, and none may repeat an identity
// that a note already names. The note at bar 9 keeps its own region instead of joining a block for
// bars 8 to 11.
TEST(MidiRegions, GeneratedIdentitiesSkipThoseInUse)
{
    Song song = songWithBars(16);
    auto& track = addMidiTrack(song, "t");
    track.phrases = {{0, 3840, "", ""}};
    track.notes = {makeNote(5 * 3840, 10, 60), makeNote(9 * 3840, 10, 60, "x")};
    track.notes[1].regionId = "region-3";
    const auto regions = trackMidiRegions(song, 0);
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0].id, "region-1"); // the phrase without identity
    EXPECT_EQ(regions[1].id, "region-2"); // the block of bars 4 to 7
    EXPECT_EQ(regions[1].start, 4 * 3840);
    EXPECT_EQ(regions[2].id, "region-3"); // named by its note, one tick long, widened to it
    EXPECT_EQ(regions[2].start, 9 * 3840);
    EXPECT_EQ(regions[2].length, 10);
}

// Eight bars end at tick 30,720. The cases go just beyond it: 30,000 + 721 = 30,721 for the note
// and 30,721 for the controller, while the phrase reaches 31,000.
TEST(MidiRegions, Refusals)
{
    struct Case {
        const char* what;
        std::function<void(Track&)> change;
        const char* expected;
    };
    const Case cases[] = {
        {"phrase ids",
         [](Track& t) {
             t.phrases = {{0, 10, "", "p"}, {0, 10, "", "p"}};
         },
         "This track contains duplicate MIDI region IDs."},
        {"phrase bounds",
         [](Track& t) {
             t.phrases = {{30000, 1000, "", "p"}};
         },
         "Invalid MIDI region bounds."},
        {"note past the end", [](Track& t) { t.notes = {makeNote(30000, 721, 60)}; },
         "A MIDI note lies outside the arrangement."},
        {"controller past the end", [](Track& t) { t.controllers = {makeController(30721, 1, 1)}; },
         "A MIDI event lies outside the arrangement."},
    };
    for (const auto& c : cases) {
        Song song = songWithBars(8);
        c.change(addMidiTrack(song, "t"));
        EXPECT_EQ(refusal([&] { trackMidiRegions(song, 0); }), c.expected) << c.what;
    }
    Song song = songWithBars(8);
    // The accepted side of the same limit: 29,760 + 960 = 30,720 exactly.
    addMidiTrack(song, "t").notes = {makeNote(29760, 960, 60)};
    song.tracks[0].controllers = {makeController(30720, 1, 1)};
    EXPECT_NO_THROW(trackMidiRegions(song, 0)); // a note ending at the end, an event at the end
    EXPECT_EQ(refusal([&] { trackMidiRegions(song, 1); }), "Select an existing MIDI track.");
    song.tracks[0].kind = 1;
    EXPECT_EQ(refusal([&] { trackMidiRegions(song, 0); }), "MIDI regions need a MIDI instrument track.");
}

// Follows one legacy track through migration. Pattern content is stored relative to its region, so
// the controller at 3,900 in the region starting at 3,840 moves to tick 60, and expansion has to
// put notes back at their old absolute ticks. A phrase without a name gets one made from the
// track.
TEST(LegacyMigration, RegionsBecomePatternsAndPlacementsThatSoundTheSame)
{
    Song song = songWithBars(8);
    auto& track = addMidiTrack(song, "lead");
    track.phrases = {{0, 3840, "Intro", "intro"}, {3840, 3840, "", "verse"}};
    track.notes = {makeNote(960, 480, 60), makeNote(4000, 480, 62), makeNote(100, 10, 64)};
    track.controllers = {makeController(3900, 1, 20), makeController(0, 7, 90)};
    auto& other = addMidiTrack(song, "other");
    other.notes = {makeNote(0, 10, 50)};
    addSourcePattern(song, "p", 3840);
    auto& third = addMidiTrack(song, "third");
    addClip(song, 2, "verse", "p", 0, 3840); // takes the region's identity first
    // Expansion runs before the copy below, so the final comparison of the other track sees only
    // what migration changes.
    expandPatterns(song);
    const Track otherBefore = song.tracks[1];

    migrateTrackNotesToPatterns(song, 0);
    (void)third;
    const Track& migrated = song.tracks[0];
    ASSERT_EQ(migrated.midiClips.size(), 2u);
    EXPECT_EQ(migrated.midiClips[0].id, "intro");
    // Clip identities are unique across the whole song. "verse" is taken by a clip on the third
    // track, so this one gets a suffix, while the pattern identity keeps the plain region name.
    EXPECT_EQ(migrated.midiClips[1].id, "verse-2");
    const auto* intro = song.findPattern("pattern-lead-intro");
    const auto* verse = song.findPattern("pattern-lead-verse");
    // Both pointers are dereferenced below, so a missing pattern has to end the test here.
    ASSERT_TRUE(intro && verse);
    EXPECT_EQ(intro->name, "Intro");
    EXPECT_EQ(verse->name, "lead pattern");
    ASSERT_EQ(intro->notes.size(), 2u);
    EXPECT_EQ(intro->notes[0].id, "note-1"); // numbered in region order, then sorted
    EXPECT_EQ(intro->notes[0].startTick, 100);
    EXPECT_EQ(intro->notes[1].id, "note-0");
    ASSERT_EQ(verse->controllers.size(), 1u);
    EXPECT_EQ(verse->controllers[0].tick, 60);
    EXPECT_EQ(verse->controllers[0].id, "cc-0");

    // The performance plays the same notes at the same ticks.
    ASSERT_EQ(migrated.notes.size(), 3u);
    EXPECT_EQ(migrated.notes[0].startTick, 100);
    EXPECT_EQ(migrated.notes[1].startTick, 960);
    EXPECT_EQ(migrated.notes[2].startTick, 4000);
    // Performed notes carry the identity of their clip, including the suffix, and not that of the
    // old phrase.
    EXPECT_EQ(migrated.notes[2].regionId, "verse-2");
    EXPECT_EQ(song.tracks[1], otherBefore); // another legacy track stays as it was
}

// Three reasons to skip a track: it already has clips, it owns a shared kit, or it is not a MIDI
// instrument. The owner holds a note that could otherwise be migrated. Comparing the whole song
// also catches stray patterns.
TEST(LegacyMigration, TracksWithClipsOwnersAndAudioAreLeftAlone)
{
    Song song = songWithBars(8);
    addMidiTrack(song, "clips");
    addSourcePattern(song, "p", 3840);
    addClip(song, 0, "c", "p", 0, 3840);
    addMidiTrack(song, "owner").sharedKit = true;
    song.tracks[1].notes = {makeNote(0, 10, 36)};
    addMidiTrack(song, "audio").kind = 1;
    expandPatterns(song);
    const Song before = song;
    migrateAllTrackNotesToPatterns(song);
    EXPECT_EQ(song, before);
}

// A note with probability 0.5 sounds or stays silent depending on its chance seed, so migrating a
// single track must keep the effective seed although the note gains new identities.
TEST(LegacyMigration, SingleTrackMigrationKeepsChanceOutcomes)
{
    Song song = songWithBars(8);
    auto& track = addMidiTrack(song, "t");
    Note note = makeNote(500, 100, 60);
    note.probability = 0.5f;
    track.notes = {note};
    const auto before = noteChanceSeed(song, song.tracks[0], song.tracks[0].notes[0]);

    // Both migrations work on copies of the same untouched song, so their seeds can be compared
    // with the one value taken before.
    Song single = song;
    migrateTrackNotesToPatterns(single, 0);
    ASSERT_EQ(single.tracks[0].notes.size(), 1u);
    EXPECT_EQ(noteChanceSeed(single, single.tracks[0], single.tracks[0].notes[0]), before);

    // Migrating every track leaves stored seeds as they are by rule, so a note that had
    // neither identity nor region hashes its new identities and may sound on other passes.
    Song all = song;
    migrateAllTrackNotesToPatterns(all);
    EXPECT_EQ(all.tracks[0].notes[0].chanceSeed, 0);
    EXPECT_NE(noteChanceSeed(all, all.tracks[0], all.tracks[0].notes[0]), before);
}

// Both notes carry the identity "x" and would land in one pattern, where identities must be
// unique. The refusal must come before anything is written to the song, and the comparison with
// the copy proves it.
TEST(LegacyMigration, RefusalLeavesTheSongUnchanged)
{
    Song song = songWithBars(8);
    addMidiTrack(song, "t").notes = {makeNote(0, 10, 60, "x"), makeNote(5, 10, 61, "x")};
    const Song before = song;
    EXPECT_EQ(refusal([&] { migrateTrackNotesToPatterns(song, 0); }), "Pattern note IDs must be unique.");
    EXPECT_EQ(song, before);
}

// The arrangement has eight bars, 30,720 ticks, while the pattern, its clip and the loop range
// cover the first four, 15,360. The base tempo becomes the single tempo point at tick 0. The title
// is trimmed at both ends but keeps its inner space.
TEST(BlankSong, OneDrumTrackWithAnEmptyFourBarPattern)
{
    SongSettings settings;
    settings.baseTempo = 96.0;
    const Song song = makeBlankSong("  \tMy song\n", settings);
    EXPECT_EQ(song.title, "My song");
    EXPECT_EQ(song.settings, settings);
    EXPECT_EQ(song.tempoMode, 0u);
    ASSERT_EQ(song.tempos.size(), 1u);
    EXPECT_EQ(song.tempos[0].tick, 0);
    EXPECT_EQ(song.tempos[0].bpm, 96.0);
    EXPECT_EQ(song.tempos[0].curve, 0);
    EXPECT_EQ(song.arrangementBars, 8);
    EXPECT_EQ(song.lengthTicks(), 30720);
    ASSERT_EQ(song.tracks.size(), 1u);
    const Track& drums = song.tracks[0];
    EXPECT_EQ(drums.id, "drum-kit");
    EXPECT_EQ(drums.name, "Drum kit");
    EXPECT_EQ(drums.role, 0);
    // Channels count from zero, so 9 is MIDI channel 10, the General MIDI drum channel.
    EXPECT_EQ(drums.midiChannel, 9);
    EXPECT_EQ(drums.gain, 0.8f);
    ASSERT_EQ(song.patterns.size(), 1u);
    EXPECT_EQ(song.patterns[0].id, "pattern-1");
    EXPECT_EQ(song.patterns[0].name, "Drums 1");
    EXPECT_EQ(song.patterns[0].lengthTicks, 15360);
    ASSERT_EQ(drums.midiClips.size(), 1u);
    EXPECT_EQ(drums.midiClips[0].id, "clip-1");
    EXPECT_EQ(drums.midiClips[0].lengthTicks, 15360);
    ASSERT_EQ(drums.phrases.size(), 1u);
    // The phrase mirrors the clip: it shares the clip's identity and takes the pattern's name.
    EXPECT_EQ(drums.phrases[0].id, "clip-1");
    EXPECT_EQ(drums.phrases[0].name, "Drums 1");
    ASSERT_TRUE(song.loopRange.has_value());
    EXPECT_EQ(song.loopRange->start, 0);
    EXPECT_EQ(song.loopRange->end, 15360);

    // A title of nothing but whitespace is empty after trimming and gets the default name.
    EXPECT_EQ(makeBlankSong(" \r\n\t ", settings).title, "Untitled project");
}

} // namespace
} // namespace velmora
