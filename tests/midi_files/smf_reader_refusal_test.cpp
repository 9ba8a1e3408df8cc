// The reader's refusals: each damaged or unsupported structure gets its own sentence,
// and the first failing check in reading order decides it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi_files/standard_midi_file_reader.h"
#include "smf_bytes.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::be16;
using tests::be32;
using tests::noteTrack;
using tests::smfChunk;
using tests::smfFile;
using tests::smfHeader;
using tests::SmfTrack;

// Gives the sentence of the std::runtime_error the reader throws, or "(no refusal)" when the bytes
// are accepted, which the tests below compare with.
std::string refusalOf(const std::string& bytes)
{
    return tests::refusalOf<std::runtime_error>([&] { readStandardMidiBytes(bytes); });
}

// Wraps the track in a correct format 0 header and a chunk of the right length, so what is refused
// lies in the track's own events.
std::string withTrack(SmfTrack track)
{
    return smfFile(0, 960, {track});
}

struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
};

TEST(SmfReaderRefusal, RefusesEachDamagedStructureWithItsSentence)
{
    const std::string notSmf = "This is not a Standard MIDI File (missing MThd header).";
    const std::string headerLength = "Damaged MIDI header length.";
    // The escapes are the UTF-8 en dash. The literal is split after them because a hex escape
    // takes in every hex digit that follows, and the 1 of 1024 would become part of it.
    const std::string format = "Only MIDI format 0 and 1 with 1\xE2\x80\x93"
                               "1024 tracks are supported.";
    const std::string smpte = "SMPTE-timed MIDI is not supported. Export from the source using ticks per quarter note.";
    const std::string endOfChunk = "Damaged MIDI: unexpected end of chunk.";
    const std::string meter = "MIDI meter exceeds the supported 1\xE2\x80\x93"
                              "64 numerator/denominator range.";
    // A valid chunk for the cases that damage the header or the chunk order.
    const std::string track = smfChunk(noteTrack());

    SmfTrack longName;
    // One byte over 64 KiB; the note gives the file something to keep, so the name is what is
    // wrong with it.
    longName.meta(0, 0x03, std::string(65537, 'a')).event(0, {0x90, 60, 1}).end();
    SmfTrack trailing = noteTrack();
    // noteTrack() has already ended the track, so this byte lies inside the chunk but after the
    // end-of-track event.
    trailing.raw({0x00});
    SmfTrack fiveByteDelta;
    // The fourth delta byte, 0x80, still has its high bit set and asks for a fifth.
    fiveByteDelta.raw({0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 1});
    SmfTrack cutDelta;
    // The high bit promises another byte, but the chunk stops here.
    cutDelta.raw({0x81});
    SmfTrack runningAfterMeta;
    // The last event has data bytes and no status. The meta event between cancels the running
    // status of the note-on, so 60, 0 can't be taken as a note.
    runningAfterMeta.event(0, {0x90, 60, 100}).meta(0, 0x01, "x").event(10, {60, 0}).end();
    SmfTrack runningAfterSysex;
    // The same with a system exclusive event of one byte, 0xF7, between the two notes.
    runningAfterSysex.event(0, {0x90, 60, 100}).event(0, {0xF0, 0x01, 0xF7}).event(10, {60, 0}).end();
    SmfTrack clock;
    clock.event(0, {0xF8}).end();
    SmfTrack sysexPastChunk;
    // Declares 16 bytes, but 5 are left in the chunk: 0x01 and the four of end().
    sysexPastChunk.event(0, {0xF0, 0x10, 0x01}).end();
    SmfTrack metaPastChunk;
    // Declares 32 bytes where 'a' and the four bytes of end() are left.
    metaPastChunk.event(0, {0xFF, 0x01, 0x20, 'a'}).end();
    SmfTrack badVelocity;
    // A data byte has seven bits, so 0x80 is the first value out of range.
    badVelocity.event(0, {0x90, 60, 0x80}).end();
    SmfTrack badPort;
    badPort.meta(0, 0x21, std::string("\x01\x02", 2)).end();
    SmfTrack zeroTempo;
    // Three bytes is the right length for a tempo; zero microseconds per quarter note is the
    // damage.
    zeroTempo.meta(0, 0x51, std::string(3, '\0')).end();
    SmfTrack shortTempo;
    shortTempo.meta(0, 0x51, std::string("\x07\xA1", 2)).end();
    SmfTrack meter65;
    // The first byte is the numerator, 65. The second is a power of two, 2 for a denominator of 4.
    meter65.meta(0, 0x58, std::string("\x41\x02\x18\x08", 4)).end();
    SmfTrack meter128th;
    // 2 to the power 7 is 128, the first denominator past 64.
    meter128th.meta(0, 0x58, std::string("\x04\x07\x18\x08", 4)).end();
    SmfTrack shortMeter;
    shortMeter.meta(0, 0x58, std::string("\x04\x02\x18", 3)).end();
    SmfTrack badKey;
    // The explicit length keeps the zero byte; without it the string would end at the zero and be
    // empty.
    badKey.meta(0, 0x59, std::string("\x00", 1)).end();
    SmfTrack endWithData;
    // There is no end() here because the event under test is itself the end of track, with a
    // length of 1 where 0 belongs.
    endWithData.event(0, {0x90, 60, 1}).event(0, {0xFF, 0x2F, 0x01, 0x00});
    SmfTrack noEnd;
    noEnd.event(0, {0x90, 60, 1}).event(10, {0x80, 60, 0});
    SmfTrack onlyMeta;
    // Well formed from name to end, but with no channel event there is no track to import.
    onlyMeta.meta(0, 0x03, "Conductor").meta(0, 0x51, std::string("\x07\xA1\x20", 3)).end(960);
    SmfTrack onlyProgram;
    onlyProgram.event(0, {0xC0, 5}).end(960);
    SmfTrack farDelta;
    // The delta is the largest four bytes can hold, 268,435,455 ticks. At 960 ticks a quarter note
    // that is about 279,620 quarter notes, so the timeline limit refuses it and not the encoding.
    farDelta.event(0, {0x90, 60, 1}).meta(0x0FFFFFFF, 0x01, "text").end();
    SmfTrack startsWithData;
    // Used as a second track, after one that held channel events: running status must not carry
    // over from chunk to chunk.
    startsWithData.event(0, {60, 0}).end();

    // Headers that disagree with what follows are put together by hand, since smfFile takes its
    // track count from the vector. The division 0xE728 has its top bit set, which marks SMPTE
    // timing.
    const std::vector<Case> cases = {
        {"three bytes", "MTh", "Damaged MIDI: chunk or event length exceeds file."},
        {"RIFF", "RIFF" + be32(4) + "WAVE", notSmf},
        {"header length 5", "MThd" + be32(5) + be16(0) + be16(1) + be16(960) + track, headerLength},
        {"header length past file", "MThd" + be32(4000) + be16(0) + be16(1) + be16(960) + track, headerLength},
        {"header cut in its length", "MThd" + std::string("\0\0", 2), endOfChunk},
        {"format 2", smfHeader(2, 1, 960) + track, format},
        {"format 0 with two tracks", smfHeader(0, 2, 960) + track + track, format},
        {"no tracks", smfHeader(1, 0, 960), format},
        {"1025 tracks", smfHeader(1, 1025, 960) + track, format},
        {"SMPTE division", smfHeader(0, 1, 0xE728) + track, smpte},
        {"division 0", smfHeader(0, 1, 0) + track, smpte},
        {"other chunk before the track", smfHeader(0, 1, 960) + "XFIH" + be32(0) + track,
         "Damaged MIDI: expected a track chunk."},
        {"other chunk after the tracks", smfHeader(0, 1, 960) + track + "XFIH" + be32(0),
         "Damaged MIDI: unexpected bytes after declared tracks."},
        {"another track after the declared ones", smfHeader(0, 1, 960) + track + track,
         "Damaged MIDI: unexpected bytes after declared tracks."},
        {"missing track chunk", smfHeader(1, 2, 960) + track, "Damaged MIDI: chunk or event length exceeds file."},
        {"track length past file", smfHeader(0, 1, 960) + "MTrk" + be32(100) + noteTrack().bytes,
         "Damaged MIDI: truncated track chunk."},
        {"empty track chunk", smfHeader(0, 1, 960) + "MTrk" + be32(0),
         "Damaged MIDI: track is missing its end-of-track event."},
        {"no end of track", withTrack(noEnd), "Damaged MIDI: track is missing its end-of-track event."},
        {"byte after end of track", withTrack(trailing),
         "Damaged MIDI: invalid end-of-track event or trailing events."},
        {"end of track with data", withTrack(endWithData),
         "Damaged MIDI: invalid end-of-track event or trailing events."},
        {"five-byte delta", withTrack(fiveByteDelta), "Damaged MIDI: variable-length value exceeds four bytes."},
        {"delta cut by chunk end", withTrack(cutDelta), endOfChunk},
        {"running status after meta", withTrack(runningAfterMeta),
         "Damaged MIDI: running status has no channel status."},
        {"running status after sysex", withTrack(runningAfterSysex),
         "Damaged MIDI: running status has no channel status."},
        {"running status into the next chunk", smfFile(1, 960, {noteTrack(), startsWithData}),
         "Damaged MIDI: running status has no channel status."},
        {"timing clock", withTrack(clock), "Unsupported or damaged MIDI system event."},
        {"sysex past chunk", withTrack(sysexPastChunk), "Damaged MIDI: event length exceeds chunk."},
        {"meta past chunk", withTrack(metaPastChunk), "Damaged MIDI meta-event length."},
        {"velocity 0x80", withTrack(badVelocity), "Damaged MIDI channel data byte."},
        {"track name 65,537 bytes", withTrack(longName), "MIDI track name exceeds 64 KiB."},
        {"port event of two bytes", withTrack(badPort), "Damaged MIDI port-prefix event."},
        {"tempo 0", withTrack(zeroTempo), "Damaged MIDI tempo event."},
        {"tempo of two bytes", withTrack(shortTempo), "Damaged MIDI tempo event."},
        {"meter 65/4", withTrack(meter65), meter},
        {"meter 4/128", withTrack(meter128th), meter},
        {"meter of three bytes", withTrack(shortMeter), "Damaged MIDI meter event."},
        {"key of one byte", withTrack(badKey), "Damaged MIDI key event."},
        {"only meta events", withTrack(onlyMeta), "The MIDI file contains no supported note or controller tracks."},
        {"only a program change", withTrack(onlyProgram),
         "The MIDI file contains no supported note or controller tracks."},
        {"delta past the timeline", withTrack(farDelta),
         "Imported MIDI exceeds the supported 120,000-quarter-note timeline length."},
    };
    // The whole sentence is compared, so a case that is refused by another check than its own
    // fails too.
    for (const Case& c : cases)
        EXPECT_EQ(refusalOf(c.bytes), c.expected) << c.name;
}

TEST(SmfReaderRefusal, AcceptsTheEdgesOfEachRange)
{
    SmfTrack name64k;
    // Velocity 1 is the lowest that still counts as a note-on; 0 would be a note-off.
    name64k.meta(0, 0x03, std::string(65536, 'a')).event(0, {0x90, 60, 1}).end(10);
    SmfTrack meters;
    // Powers 0 and 6 give the denominators 1 and 64, and 0x40 is the numerator 64.
    meters.meta(0, 0x58, std::string("\x01\x00\x18\x08", 4))
        .meta(3840, 0x58, std::string("\x40\x06\x18\x08", 4))
        .event(0, {0x90, 60, 1})
        .end(10);
    // The four bytes past the usual six belong to the declared header length, so the reader has to
    // skip "abcd" to find the track chunk.
    std::string longHeader = "MThd" + be32(10) + be16(0) + be16(1) + be16(960) + "abcd" + smfChunk(noteTrack());
    std::string tracks1024 = smfHeader(1, 1024, 960);
    SmfTrack empty;
    empty.end();
    tracks1024 += smfChunk(noteTrack());
    // Starts at 1 because the note track is the first of the 1024. The rest hold an end of track
    // and nothing more.
    for (int i = 1; i < 1024; ++i)
        tracks1024 += smfChunk(empty);

    // The last division, 32,767, is 0x7FFF, the largest value that leaves the SMPTE bit clear.
    const std::vector<std::pair<const char*, std::string>> accepted = {
        {"64 KiB track name", smfFile(0, 960, {name64k})},
        {"meters 1/1 and 64/64", smfFile(0, 960, {meters})},
        {"header length 10", longHeader},
        {"format 1 with one track", smfFile(1, 960, {noteTrack()})},
        {"format 1 with 1024 tracks", tracks1024},
        {"division 1", smfFile(0, 1, {noteTrack()})},
        {"division 32,767", smfFile(0, 32767, {noteTrack()})},
    };
    for (const auto& [name, bytes] : accepted)
        EXPECT_EQ(refusalOf(bytes), "(no refusal)") << name;

    // Being accepted does not show that the values were read correctly, so the meters are checked
    // as well. The file's 960 division leaves tick 3840 as it is.
    const MidiFileImport read = readStandardMidiBytes(smfFile(0, 960, {meters}));
    ASSERT_EQ(read.meterPoints.size(), 2u);
    EXPECT_EQ(read.meterPoints[0].numerator, 1);
    EXPECT_EQ(read.meterPoints[0].denominator, 1);
    EXPECT_EQ(read.meterPoints[1].tick, 3840);
    EXPECT_EQ(read.meterPoints[1].numerator, 64);
    EXPECT_EQ(read.meterPoints[1].denominator, 64);
}

TEST(SmfReaderRefusal, CountsEveryEventAgainstTheTwoMillionLimit)
{
    // A text event is three bytes with a zero delta: 1,999,998 of them plus one
    // note-on and the end of track make exactly 2,000,000 events.
    auto fileWith = [](std::size_t textEvents) {
        SmfTrack track;
        track.event(0, {0x90, 60, 1});
        // Four bytes for each text event, delta included; the 16 more cover the note-on and the
        // end of track. This spares repeated copies of about 8 MB.
        track.bytes.reserve(textEvents * 4 + 16);
        for (std::size_t i = 0; i < textEvents; ++i)
            track.raw({0x00, 0xFF, 0x01, 0x00});
        track.end();
        return smfFile(0, 960, {track});
    };
    EXPECT_EQ(refusalOf(fileWith(1'999'998)), "(no refusal)");
    // One more text event makes 2,000,001, the first count to be refused.
    EXPECT_EQ(refusalOf(fileWith(1'999'999)), "Imported MIDI exceeds two million events.");
}

TEST(SmfReaderRefusal, ReadsFromDiskThroughTheSizeLimitedReader)
{
    // Checks that a missing file ends in a std::runtime_error, without fixing its wording.
    EXPECT_NE(
        tests::refusalOf<std::runtime_error>([] { readStandardMidiFile("/nonexistent-velmora-folder/none.mid"); }),
        "(no refusal)");
}

} // namespace
} // namespace velmora
