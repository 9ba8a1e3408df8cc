// The Standard MIDI File writer: its exact bytes, its ranges, channel plan and
// note expansion, and files it writes read back by our reader with the song's notes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "midi_files/imported_midi_tracks.h"
#include "midi_files/standard_midi_file_reader.h"
#include "midi_files/standard_midi_file_writer.h"
#include "model/song.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

// A song with one default tempo point and a key of C major. The byte test relies on both: they
// come out as 500,000 microseconds a quarter note (120 BPM) and a key event of two zeros.
Song songOfBars(std::int32_t bars)
{
    Song song;
    song.tempos = {TempoPoint{}};
    song.tempoMode = 1;
    song.arrangementBars = bars;
    song.settings.keyPitchClass = 0;
    song.settings.minor = false;
    song.settings.scale = 0;
    return song;
}

// The channel counts from 0, so 9 is the drum channel. The id is built from the name, so tracks of
// one song need different names.
Track midiTrack(const std::string& name, int channel, int program = 0)
{
    Track track;
    track.id = "track-" + name;
    track.name = name;
    track.midiChannel = channel;
    track.program = program;
    return track;
}

Note note(std::int64_t start, std::int64_t length, int pitch, int velocity = 100)
{
    Note n;
    n.startTick = start;
    n.lengthTicks = length;
    n.pitch = pitch;
    n.velocity = velocity;
    return n;
}

MidiBytes hex(std::initializer_list<int> values)
{
    MidiBytes bytes;
    for (int value : values)
        bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

TEST(SmfWriter, WritesTheWorkedExampleByteForByte)
{
    Song song = songOfBars(1);
    song.title = "Demo";
    Section intro;
    intro.id = "intro";
    intro.name = "Intro";
    intro.barCount = 1;
    song.sections = {intro};
    Track bass = midiTrack("Bass", 0, 33);
    bass.notes = {note(0, 960, 36)};
    song.tracks = {bass};

    MidiExportRange range;
    const MidiBytes file = writeStandardMidiFile(song, range);
    // Format 1, two tracks and a division of 0x03C0, which is 960 ticks a quarter note.
    MidiBytes expected = hex({0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x02, 0x03, 0xC0});
    // The first chunk holds title, meter, key, tempo and section marker: 8 + 8 + 6 + 7 + 9 bytes
    // and 5 for its end make 0x2B. The second holds the bass, 0x19 bytes. Both end at tick 3840:
    // the first by one delta of 0x9E 0x00, the second by 960 to the note-off and 2880 (0x96 0x40)
    // after it.
    for (const MidiBytes& part : {
             hex({0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x2B}),
             hex({0x00, 0xFF, 0x03, 0x04, 0x44, 0x65, 0x6D, 0x6F}),
             hex({0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}),
             hex({0x00, 0xFF, 0x59, 0x02, 0x00, 0x00}),
             hex({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}),
             hex({0x00, 0xFF, 0x06, 0x05, 0x49, 0x6E, 0x74, 0x72, 0x6F}),
             hex({0x9E, 0x00, 0xFF, 0x2F, 0x00}),
             hex({0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x19}),
             hex({0x00, 0xFF, 0x03, 0x04, 0x42, 0x61, 0x73, 0x73}),
             hex({0x00, 0xC0, 0x21}),
             hex({0x00, 0x90, 0x24, 0x64}),
             hex({0x87, 0x40, 0x80, 0x24, 0x00}),
             hex({0x96, 0x40, 0xFF, 0x2F, 0x00}),
         })
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(file, expected);
    // The writer fills in the end of the range it was given: one bar of four quarter notes at 960
    // ticks.
    EXPECT_EQ(range.toTick, 3840);
}

TEST(SmfWriter, EncodesVariableLengthsAndRefusesOversizedOnes)
{
    // The last value is 28 one bits, the most that four groups of seven can hold.
    const std::vector<std::pair<std::uint64_t, MidiBytes>> cases = {{0, hex({0x00})},
                                                                    {960, hex({0x87, 0x40})},
                                                                    {3840, hex({0x9E, 0x00})},
                                                                    {0x0FFFFFFF, hex({0xFF, 0xFF, 0xFF, 0x7F})}};
    for (const auto& [value, bytes] : cases) {
        MidiBytes out;
        appendVariableLength(out, value);
        EXPECT_EQ(out, bytes) << value;
    }
    MidiBytes out;
    EXPECT_EQ(tests::refusalOf([&] { appendVariableLength(out, 0x10000000); }),
              "MIDI delta time exceeds the four-byte limit.");
    // The event lies at tick 11 of a track declared to end at 10.
    EXPECT_EQ(tests::refusalOf([] {
                  serializeMidiTrack({{11, 0, {0xFF, 0x01, 0x00}}}, 10);
              }),
              "MIDI event outside declared range.");
}

TEST(SmfWriter, ChecksRangesTracksAndNotes)
{
    Song song = songOfBars(2);
    Track nested = midiTrack("Keys", 0);
    // The second note lies inside the first at the same pitch. First-in, first-out reading would
    // give the note-off at 720 to the first note and the one at 960 to the second, turning lengths
    // 960 and 240 into 720 and 480.
    nested.notes = {note(0, 960, 60), note(480, 240, 60)};
    Track audio;
    audio.id = "audio-track-1";
    audio.kind = 1;
    song.tracks = {audio, nested};

    const std::string badRange = "Export range must lie inside the song and contain at least one tick.";
    // The song has tracks 0 and 1, so 2 is the first index out of range.
    EXPECT_EQ(tests::refusalOf([&] {
                  validateMidiExportRange(song, {2, 0, -1, false});
              }),
              "Select a valid track to export.");
    // Two bars end at 7680. A range that starts there holds no tick, and one that ends at 7681
    // goes past the song.
    EXPECT_EQ(tests::refusalOf([&] { validateMidiExportRange(song, {-1, 7680, -1, false}); }), badRange);
    EXPECT_EQ(tests::refusalOf([&] { validateMidiExportRange(song, {-1, 0, 7681, false}); }), badRange);
    EXPECT_EQ(tests::refusalOf([&] {
                  requireMidiTracks(song, {0, 0, 7680, false});
              }),
              "Audio tracks contain recorded sound, not MIDI notes. Export WAV to preserve their sound.");
    EXPECT_EQ(tests::refusalOf([&] {
                  checkNestedSamePitchNotes(song, {-1, 0, 7680, false});
              }),
              "Nested notes of the same pitch in Keys cannot preserve their durations in MIDI's first-in, "
              "first-out note-off order. Move or shorten the nested notes before MIDI export.");
    // The notes still overlap, but with different pitches their note-offs can't be confused.
    song.tracks[1].notes[1].pitch = 61;
    EXPECT_EQ(tests::refusalOf([&] { checkNestedSamePitchNotes(song, {-1, 0, 7680, false}); }), "(no refusal)");

    // Repeats split the note; the song end cuts it.
    Track repeats = midiTrack("Hats", 2);
    // Ten ticks in four parts: the cuts at 2.5, 5 and 7.5 round down to 2, 5 and 7, so the lengths
    // are 2, 3, 2, 3 and add up to 10 again.
    Note four = note(0, 10, 42);
    four.ratchets = 4;
    Note thirtyTwo = note(100, 5, 42);
    // Five ticks have no room for 32 repeats, so five notes of one tick come out and none of
    // length zero.
    thirtyTwo.ratchets = 32;
    repeats.notes = {four, thirtyTwo, note(7680 - 480, 960, 50)};
    const std::vector<Note> expanded = expandExportNotes(song, repeats);
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (const Note& n : expanded)
        spans.emplace_back(n.startTick, n.lengthTicks);
    EXPECT_EQ(spans,
              (std::vector<std::pair<std::int64_t, std::int64_t>>{
                  {0, 2}, {2, 3}, {5, 2}, {7, 3}, {100, 1}, {101, 1}, {102, 1}, {103, 1}, {104, 1}, {7200, 480}}));

    Track clipped = midiTrack("Pad", 3);
    // Runs from 3000 to 5000. Cut at 3840 it keeps 5000 - 3840 = 1160 ticks, and its start stays
    // counted from the song's beginning.
    clipped.notes = {note(3000, 2000, 60)};
    const auto inRange = exportTrackNotes(song, clipped, {-1, 3840, 7680, false});
    ASSERT_EQ(inRange.size(), 1u);
    EXPECT_EQ(inRange[0].startTick, 3840);
    EXPECT_EQ(inRange[0].lengthTicks, 1160);

    Track damaged = midiTrack("Bad", 4);
    // A length of zero is refused with the same sentence as a bad probability or repeat count.
    damaged.notes = {note(0, 0, 60)};
    EXPECT_EQ(tests::refusalOf([&] { expandExportNotes(song, damaged); }), "Invalid note probability or repeat count.");
    damaged.notes = {note(0, 10, 128)};
    EXPECT_EQ(tests::refusalOf([&] { expandExportNotes(song, damaged); }), "Invalid note pitch.");
    damaged.notes = {note(-1, 10, 60)};
    EXPECT_EQ(tests::refusalOf([&] { expandExportNotes(song, damaged); }), "Note starts before the song.");
}

TEST(SmfWriter, PlansPortsAndChannels)
{
    Song song = songOfBars(1);
    // Two tracks ask for channel 0 and two for the drum channel. The second melodic track can move
    // to channel 1, but drums moved off channel 9 would no longer play as drums, so the second
    // drum track keeps 9 and goes to port 1.
    song.tracks = {midiTrack("a", 0), midiTrack("b", 0), midiTrack("drums", 9), midiTrack("more drums", 9)};
    const MidiChannelPlan plan = planMidiChannels(song);
    EXPECT_TRUE(plan.usesPorts);
    EXPECT_EQ(plan.ports, (std::vector<std::int32_t>{0, 0, 0, 1}));
    EXPECT_EQ(plan.channels, (std::vector<std::int32_t>{0, 1, 9, 9}));

    Song damaged = songOfBars(1);
    // Channels run from 0 to 15 and programs from 0 to 127, so 16 here and 128 below are the first
    // values out of range.
    damaged.tracks = {midiTrack("a", 16)};
    EXPECT_EQ(tests::refusalOf([&] { planMidiChannels(damaged); }), "MIDI channel or program is invalid.");
    damaged.tracks = {midiTrack("a", 0, 128)};
    MidiExportRange range;
    EXPECT_EQ(tests::refusalOf([&] { writeStandardMidiFile(damaged, range); }), "MIDI channel or program is invalid.");

    Song plain = songOfBars(1);
    // The channels already differ, so one port is enough.
    plain.tracks = {midiTrack("a", 0), midiTrack("b", 5)};
    EXPECT_FALSE(planMidiChannels(plain).usesPorts);
}

TEST(SmfWriter, HeldPedalsAreReleasedAtTheEnd)
{
    Song song = songOfBars(1);
    Track keys = midiTrack("Keys", 0);
    // Controller 64 at 127 is a held pedal. Controller 66 at 63 is just below the 64 that counts
    // as down, so it must get no release, and the expected tail has none.
    keys.controllers = {ControllerEvent{0, 64, 127, {}, {}}, ControllerEvent{0, 66, 63, {}, {}}};
    // The note starts at 2880 and ends with the bar at 3840, which gives the 960 ticks (0x87 0x40)
    // that open the tail.
    keys.notes = {note(2880, 960, 60)};
    song.tracks = {keys};
    MidiExportRange range;
    const MidiBytes file = writeStandardMidiFile(song, range);
    // The end of the second chunk: pedal release, then the note-off, at the declared end.
    const MidiBytes tail = hex({0x87, 0x40, 0xB0, 0x40, 0x00, 0x00, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    // Stops a file shorter than the tail here, before the iterator below could point ahead of its
    // beginning.
    ASSERT_GE(file.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), file.end() - static_cast<std::ptrdiff_t>(tail.size())));
}

// Our own writer's files read back with the notes the song sounds, track by track.
TEST(SmfWriter, ReadsBackTheSongsNotes)
{
    Song song = songOfBars(16);
    song.tempos = {TempoPoint{}, TempoPoint{}};
    // 96 and 150 BPM are exactly 625,000 and 400,000 microseconds a quarter note, so the file's
    // whole numbers lose nothing and the tempo check below can be as strict as 1e-9.
    song.tempos[0].bpm = 96.0;
    song.tempos[1].tick = 7680;
    song.tempos[1].bpm = 150.0;
    MeterPoint waltz;
    // Four bars of 4/4 come before it, 4 * 3840 ticks.
    waltz.tick = 15360;
    waltz.numerator = 3;
    song.meters = {MeterPoint{}, waltz};
    Track bass = midiTrack("Bass", 1, 33);
    Track keys = midiTrack("Keys", 1, 4); // the same channel: the plan moves it
    Track drums = midiTrack("Drums", 9);
    for (int i = 0; i < 64; ++i) {
        // The velocity stays within 1 to 127; a 0 would read back as a note-off. Lengths of 480 to
        // 680 end before the next note, 960 ticks on.
        bass.notes.push_back(note(i * 960, 480 + (i % 3) * 100, 36 + i % 12, 1 + (i * 37) % 127));
        // Most of these notes overlap the next one, but a pitch returns after seven steps, 3360
        // ticks, so no two of the same pitch are nested. Every fifth note lasts a single tick, the
        // shortest length.
        keys.notes.push_back(note(i * 480, i % 5 == 0 ? 1 : 960, 60 + i % 7));
        drums.notes.push_back(note(i * 240, 120, 36 + i % 4, 110));
    }
    keys.controllers = {ControllerEvent{100, 7, 90, {}, {}}};
    song.tracks = {bass, keys, drums};

    // The whole song, then a middle part moved to tick 0, then the keys alone from tick 3000
    // without moving. Both later ranges cut notes: the bass note at 29760 keeps 240 of its 580
    // ticks before 30000, and the keys note at 2880 starts at 3000 instead.
    for (const MidiExportRange& requested : {MidiExportRange{-1, 0, -1, false}, MidiExportRange{-1, 7680, 30000, true},
                                             MidiExportRange{1, 3000, -1, false}}) {
        // A copy, because the writer changes the range; its toTick is needed for the length check
        // below.
        MidiExportRange range = requested;
        SCOPED_TRACE(std::to_string(range.track) + " " + std::to_string(range.fromTick));
        checkNestedSamePitchNotes(song, validateMidiExportRange(song, range));
        const MidiBytes bytes = writeStandardMidiFile(song, range);
        const MidiFileImport read = readStandardMidiBytes(std::string(bytes.begin(), bytes.end()));
        // A rebased file counts from fromTick, so song tick 7680 is 0 in it. Otherwise file and
        // song ticks agree.
        const std::int64_t origin = range.rebase ? range.fromTick : 0;

        std::vector<const Track*> exported;
        for (std::size_t i = 0; i < song.tracks.size(); ++i)
            if (range.track < 0 || static_cast<std::size_t>(range.track) == i)
                exported.push_back(&song.tracks[i]);
        // The tempo track must not come back as one of the song's. The counts have to match before
        // the loop uses one index for both lists.
        ASSERT_EQ(read.tracks.size(), exported.size());
        for (std::size_t i = 0; i < exported.size(); ++i) {
            const std::vector<Note> expected = exportTrackNotes(song, *exported[i], range);
            const Track& back = read.tracks[i];
            // Compares the beginning of the name, so text after the song's own name is allowed.
            EXPECT_EQ(back.name.substr(0, exported[i]->name.size()), exported[i]->name);
            EXPECT_EQ(back.program, exported[i]->program);
            ASSERT_EQ(back.notes.size(), expected.size());
            for (std::size_t n = 0; n < expected.size(); ++n) {
                // Notes are compared position by position, so their order counts too. The first
                // mismatch ends the test, as later ones would mostly repeat it.
                ASSERT_EQ(back.notes[n].startTick, expected[n].startTick - origin) << n;
                ASSERT_EQ(back.notes[n].lengthTicks, expected[n].lengthTicks) << n;
                ASSERT_EQ(back.notes[n].pitch, expected[n].pitch) << n;
                ASSERT_EQ(back.notes[n].velocity, expected[n].velocity) << n;
            }
        }
        // The tempo map comes back as the song's.
        for (const TempoPoint& point : read.tempoPoints)
            EXPECT_NEAR(point.bpm, song.tempoAtTick(point.tick + origin), 1e-9) << point.tick;
        // The length comes from the end of track, not from the last note: 30000 - 7680 = 22320 for
        // the middle range.
        EXPECT_EQ(read.lengthTicks, range.toTick - origin);
    }

    // Imported into a new song, the tracks sound the source song's notes.
    MidiExportRange whole;
    const MidiBytes bytes = writeStandardMidiFile(song, whole);
    const MidiFileImport read = readStandardMidiBytes(std::string(bytes.begin(), bytes.end()));
    // Much shorter than the file, so the import has to place notes far past the song's one bar.
    Song imported = songOfBars(1);
    addImportedMidiTracks(imported, read, 0, "import-00000000000000000000000000000001");
    ASSERT_EQ(imported.tracks.size(), song.tracks.size());
    for (std::size_t i = 0; i < song.tracks.size(); ++i) {
        // Channel is left out because the export plan moves the keys off the channel they share
        // with the bass.
        auto key = [](const Note& n) { return std::make_tuple(n.startTick, n.pitch, n.lengthTicks, n.velocity); };
        std::vector<std::tuple<std::int64_t, int, std::int64_t, int>> source;
        std::vector<std::tuple<std::int64_t, int, std::int64_t, int>> back;
        for (const Note& n : song.tracks[i].notes)
            source.push_back(key(n));
        for (const Note& n : imported.tracks[i].notes)
            back.push_back(key(n));
        // Sorting makes this a comparison of which notes there are, whatever order the import
        // stored them in.
        std::sort(source.begin(), source.end());
        std::sort(back.begin(), back.end());
        EXPECT_EQ(back, source) << song.tracks[i].name;
        EXPECT_FALSE(imported.tracks[i].midiClips.empty());
    }
}

} // namespace
} // namespace velmora
