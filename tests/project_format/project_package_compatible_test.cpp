/*
 * Checks the conversion that turns the mute and solo rows of tracks into note probabilities, for a
 * form of the song that has no rows. A placement's rows give a mask with 0 for a silenced pitch
 * and 1 for the others. Placements of one pattern that end up with different masks need separate
 * variants of it, so the clips are pointed at new pattern ids and the rows are cleared. The later
 * tests cover shared kits and the limits on variants and events.
 */
#include "project_format/compatible_manifest.h"

#include "model/song.h"
#include "tests/project_format/project_text_fixtures.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {
using tests::failureOf;

const std::string tooManyVariants = "This project needs too many pattern variants for Mac compatibility. "
                                    "Reduce shared pattern placements before saving.";
const std::string tooManyEvents = "This project needs too many MIDI events for Mac compatibility. "
                                  "Reduce shared pattern placements before saving.";

Note patternNote(std::int32_t pitch, std::int64_t start, std::string id)
{
    Note note;
    note.startTick = start;
    note.lengthTicks = 240;
    note.pitch = pitch;
    note.id = std::move(id);
    return note;
}

MidiClip placement(std::string id, std::string patternId, std::int64_t start, std::int32_t transpose = 0)
{
    MidiClip clip;
    clip.id = std::move(id);
    clip.patternId = std::move(patternId);
    clip.startTick = start;
    clip.lengthTicks = 3840;
    clip.transpose = transpose;
    return clip;
}

MidiPattern pattern(std::string id, std::vector<std::int32_t> pitches)
{
    MidiPattern result;
    result.id = std::move(id);
    result.name = "Pattern";
    result.lengthTicks = 3840;
    std::int64_t tick = 0;
    for (std::int32_t pitch : pitches) {
        // Ids come from the tick, not the pitch, so a repeated pitch still gets distinct notes:
        // {38, 38} gives "note-0" and "note-240".
        result.notes.push_back(patternNote(pitch, tick, "note-" + std::to_string(tick)));
        tick += 240;
    }
    return result;
}

// Two MIDI tracks that both place "pattern-a" (pitches 36, 38, 42).
Song twoPlacementSong()
{
    Song song = tests::minimalSong();
    song.patterns = {pattern("pattern-a", {36, 38, 42})};
    // Copied before the clips are set, so the two tracks differ in their placement but share the
    // pattern. Rows on one track alone then force a split.
    Track second = song.tracks[0];
    second.id = "track-2";
    second.name = "Second";
    song.tracks[0].midiClips = {placement("clip-1", "pattern-a", 0)};
    second.midiClips = {placement("clip-2", "pattern-a", 3840)};
    song.tracks.push_back(second);
    return song;
}

float probabilityAt(const MidiPattern& pattern, std::int32_t pitch)
{
    for (const Note& note : pattern.notes)
        if (note.pitch == pitch)
            return note.probability;
    // Records the failure and lets the test go on; -1 matches none of the probabilities expected
    // below.
    ADD_FAILURE() << "no note at " << pitch;
    return -1.0f;
}

TEST(CompatibleManifest, SongsWithoutStepRowsConvertToThemselves)
{
    Song rich = tests::richSong(4800);
    for (Track& track : rich.tracks)
        track.stepRows.clear();
    for (const Song& song : {twoPlacementSong(), rich})
        EXPECT_TRUE(makeCompatiblePatterns(song) == song);
}

TEST(CompatibleManifest, DifferentMasksSplitThePatternWithTheMutedMaskFirst)
{
    Song song = twoPlacementSong();
    // Only the first track mutes 36, so its mask has 0 there and the second track's has 1. The
    // variant with the 0 keeps the id "pattern-a"; the other one gets a generated id.
    song.tracks[0].stepRows[36] = StepRow{"", true, false};
    const Song input = song;

    const Song result = makeCompatiblePatterns(song);
    EXPECT_TRUE(song == input); // the input is never changed
    ASSERT_EQ(result.patterns.size(), 2u);
    EXPECT_EQ(result.patterns[0].id, "pattern-a");
    EXPECT_EQ(probabilityAt(result.patterns[0], 36), 0.0f);
    EXPECT_EQ(probabilityAt(result.patterns[0], 38), 1.0f);
    EXPECT_EQ(result.patterns[1].id, "windows-compatible-pattern-1");
    EXPECT_EQ(probabilityAt(result.patterns[1], 36), 1.0f);
    EXPECT_EQ(result.tracks[0].midiClips[0].patternId, "pattern-a");
    EXPECT_EQ(result.tracks[1].midiClips[0].patternId, "windows-compatible-pattern-1");
    // The mutes now live in the probabilities, so rows left behind would apply them a second time.
    for (const Track& track : result.tracks)
        EXPECT_TRUE(track.stepRows.empty());

    // Deterministic: the Windows state is converted again on opening and compared.
    EXPECT_TRUE(makeCompatiblePatterns(input) == result);
}

TEST(CompatibleManifest, GeneratedIdentitiesSkipTakenOnes)
{
    Song song = twoPlacementSong();
    song.tracks[0].stepRows[36] = StepRow{"", true, false};
    // Takes the first generated name in advance. The new variant must move on to number 2 and land
    // behind both input patterns.
    song.patterns.push_back(pattern("windows-compatible-pattern-1", {60}));
    const Song result = makeCompatiblePatterns(song);
    ASSERT_EQ(result.patterns.size(), 3u);
    EXPECT_EQ(result.patterns[2].id, "windows-compatible-pattern-2");
    EXPECT_EQ(result.tracks[1].midiClips[0].patternId, "windows-compatible-pattern-2");
    EXPECT_EQ(result.patterns[1], song.patterns[1]); // unplaced: untouched, one variant
}

TEST(CompatibleManifest, SoloMutesEveryOtherPitchAndTransposeMovesTheRow)
{
    Song song = twoPlacementSong();
    song.tracks[0].stepRows[50] = StepRow{"", false, true}; // solo on a pitch the clip sounds at 38 + 12
    // The clip now sounds at 48, 50 and 54, so the solo on 50 keeps the stored pitch 38 and
    // silences 36 and 42. Without the transpose, row 50 would match no note and 38 would fall
    // silent too.
    song.tracks[0].midiClips[0].transpose = 12;
    const Song result = makeCompatiblePatterns(song);
    ASSERT_EQ(result.patterns.size(), 2u);
    EXPECT_EQ(probabilityAt(result.patterns[0], 36), 0.0f);
    EXPECT_EQ(probabilityAt(result.patterns[0], 38), 1.0f);
    EXPECT_EQ(probabilityAt(result.patterns[0], 42), 0.0f);
    EXPECT_EQ(result.tracks[0].midiClips[0].patternId, "pattern-a");
}

TEST(CompatibleManifest, PlacementsAreChecked)
{
    // The project limits refuse such songs first; the mask refuses them on its own too.
    const Song song = twoPlacementSong();
    UsedPitchTable used;
    // 120 + 12 is 132, above the highest MIDI pitch of 127, while 120 + 7 is exactly 127 and
    // passes. The mask is indexed by the stored pitch, so the answer is at 120.
    used["pattern-a"][120] = 1;
    MidiClip transposed = song.tracks[0].midiClips[0];
    transposed.transpose = 12;
    EXPECT_EQ(failureOf([&] { soundingPitchMask(song, song.tracks[0], transposed, used); }),
              "A compatibility placement has an invalid sounding pitch.");
    transposed.transpose = 7;
    EXPECT_EQ(soundingPitchMask(song, song.tracks[0], transposed, used)[120], 1);

    // The song does hold pattern-a; the lookup goes through the table, so a pattern absent there
    // counts as missing.
    const UsedPitchTable empty;
    EXPECT_EQ(failureOf([&] { soundingPitchMask(song, song.tracks[0], song.tracks[0].midiClips[0], empty); }),
              "A compatibility placement references a missing pattern.");
}

// A shared kit: the owner keeps its original MIDI as a source backup and its
// drum part plays the pattern through the owner's rows.
Song sharedKitSong()
{
    Song song = tests::minimalSong();
    song.patterns = {pattern("pattern-beat", {36, 38}), pattern("pattern-snare", {38, 38})};
    song.patterns[0].notes[0].probability = 0.75f;
    Track& drums = song.tracks[0];
    drums.id = "track-drums";
    drums.sharedKit = true;
    drums.kitSourceBackups = {placement("clip-backup", "pattern-beat", 0)};
    SamplerSettings rack;
    rack.type = 1;
    for (const auto& [note, name] : {std::pair{36, "Pad kick"}, std::pair{38, "Pad snare"}}) {
        SamplerPad pad;
        pad.note = note;
        pad.name = name;
        rack.pads.push_back(pad);
    }
    drums.sampler = rack;
    Track part;
    part.id = "track-snare";
    part.name = "Snare part";
    part.sharedKitOwnerId = "track-drums";
    part.kitPadNote = 38;
    part.midiClips = {placement("clip-part", "pattern-snare", 3840)};
    // The owner keeps no MIDI of its own; the part's track notes, on its own pad,
    // hear the owner's rows.
    part.notes = {patternNote(38, 240, "legacy-snare")};
    // Added last: growing the vector can move the tracks, after which the reference drums must not
    // be used.
    song.tracks.push_back(part);
    return song;
}

TEST(CompatibleManifest, TrackNotesSharedKitPlacementsAndDrumPadNames)
{
    Song song = sharedKitSong();
    song.tracks[0].stepRows[36] = StepRow{"Big kick", false, false};
    song.tracks[0].stepRows[38] = StepRow{"", true, false};

    const Song result = makeCompatiblePatterns(song);
    const Track& out = result.tracks[0];
    EXPECT_EQ(out.sampler->pads[0].name, "Big kick");
    EXPECT_EQ(out.sampler->pads[1].name, "Pad snare"); // an empty row name leaves the pad
    EXPECT_EQ(result.tracks[1].notes[0].probability, 0.0f);
    // The part hears the owner's rows: its snare is muted too; one variant each.
    ASSERT_EQ(result.patterns.size(), 2u);
    EXPECT_EQ(out.kitSourceBackups[0].patternId, "pattern-beat");
    EXPECT_EQ(result.tracks[1].midiClips[0].patternId, "pattern-snare");
    EXPECT_EQ(probabilityAt(result.patterns[0], 38), 0.0f);
    // Conversion zeroes muted notes and leaves the others as they were, so 0.75 is not reset to 1.
    EXPECT_EQ(probabilityAt(result.patterns[0], 36), 0.75f);
    EXPECT_EQ(probabilityAt(result.patterns[1], 38), 0.0f);
    EXPECT_TRUE(out.stepRows.empty());

    // A drum part whose owner is gone hears nothing.
    Song orphan = song;
    orphan.tracks[1].sharedKitOwnerId = "track-missing";
    UsedPitchTable used;
    used["pattern-snare"][38] = 1;
    const PitchMask mask = soundingPitchMask(orphan, orphan.tracks[1], orphan.tracks[1].midiClips[0], used);
    EXPECT_EQ(mask[38], 0);
    EXPECT_EQ(mask[36], 1); // unused pitches stay 1
}

TEST(CompatibleManifest, VariantLimitCountsEveryPattern)
{
    Song song = twoPlacementSong();
    song.tracks[0].stepRows[36] = StepRow{"", true, false};
    // Fills up to the limit with empty patterns that no clip places. Each still counts as one
    // variant, so splitting pattern-a needs one more than allowed.
    for (int index = 1; song.patterns.size() < compatiblePatternVariantLimit; ++index)
        song.patterns.push_back(pattern("pattern-extra-" + std::to_string(index), {}));
    EXPECT_EQ(failureOf([&] { makeCompatiblePatterns(song); }), tooManyVariants);

    song.tracks[0].stepRows.clear(); // one mask: exactly at the limit
    EXPECT_EQ(makeCompatiblePatterns(song).patterns.size(), compatiblePatternVariantLimit);
}

TEST(CompatibleManifest, EventLimitDividesInIntegers)
{
    struct Case {
        std::size_t notes;
        bool passes;
    };
    // Pattern-one takes one event of 1,000,000, leaving 999,999. Pattern-big needs two variants
    // because only one track mutes 36, and 999,999 / 2 is 499,999 in integers: that many notes
    // pass, and 500,000 are refused.
    for (const Case& c : {Case{500000, false}, Case{499999, true}}) {
        Song song = twoPlacementSong();
        song.tracks[0].stepRows[36] = StepRow{"", true, false};
        MidiPattern big = pattern("pattern-big", {});
        big.notes.assign(c.notes, patternNote(36, 0, ""));
        // The last start is 3599, and 3599 + 240 is 3839, so the notes end inside the 3840 ticks
        // of the pattern.
        for (std::size_t index = 0; index < big.notes.size(); ++index)
            big.notes[index].startTick = static_cast<std::int64_t>(index % 3600);
        song.patterns[0] = pattern("pattern-one", {40}); // one event first: 999,999 left
        song.patterns.push_back(std::move(big));
        // Pattern-a was replaced above, so both clips have to be pointed at a pattern that exists.
        song.tracks[0].midiClips[0].patternId = "pattern-big";
        song.tracks[1].midiClips[0].patternId = "pattern-big";
        const std::string failure = failureOf([&] { makeCompatiblePatterns(song); });
        EXPECT_EQ(failure, c.passes ? "" : tooManyEvents) << c.notes;
    }
}
} // namespace
} // namespace velmora
