// What accepted events become: ticks at 960 PPQ, note pairing, tracks per port
// and channel, names, programs, pitch bends, tempo and meter points, warnings.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "midi_files/standard_midi_file_reader.h"
#include "model/timing/meter_map.h"
#include "model/song.h"
#include "smf_bytes.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::noteTrack;
using tests::smfFile;
using tests::SmfTrack;

const char* const zeroLength = "Zero-length notes were expanded to one internal tick.";
const char* const overlap =
    "Overlapping same-pitch notes were preserved. Receiving instruments may interpret retriggers differently.";
const char* const unmatched = "Unmatched note-off messages were omitted.";
const char* const unclosed = "Unclosed notes were ended at the source track's declared end.";
const char* const laterProgram =
    "Program changes after the initial assignment were omitted; each internal track has one program.";
const char* const nonzeroProgram = "A nonzero-time program change was applied as the track's initial program.";
const char* const sharedTempo = "Tempo events sharing an internal tick retain the final chronological value; the "
                                "first/conductor track takes priority for simultaneous cross-track conflicts.";

// Compares the whole text, so a reworded warning counts as absent, also in the checks that expect
// none.
bool hasWarning(const MidiFileImport& read, const std::string& text)
{
    return std::find(read.warnings.begin(), read.warnings.end(), text) != read.warnings.end();
}

// Packs the value as three bytes, high byte first, as the tempo event stores it: 500000 is
// 0x07A120 and gives 07 A1 20. The braces build the string from single characters, so a zero byte
// is kept. The value must fit in 24 bits.
std::string tempoBytes(std::uint32_t microseconds)
{
    return {static_cast<char>(microseconds >> 16), static_cast<char>(microseconds >> 8),
            static_cast<char>(microseconds)};
}

// Ticks going in are at the file's own division; start and length are the expected result at 960
// PPQ.
struct NoteCase {
    const char* name;
    int division;
    int onTick;
    int offTick;
    std::int64_t start;
    std::int64_t length;
    bool zeroLengthWarning;
};

TEST(MidiImportConversion, ConvertsTicksToTheProjectResolution)
{
    // Start and end are rounded separately and the length is their difference. At 1920 PPQ ticks 1
    // and 3 become 0.5 and 1.5, which round to 1 and 2, giving length 1; ticks 10 and 11 become 5
    // and 6. When the two ends coincide, the note is widened to one tick and a warning is added.
    const std::vector<NoteCase> cases = {
        {"480 PPQ doubles", 480, 1, 2, 2, 2, false},        {"1920 PPQ rounds halves up", 1920, 1, 3, 1, 1, false},
        {"1920 PPQ short note", 1920, 10, 11, 5, 1, false}, {"same tick on and off", 1920, 10, 10, 5, 1, true},
        {"960 PPQ is exact", 960, 7, 1000, 7, 993, false},  {"96 PPQ", 96, 3, 5, 30, 20, false},
    };
    for (const NoteCase& c : cases) {
        SmfTrack track;
        track.event(static_cast<std::uint32_t>(c.onTick), {0x90, 64, 77})
            .event(static_cast<std::uint32_t>(c.offTick - c.onTick), {0x80, 64, 0})
            .end();
        const MidiFileImport read = readStandardMidiBytes(smfFile(0, c.division, {track}));
        ASSERT_EQ(read.tracks.size(), 1u) << c.name;
        ASSERT_EQ(read.tracks[0].notes.size(), 1u) << c.name;
        const Note& note = read.tracks[0].notes[0];
        EXPECT_EQ(note.startTick, c.start) << c.name;
        EXPECT_EQ(note.lengthTicks, c.length) << c.name;
        EXPECT_EQ(note.pitch, 64) << c.name;
        EXPECT_EQ(note.velocity, 77) << c.name;
        EXPECT_TRUE(note.locked) << c.name;
        EXPECT_EQ(hasWarning(read, zeroLength), c.zeroLengthWarning) << c.name;
        // This warning depends on the division alone: 480 PPQ converts without loss and still gets
        // it.
        EXPECT_EQ(hasWarning(read, "Source timing was rounded from " + std::to_string(c.division) + " PPQ to 960 PPQ."),
                  c.division != 960)
            << c.name;
    }
}

TEST(MidiImportConversion, PairsNotesFirstInFirstOut)
{
    SmfTrack track;
    // The note-off at 200 must close the note begun at 0, and the one at 300 the note begun at
    // 100, so both last 200 ticks. Closing the newest first would give lengths of 100 and 300.
    // Pitch 62 starts at 310 and is ended by the track end at 400, hence its length of 90.
    track.event(0, {0x90, 60, 100})
        .event(100, {0x90, 60, 90})
        .event(100, {0x80, 60, 0})
        .event(100, {0x90, 60, 0}) // a note-on of velocity 0 ends a note too
        .event(0, {0x80, 61, 0}) // no open note
        .event(10, {0x90, 62, 50}) // never closed
        .end(90);
    const MidiFileImport read = readStandardMidiBytes(smfFile(0, 960, {track}));
    ASSERT_EQ(read.tracks.size(), 1u);
    const auto& notes = read.tracks[0].notes;
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].startTick, 0);
    EXPECT_EQ(notes[0].lengthTicks, 200);
    EXPECT_EQ(notes[0].velocity, 100);
    EXPECT_EQ(notes[1].startTick, 100);
    EXPECT_EQ(notes[1].lengthTicks, 200);
    EXPECT_EQ(notes[1].velocity, 90);
    EXPECT_EQ(notes[2].pitch, 62);
    EXPECT_EQ(notes[2].startTick, 310);
    EXPECT_EQ(notes[2].lengthTicks, 90);
    EXPECT_TRUE(hasWarning(read, overlap));
    EXPECT_TRUE(hasWarning(read, unmatched));
    EXPECT_TRUE(hasWarning(read, unclosed));
    EXPECT_EQ(read.trackEndTicks.at("import-1-ch1"), 400);
    EXPECT_EQ(read.lengthTicks, 400);
}

TEST(MidiImportConversion, AnUnmatchedNoteOffMakesNoTrack)
{
    SmfTrack track;
    // Channel 2 gets only a velocity-0 note-on, which acts as a note-off with nothing to close. It
    // must not count as a second channel either, or the name would carry a channel suffix.
    track.event(0, {0x91, 60, 0}).event(0, {0x90, 60, 1}).end(10);
    const MidiFileImport read = readStandardMidiBytes(smfFile(0, 960, {track}));
    ASSERT_EQ(read.tracks.size(), 1u);
    EXPECT_EQ(read.tracks[0].id, "import-1-ch1");
    EXPECT_EQ(read.tracks[0].name, "Imported 1");
    EXPECT_TRUE(hasWarning(read, unmatched));
}

TEST(MidiImportConversion, MakesOneTrackPerPortAndChannel)
{
    SmfTrack drums;
    drums.meta(0, 0x03, "Drums").event(0, {0x90, 60, 1}).event(0, {0x99, 36, 1}).end(10);
    SmfTrack oneChannel;
    oneChannel.meta(0, 0x03, "Bass").event(0, {0x91, 40, 1}).end(10);
    SmfTrack programAndNotes;
    // The program change on channel 1 makes no track without notes there, but the chunk still
    // counts as using two channels, so its one track is named with its channel. That track keeps
    // program 0, as the 5 belongs to the other channel.
    programAndNotes.event(0, {0xC0, 5}).event(0, {0x91, 40, 1}).end(10);
    SmfTrack ports;
    // Port numbers are stored from 0 and shown from 1, and port 0 is left out of ids and names.
    // The explicit string length is needed for the zero byte, which would otherwise end the text.
    ports.meta(0, 0x21, std::string("\x01", 1))
        .event(0, {0x99, 36, 1})
        .meta(0, 0x21, std::string("\x00", 1))
        .event(0, {0x90, 36, 1})
        .end(10);
    const MidiFileImport read = readStandardMidiBytes(smfFile(1, 960, {drums, oneChannel, programAndNotes, ports}));

    struct Expected {
        const char* id;
        const char* name;
        int channel;
        int role;
    };
    // The order within a chunk does not follow the events: in the fourth chunk the port 2 note
    // comes first but its track is last. Channel 10, stored as 9, gets role 2 and the other
    // channels here role 5.
    const std::vector<Expected> expected = {
        {"import-1-ch1", "Drums \xC2\xB7 Ch 1", 0, 5},
        {"import-1-ch10", "Drums \xC2\xB7 Ch 10", 9, 2},
        {"import-2-ch2", "Bass", 1, 5},
        {"import-3-ch2", "Imported 3 \xC2\xB7 Ch 2", 1, 5},
        {"import-4-ch1", "Imported 4 \xC2\xB7 Ch 1", 0, 5},
        {"import-4-port2-ch10", "Imported 4 \xC2\xB7 Port 2 \xC2\xB7 Ch 10", 9, 2},
    };
    ASSERT_EQ(read.tracks.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Track& track = read.tracks[i];
        EXPECT_EQ(track.id, expected[i].id);
        EXPECT_EQ(track.name, expected[i].name);
        EXPECT_EQ(track.midiChannel, expected[i].channel) << track.id;
        EXPECT_EQ(track.role, expected[i].role) << track.id;
        EXPECT_EQ(track.program, 0) << track.id;
        EXPECT_TRUE(track.locked) << track.id;
        EXPECT_EQ(read.trackEndTicks.count(track.id), 1u);
    }
}

TEST(MidiImportConversion, KeepsTheFirstProgramOnly)
{
    SmfTrack same;
    same.event(0, {0xC0, 5}).event(960, {0xC0, 5}).event(0, {0x90, 60, 1}).end(10);
    SmfTrack other = same;
    // Cuts off the end event, one byte of delta time and three of message, so that a different
    // program change can be added at tick 960 before a new end. The copied track only repeats
    // program 5 there, which raises no warning.
    other.bytes.resize(other.bytes.size() - 4);
    other.event(0, {0xC0, 7}).end(10);
    SmfTrack late;
    // The first program counts wherever it stands: 9 at tick 960 is taken for the whole track,
    // with a warning because it is not at time zero.
    late.event(960, {0xC0, 9}).event(0, {0x90, 60, 1}).end(10);

    const MidiFileImport a = readStandardMidiBytes(smfFile(0, 960, {same}));
    EXPECT_EQ(a.tracks[0].program, 5);
    EXPECT_FALSE(hasWarning(a, laterProgram));
    EXPECT_FALSE(hasWarning(a, nonzeroProgram));
    const MidiFileImport b = readStandardMidiBytes(smfFile(0, 960, {other}));
    EXPECT_EQ(b.tracks[0].program, 5);
    EXPECT_TRUE(hasWarning(b, laterProgram));
    const MidiFileImport c = readStandardMidiBytes(smfFile(0, 960, {late}));
    EXPECT_EQ(c.tracks[0].program, 9);
    EXPECT_TRUE(hasWarning(c, nonzeroProgram));
}

TEST(MidiImportConversion, KeepsControllersAndPitchBends)
{
    SmfTrack track;
    // A bend sends its low seven bits first: 00 40 is 8192, the centre, 7F 7F is 16383 and maps to
    // 1.0, and 00 00 maps to -1.0. The first two share tick 10, so only the second of them is
    // kept.
    track.event(0, {0xB0, 7, 100})
        .event(0, {0xB0, 0, 1}) // bank select stays too
        .event(10, {0xE0, 0x00, 0x40})
        .event(0, {0x7F, 0x7F}) // running status, same tick: the final value stays
        .event(10, {0xE0, 0x00, 0x00})
        .end(10);
    const MidiFileImport read = readStandardMidiBytes(smfFile(0, 960, {track}));
    ASSERT_EQ(read.tracks.size(), 1u);
    const Track& t = read.tracks[0];
    ASSERT_EQ(t.controllers.size(), 2u);
    EXPECT_EQ(t.controllers[0].controller, 7);
    EXPECT_EQ(t.controllers[0].value, 100);
    EXPECT_EQ(t.controllers[1].controller, 0);
    ASSERT_EQ(read.pitchBendLanes.size(), 1u);
    const AutomationLane& lane = read.pitchBendLanes[0];
    EXPECT_EQ(lane.id, "import-1-ch1-pitch-bend");
    EXPECT_EQ(lane.targetId, "import-1-ch1");
    EXPECT_EQ(lane.target, static_cast<int>(AutomationTarget::PitchBend));
    ASSERT_EQ(lane.points.size(), 2u);
    EXPECT_EQ(lane.points[0].tick, 10);
    EXPECT_DOUBLE_EQ(lane.points[0].value, 1.0);
    // The kept bend is the fourth event of the chunk, and its id carries that number rather than
    // its place in the lane.
    EXPECT_EQ(lane.points[0].id, "import-1-ch1-bend-4");
    EXPECT_EQ(lane.points[0].curve, static_cast<int>(AutomationCurve::Hold));
    EXPECT_DOUBLE_EQ(lane.points[1].value, -1.0);
    EXPECT_TRUE(hasWarning(read, "Pitch-bend messages sharing an internal tick retain their final value."));
    EXPECT_TRUE(hasWarning(read,
                           "Pitch-bend automation is preserved as 14-bit messages. Built-in instruments use "
                           "a two-semitone bend range; hosted instruments may interpret their RPN pitch-range "
                           "setup."));
    EXPECT_EQ(read.trackEndTicks.at("import-1-ch1"), 30);
}

TEST(MidiImportConversion, CollectsTempoAndMeterFromEveryChunk)
{
    SmfTrack conductor;
    // 400000 microseconds per quarter note are 150 BPM. In the meter bytes the denominator is a
    // power of two, so 03 02 means 3/4. The later tempo, at tick 1920 of 480 PPQ, lands on 3840.
    conductor.meta(0, 0x51, tempoBytes(400000))
        .meta(0, 0x58, std::string("\x03\x02\x18\x08", 4))
        .meta(1920, 0x51, tempoBytes(1000000))
        .end();
    SmfTrack music = noteTrack();
    // Puts a competing tempo in front of the ready-made note track. Its delta time is 0, so the
    // notes keep their ticks.
    music.bytes = SmfTrack().meta(0, 0x51, tempoBytes(500000)).bytes + music.bytes;
    const MidiFileImport read = readStandardMidiBytes(smfFile(1, 480, {conductor, music}));
    ASSERT_EQ(read.tempoPoints.size(), 2u);
    EXPECT_EQ(read.tempoPoints[0].tick, 0);
    EXPECT_DOUBLE_EQ(read.tempoPoints[0].bpm, 150.0); // the conductor chunk wins at one instant
    EXPECT_EQ(read.tempoPoints[1].tick, 3840);
    EXPECT_DOUBLE_EQ(read.tempoPoints[1].bpm, 60.0);
    ASSERT_EQ(read.meterPoints.size(), 1u);
    EXPECT_EQ(read.meterPoints[0].numerator, 3);
    EXPECT_EQ(read.meterPoints[0].denominator, 4);
    EXPECT_TRUE(hasWarning(read, sharedTempo));
    // The counts are those left after merging: the file holds three tempo events, but two share
    // tick 0 and leave one.
    EXPECT_TRUE(hasWarning(read,
                           "Source MIDI starts at 150.000000 BPM; 2 tempo and 1 meter events. Project timing "
                           "is kept unless Use file tempo and meter is selected."));
    EXPECT_EQ(read.lengthTicks, 3840);
}

TEST(MidiImportConversion, AFileWithoutTimingGetsTheDefaultsAndSortedWarnings)
{
    const MidiFileImport read = readStandardMidiBytes(smfFile(0, 960, {noteTrack()}));
    ASSERT_EQ(read.tempoPoints.size(), 1u);
    EXPECT_DOUBLE_EQ(read.tempoPoints[0].bpm, 120.0);
    ASSERT_EQ(read.meterPoints.size(), 1u);
    EXPECT_EQ(read.meterPoints[0].numerator, 4);
    // The list is compared whole, so it also shows that a 960 PPQ file gets no rounding warning.
    // The 1 tempo and 1 meter counted here are the defaults filled in.
    const std::vector<std::string> expected = {
        "Imported tracks and notes are locked. Harmony and musical roles are not inferred; assign them explicitly "
        "before composing around the import.",
        "MIDI port/channel combinations are imported as independent tracks. Source channels are retained; export "
        "may assign separate ports/channels to keep internal instruments independent.",
        "Source MIDI starts at 120.000000 BPM; 1 tempo and 1 meter events. Project timing is kept unless Use file "
        "tempo and meter is selected.",
        "The MIDI file has no tempo events; its source tempo defaults to 120 BPM.",
    };
    EXPECT_EQ(read.warnings, expected);
    EXPECT_TRUE(std::is_sorted(read.warnings.begin(), read.warnings.end()));
}

TEST(MidiImportConversion, RepairsTrackNames)
{
    MidiImportWarnings warnings;
    // The bad first byte becomes a three-byte replacement character, which makes 65538 bytes. The
    // cut to 65536 then drops two of the 65535 letters; the repair and the cut each add a warning.
    std::string bytes(65536, 'a');
    bytes[0] = '\xFF';
    const std::string repaired = repairMidiTrackName(bytes, warnings);
    EXPECT_EQ(repaired.size(), 65536u);
    EXPECT_EQ(repaired.substr(0, 3), "\xEF\xBF\xBD");
    EXPECT_EQ(repaired.substr(3), std::string(65533, 'a'));
    EXPECT_EQ(warnings.size(), 2u);

    MidiImportWarnings none;
    std::string utf8;
    while (utf8.size() < 2000)
        utf8 += "\xC3\xA9";
    EXPECT_EQ(repairMidiTrackName(utf8, none), utf8);
    EXPECT_TRUE(none.empty());

    MidiImportWarnings nul;
    // The input is given its length so the zero bytes count. The expected text is split because a
    // following b would be read as part of the hex escape.
    EXPECT_EQ(repairMidiTrackName(std::string("a\0b\0", 4), nul),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_EQ(*nul.begin(), "NUL bytes in MIDI track names were replaced with the Unicode replacement character.");

    // A cut never splits a sequence.
    MidiImportWarnings cut;
    // The euro sign takes bytes 3 to 5, so a limit of 4 falls inside it and the whole sign goes.
    std::string text = "ab\xE2\x82\xAC";
    shortenMidiTrackName(text, 4, cut);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(cut.size(), 1u);
}

TEST(MidiImportConversion, RefusesMaterialPastTheTimeline)
{
    const std::string notesBeyond = "Imported MIDI notes exceed the supported 120,000-quarter-note timeline length.";
    // A zero-length note at the last tick widens past it.
    SmfTrack lastTick;
    // The timeline ends at 120,000 quarter notes times 960, or 115,200,000 ticks, halved here for
    // 480 PPQ. This note starts on that last tick and is widened to one tick, ending at
    // 115,200,001. The other track's note ends exactly on the limit and is accepted.
    lastTick.delta(115'200'000 / 2).raw({0x90, 60, 1}).event(0, {0x80, 60, 0}).end();
    SmfTrack atLimit;
    atLimit.event(0, {0x90, 60, 1}).delta(115'200'000 / 2).raw({0x80, 60, 0}).end();
    EXPECT_EQ(tests::refusalOf([&] { readStandardMidiBytes(smfFile(0, 480, {lastTick})); }), notesBeyond);
    const MidiFileImport read = readStandardMidiBytes(smfFile(0, 480, {atLimit}));
    EXPECT_EQ(read.lengthTicks, 115'200'000);

    EXPECT_THROW(convertImportTick(960, -1), std::runtime_error);
    // Conversion has its own, higher bound. 268,435,455 / 960 is 279,620 in whole numbers; one
    // quarter note more converts to 268,436,160, just past it.
    EXPECT_EQ(tests::refusalOf([] { convertImportTick(1, 268'435'455 / 960 + 1); }),
              "Imported MIDI exceeds the supported timeline length.");
}

TEST(MidiImportConversion, AppliesTheFileTimingOverItsSpanOnly)
{
    SmfTrack conductor;
    conductor.meta(0, 0x51, tempoBytes(1000000)).meta(0, 0x58, std::string("\x03\x02\x18\x08", 4)).end();
    SmfTrack music;
    // This note makes the file's span 7680 ticks. Applied at 3840, the file's 60 BPM and 3/4 hold
    // up to tick 11519, and from 11520 the song's own 100 BPM and 4/4 return.
    music.event(0, {0x90, 60, 1}).event(7680, {0x80, 60, 0}).end();
    const MidiFileImport read = readStandardMidiBytes(smfFile(1, 960, {conductor, music}));

    Song song;
    song.tempos = {TempoPoint{}};
    song.tempos[0].bpm = 100.0;
    song.explicitLengthTicks = 40 * 3840;
    const Song before = song;
    std::vector<std::string> messages;
    EXPECT_TRUE(applyImportedMidiTiming(song, read, 3840, messages));
    EXPECT_DOUBLE_EQ(song.tempoAtTick(0), 100.0);
    EXPECT_DOUBLE_EQ(song.tempoAtTick(3840), 60.0);
    EXPECT_DOUBLE_EQ(song.tempoAtTick(3840 + 7679), 60.0);
    EXPECT_DOUBLE_EQ(song.tempoAtTick(3840 + 7680), 100.0);
    EXPECT_EQ(song.meterMap().pointAt(3840).numerator, 3);
    EXPECT_EQ(song.meterMap().pointAt(3840 + 7680).numerator, 4);
    EXPECT_EQ(messages.size(), 1u);

    Song untouched = before;
    // The span would end at 115,200,001, one tick too far, and the refusal must leave the song
    // equal to its copy, with no partial edit. Starting one tick earlier ends exactly on the limit
    // and is accepted.
    EXPECT_EQ(tests::refusalOf([&] { applyImportedMidiTiming(untouched, read, 115'200'000 - 7679, messages); }),
              "Imported timing exceeds the timeline limit.");
    EXPECT_EQ(untouched, before);
    EXPECT_EQ(tests::refusalOf([&] { applyImportedMidiTiming(untouched, read, 115'200'000 - 7680, messages); }),
              "(no refusal)");
}

} // namespace
} // namespace velmora
