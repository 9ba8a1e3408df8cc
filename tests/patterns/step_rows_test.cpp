/*
 * Exercises the rows of the step editor: which pitches are shown, what they are called, which of
 * them sound, and who may change them. Row settings are stored on the track that owns the
 * instrument, and a drum part reads and writes them through its kit owner. Most tests therefore
 * use a kit with two parts, where track 0 is the owner and tracks 1 and 2 are the parts. Refusals
 * are compared by their exact text, and several tests stack faults to fix the order in which they
 * are checked.
 */
#include <gtest/gtest.h>

#include "patterns/drum_pads.h"
#include "patterns/note_names.h"
#include "patterns/step_rows.h"
#include "pattern_fixtures.h"

namespace velmora {
namespace {

using namespace velmora::testing;

PluginState drumSynth()
{
    PluginState state;
    state.format = "Velmora";
    state.identifier = "velmora.instrument.drumsynth";
    state.instrument = true;
    return state;
}

// A kit owner "kit" with the built-in drum synth, split into parts for pads 38 and 40.
Song kitSong()
{
    Song song = songWithBars(4);
    // Each reference is used only until the next track is added, because adding may move the
    // earlier ones. The tests rely on the resulting order: kit 0, snare 1, tom 2.
    auto& kit = addMidiTrack(song, "kit");
    kit.instrument = drumSynth();
    kit.sharedKit = true;
    auto& snare = addMidiTrack(song, "snare");
    snare.sharedKitOwnerId = "kit";
    snare.kitPadNote = 38;
    auto& tom = addMidiTrack(song, "tom");
    tom.sharedKitOwnerId = "kit";
    tom.kitPadNote = 40;
    return song;
}

// Collects the audible pitches from the table for all 128 rows and compares each entry with the
// single-row query, so each call also checks that the two agree. EXPECT is used because ASSERT
// cannot be used in a function that returns a value.
std::vector<std::int32_t> audiblePitches(const Song& song, const Track& track)
{
    std::vector<std::int32_t> result;
    const auto audible = audibleStepRows(song, track);
    for (std::int32_t p = 0; p < 128; ++p) {
        EXPECT_EQ(audible[static_cast<std::size_t>(p)] == 1, isStepRowAudible(song, track, p)) << p;
        if (audible[static_cast<std::size_t>(p)])
            result.push_back(p);
    }
    return result;
}

TEST(StepRows, MuteAndSoloDecideWhatSounds)
{
    Song song = songWithBars(4);
    addMidiTrack(song, "t");
    EXPECT_EQ(audiblePitches(song, song.tracks[0]).size(), 128u);

    song.tracks[0].stepRows[38].muted = true;
    auto audible = audiblePitches(song, song.tracks[0]);
    EXPECT_EQ(audible.size(), 127u);
    EXPECT_EQ(std::count(audible.begin(), audible.end(), 38), 0);

    // Row 38 is now muted and soloed, and 36 is only soloed. Only 36 sounds: any solo silences the
    // rows without one, and mute wins over solo on the same row.
    song.tracks[0].stepRows[38].soloed = true;
    song.tracks[0].stepRows[36].soloed = true;
    EXPECT_EQ(audiblePitches(song, song.tracks[0]), std::vector<std::int32_t>{36});
    // A pitch outside 0 to 127 is answered with false here, whereas stepRowFor refuses it with an
    // error.
    EXPECT_FALSE(isStepRowAudible(song, song.tracks[0], 128));
    EXPECT_FALSE(isStepRowAudible(song, song.tracks[0], -1));

    // A part whose owner does not exist has no instrument to play, so none of its rows sound.
    Track orphan;
    orphan.sharedKitOwnerId = "gone";
    EXPECT_TRUE(audiblePitches(song, orphan).empty());
}

TEST(StepRows, RenamingToTheDefaultRemovesTheRow)
{
    Song song = songWithBars(4);
    addMidiTrack(song, "t");
    EXPECT_TRUE(renameStepRow(song, "t", 60, "Lead"));
    EXPECT_EQ(song.tracks[0].stepRows.at(60).name, "Lead");
    EXPECT_EQ(song.tracks[0].revision, 1u);
    // Setting the name it already has returns false and leaves the revision alone, so the revision
    // counts real changes only.
    EXPECT_FALSE(renameStepRow(song, "t", 60, "Lead"));
    EXPECT_EQ(song.tracks[0].revision, 1u);
    // An empty name restores the default. The row then holds no setting at all and is erased from
    // the map instead of staying as an empty entry, and this counts as a change.
    EXPECT_TRUE(renameStepRow(song, "t", 60, ""));
    EXPECT_TRUE(song.tracks[0].stepRows.empty());
    EXPECT_EQ(song.tracks[0].revision, 2u);
}

TEST(StepRows, NameRules)
{
    struct Case {
        std::string name;
        const char* expected; // null: accepted
    };
    // The limit counts bytes, so 128 pass and 129 do not. The NUL case gives its length
    // explicitly, because the constructor would otherwise stop at the NUL. C3 28 is a lead byte
    // without its continuation, and ED A0 80 encodes a surrogate, which UTF-8 forbids. Tab and 7F
    // are valid UTF-8 but count as control characters.
    const Case cases[] = {
        {"Kick 2", nullptr},
        {"Caf\xC3\xA9", nullptr},
        {std::string(128, 'a'), nullptr},
        {std::string(129, 'a'), "A project text field exceeds its 128 byte limit."},
        {std::string("a\0b", 3), "Project text cannot contain NUL bytes."},
        {"\xC3\x28", "Project text must contain valid UTF-8."},
        {"\xED\xA0\x80", "Project text must contain valid UTF-8."},
        {"a\tb", "A step row name must be a single line without control characters."},
        {"a\x7F", "A step row name must be a single line without control characters."},
    };
    for (const auto& c : cases) {
        Song song = songWithBars(4);
        addMidiTrack(song, "t");
        if (c.expected) {
            // The copy shows that a refused name leaves the song as it was, including no empty row
            // and no raised revision.
            const Song before = song;
            EXPECT_EQ(refusal([&] { renameStepRow(song, "t", 60, c.name); }), c.expected) << c.name;
            EXPECT_EQ(song, before);
        } else {
            EXPECT_TRUE(renameStepRow(song, "t", 60, c.name)) << c.name;
        }
    }
}

TEST(StepRows, DrumPartsWriteToTheirKitOwner)
{
    // Pad 40 exists in the kit but belongs to the other part, so the snare may not touch it. Pad
    // 38 is its own, and the change lands on track 0 while the part's own row map stays empty.
    Song song = kitSong();
    EXPECT_EQ(refusal([&] { setStepRowMuted(song, "snare", 40, true); }),
              "This drum part controls only its named pad.");
    EXPECT_TRUE(setStepRowMuted(song, "snare", 38, true));
    EXPECT_TRUE(song.tracks[0].stepRows.at(38).muted);
    EXPECT_TRUE(song.tracks[1].stepRows.empty());
    EXPECT_FALSE(isStepRowAudible(song, song.tracks[1], 38));
    EXPECT_TRUE(stepRowFor(song, "snare", 38).muted);

    // An owner that no longer shares its kit is treated like a missing one, even though the track
    // is still there.
    song.tracks[0].sharedKit = false;
    EXPECT_EQ(refusal([&] { stepRowFor(song, "snare", 38); }), "The shared drum instrument is missing.");
    EXPECT_EQ(refusal([&] { stepRowFor(song, "nobody", 38); }), "Select an existing MIDI instrument track.");
    EXPECT_EQ(refusal([&] { stepRowFor(song, "kit", 128); }), "Step row pitch must be between 0 and 127.");
}

TEST(StepRows, LocksAndFreezesRefuseInOrder)
{
    Song song = kitSong();
    song.tracks[2].locked = true; // the part for pad 40
    // Muting row 38 does not affect the locked part for pad 40, so it is allowed. Soloing any row
    // silences the others, so even a solo on 36 would change the locked part and is refused.
    EXPECT_TRUE(setStepRowMuted(song, "kit", 38, true));
    EXPECT_EQ(refusal([&] { setStepRowMuted(song, "kit", 40, true); }),
              "Unlock this drum part before changing its step row.");
    EXPECT_EQ(refusal([&] { setStepRowSoloed(song, "kit", 36, true); }),
              "Unlock this drum part before changing its step row.");
    song.tracks[2].locked = false;

    // From here on each obstacle is added while the earlier ones stay. The message changes each
    // time, which shows the order of the checks: the instrument's own lock first, then locked
    // sections, then the freeze.
    song.frozenTracks.emplace_back();
    song.frozenTracks.back().sourceTrackId = "kit";
    EXPECT_EQ(refusal([&] { setStepRowSoloed(song, "kit", 36, true); }),
              "Unfreeze the instrument before changing its step rows.");
    Section locked;
    locked.locked = true;
    song.sections.push_back(locked);
    EXPECT_EQ(refusal([&] { setStepRowSoloed(song, "kit", 36, true); }),
              "Unlock sections before changing rows across the instrument.");
    song.tracks[0].locked = true;
    EXPECT_EQ(refusal([&] { setStepRowSoloed(song, "snare", 38, true); }),
              "Unlock or unfreeze the instrument before changing its step rows.");
}

TEST(StepRows, NamesFallBackFromRowToPadToDrumNameToNoteName)
{
    Song song = kitSong();
    song.tracks[0].notes = {makeNote(0, 10, 60)};
    EXPECT_EQ(stepRowName(song, song.tracks[0], 36), "Kick");
    EXPECT_EQ(stepRowName(song, song.tracks[0], 51), "Ride");
    EXPECT_EQ(stepRowName(song, song.tracks[0], 60), "C4");
    EXPECT_EQ(stepRowName(song, song.tracks[1], 38), "Snare"); // a part names through its owner
    // A name stored on the owner's row comes before the built-in drum name, and the part sees it
    // too.
    song.tracks[0].stepRows[38].name = "Crack";
    EXPECT_EQ(stepRowName(song, song.tracks[1], 38), "Crack");

    Track rack;
    rack.sampler = SamplerSettings{};
    rack.sampler->type = 1;
    // The pad without a name gives "D2" and not "Snare": the fixed drum names belong to the drum
    // synth, while a sampler falls straight through to the note name.
    rack.sampler->pads = {SamplerPad{36, "Boom", {}, true}, SamplerPad{38, "", {}, true}};
    EXPECT_EQ(stepRowName(song, rack, 36), "Boom");
    EXPECT_EQ(stepRowName(song, rack, 38), "D2");
    EXPECT_EQ(stepRowName(song, rack, 0), "C-1");
    EXPECT_EQ(stepRowName(song, rack, 127), "G9");
    // Naming does not fail when the owner is missing; it falls back to the note name, where
    // stepRowFor would refuse.
    rack.sharedKitOwnerId = "gone";
    EXPECT_EQ(stepRowName(song, rack, 61), "C#4");
}

TEST(StepRows, RowsShownPerInstrument)
{
    Song song = kitSong();
    song.tracks[0].notes = {makeNote(0, 10, 60)};
    addSourcePattern(song, "p", 3840).notes = {makeNote(0, 10, 36)};
    MidiClip up;
    up.id = "c";
    up.patternId = "p";
    // The pattern's note 36 is raised by 12 to 48, which is already one of the pads 36 to 51. The
    // only row beyond them is therefore 60, from the track's own note.
    up.transpose = 12;
    song.tracks[0].kitSourceBackups = {up};
    std::vector<std::int32_t> expected;
    for (std::int32_t p = 36; p <= 51; ++p)
        expected.push_back(p);
    expected.push_back(60);
    EXPECT_EQ(channelRackRowPitches(song, song.tracks[0], nullptr), expected);
    EXPECT_EQ(channelRackRowPitches(song, song.tracks[1], nullptr), std::vector<std::int32_t>{38});

    Track melodic;
    EXPECT_EQ(channelRackRowPitches(song, melodic, nullptr).size(), 128u);

    Track rack;
    rack.sampler = SamplerSettings{};
    rack.sampler->type = 1;
    rack.sampler->pads = {SamplerPad{36, "", {}, true}, SamplerPad{38, "", {}, true}};
    EXPECT_EQ(channelRackRowPitches(song, rack, nullptr), (std::vector<std::int32_t>{36, 38}));
    // The rack has no pad at 48, so the transposed clip note adds a row there: 36 + 12 = 48. Notes
    // without a pad stay visible this way.
    MidiClip clip;
    clip.patternId = "p";
    clip.transpose = 12;
    rack.midiClips = {clip};
    EXPECT_EQ(channelRackRowPitches(song, rack, nullptr), (std::vector<std::int32_t>{36, 38, 48}));
}

// One naming for every editor: sharps, and middle C (60) in octave 4.
TEST(StepRows, NoteNamesCountMiddleCAsOctaveFour)
{
    // The octave is the pitch divided by 12, rounded down, minus 1: 60 gives 5 - 1 = 4. The
    // negative pitches matter because C++ division rounds toward zero: -1 must give -1 - 1 = -2
    // with the name B, and -13 must give -3.
    const std::pair<std::int32_t, const char*> cases[] = {
        {60, "C4"},  {61, "C#4"}, {69, "A4"},  {36, "C2"},  {25, "C#1"},  {20, "G#0"},
        {8, "G#-1"}, {0, "C-1"},  {127, "G9"}, {-1, "B-2"}, {-12, "C-2"}, {-13, "B-3"},
    };
    for (const auto& [pitch, name] : cases)
        EXPECT_EQ(noteName(pitch), name) << pitch;
}

TEST(StepRows, DrumPadsPerInstrument)
{
    Song song = kitSong();
    std::vector<std::int32_t> synthPads;
    for (std::int32_t p = 36; p <= 51; ++p)
        synthPads.push_back(p);
    EXPECT_EQ(drumPadPitches(song.tracks[0]), synthPads); // the built-in drum synth
    EXPECT_EQ(drumPadPitches(song.tracks[1]), std::vector<std::int32_t>{38}); // a part plays its pad only

    Track rack;
    rack.sampler = SamplerSettings{};
    rack.sampler->type = 1;
    // The pads are stored as 45, 36 and must come back in ascending order.
    rack.sampler->pads = {SamplerPad{45, "", {}, true}, SamplerPad{36, "", {}, true}};
    EXPECT_EQ(drumPadPitches(rack), (std::vector<std::int32_t>{36, 45}));
    rack.instrument = drumSynth(); // an instrument in front of the rack plays instead
    EXPECT_EQ(drumPadPitches(rack), synthPads);
    // A bypassed instrument no longer hides the sampler, so the rack's own pads return.
    rack.instrument->bypassed = true;
    EXPECT_EQ(drumPadPitches(rack), (std::vector<std::int32_t>{36, 45}));

    Track melodic;
    EXPECT_TRUE(drumPadPitches(melodic).empty());
    melodic.sampler = SamplerSettings{}; // a melodic sampler has no pads
    EXPECT_TRUE(drumPadPitches(melodic).empty());
}

TEST(StepRows, ValidationOfStoredRows)
{
    Song song = kitSong();
    song.tracks[0].stepRows[36].muted = true;
    EXPECT_NO_THROW(validateStepRowSettings(song));
    // A part may not hold row settings, even for its own pad, because they would compete with the
    // ones on the kit owner.
    song.tracks[1].stepRows[38].muted = true;
    EXPECT_EQ(refusal([&] { validateStepRowSettings(song); }),
              "Step row settings belong to the MIDI instrument, not an audio track or shared drum part.");
    song.tracks[1].stepRows.clear();
    song.tracks[0].stepRows[200].muted = true;
    EXPECT_EQ(refusal([&] { validateStepRowSettings(song); }), "Step row pitch must be between 0 and 127.");
    // The bad rows are cleared before the next fault, so that each message comes from a single
    // cause.
    song.tracks[0].stepRows.clear();
    // Pitches 0 to 128 make 129 entries, and the last is also out of range. The message about the
    // count is expected, so the count has to be checked before the pitches.
    for (std::int32_t p = 0; p < 129; ++p)
        song.tracks[0].stepRows[p].muted = true;
    EXPECT_EQ(refusal([&] { validateStepRowSettings(song); }),
              "An instrument may contain at most 128 step row settings.");
}

} // namespace
} // namespace velmora
