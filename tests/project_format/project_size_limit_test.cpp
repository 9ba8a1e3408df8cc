/*
 * Checks that a project's text may fill 128 MiB and not a byte more, and that the size predicted
 * for a text equals what the writers produce. The limit tests drive a ProjectSizeBuffer directly
 * or send a song through writeProjectText into a CountingStream, then read byteCount. The size
 * tests write the same values into a string and compare lengths. A refused write has to leave the
 * count unchanged, which the limit tests rely on when they read it after an error.
 */
#include "project_format/project_size_limit.h"

#include "model/song.h"
#include "project_format/canonical_base64.h"
#include "project_format/project_text.h"
#include "project_format/project_text_encoding.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace velmora {
namespace {
const std::string overLimit = "The serialized project exceeds the 128 MiB project limit.";

// A counting stream as the serialisability check builds it: failures keep their
// own type and message instead of becoming a stream error.
struct CountingStream {
    ProjectSizeBuffer buffer;
    std::ostream out{&buffer};
    // With badbit in the mask, the stream rethrows the exception its buffer threw; without it, an
    // insertion would swallow that exception and merely set badbit.
    CountingStream() { out.exceptions(std::ios_base::failbit | std::ios_base::badbit); }
};

// Writes 128 MiB through a 1 MiB chunk: nothing of the text is kept.
void writeMebibytes(std::ostream& out, int mebibytes)
{
    const std::string chunk(1048576, 'x');
    for (int index = 0; index < mebibytes; ++index)
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

// Fills a stream to exactly 128 MiB, then tries to pass the limit by a single character, a
// formatted number, a block or a forward seek. Each attempt needs its own stream, because a
// refused write leaves badbit set.
TEST(ProjectSizeLimit, ExactlyTheLimitPassesOneMoreByteFails)
{
    for (int extraWay = 0; extraWay < 4; ++extraWay) {
        CountingStream counting;
        writeMebibytes(counting.out, 127);
        counting.out << "END\n";
        // 127 MiB and the 4 bytes of the END line leave 1,048,576 - 4 bytes. The temporary string
        // lives until the full expression ends, so its pointer stays valid during the write.
        counting.out.write(std::string(1048576 - 4, 'y').data(), 1048576 - 4);
        EXPECT_EQ(counting.buffer.byteCount(), projectTextLimit);
        EXPECT_EQ(static_cast<std::uint64_t>(counting.out.tellp()), projectTextLimit);
        try {
            switch (extraWay) {
            case 0:
                counting.out.put('\n');
                break;
            case 1:
                counting.out << 7;
                break;
            case 2:
                counting.out.write("ab", 2);
                break;
            case 3:
                counting.out.seekp(1, std::ios_base::cur);
                break;
            }
            ADD_FAILURE() << "one byte over the limit was accepted (way " << extraWay << ")";
        } catch (const std::runtime_error& error) {
            // A stream error is a runtime_error too, so the catch clause alone would not tell it
            // from the limit error; the message does.
            EXPECT_EQ(error.what(), overLimit);
        }
        EXPECT_EQ(counting.buffer.byteCount(), projectTextLimit);
    }
}

// Positions are byte counts: the move by 10 counts as ten bytes, and a move by 0 only reports the
// position. Backward and absolute moves return -1 and change nothing, so one character and a block
// of three make 10 + 1 + 3 = 14.
TEST(ProjectSizeLimit, OnlyForwardMovesAreServed)
{
    ProjectSizeBuffer buffer;
    EXPECT_EQ(buffer.pubseekoff(10, std::ios_base::cur), std::streampos(10));
    EXPECT_EQ(buffer.pubseekoff(0, std::ios_base::cur), std::streampos(10));
    EXPECT_EQ(buffer.pubseekoff(-1, std::ios_base::cur), std::streampos(-1));
    EXPECT_EQ(buffer.pubseekoff(0, std::ios_base::beg), std::streampos(-1));
    EXPECT_EQ(buffer.pubseekpos(5), std::streampos(-1));
    EXPECT_EQ(buffer.pubsync(), 0);
    EXPECT_EQ(buffer.sputc('a'), 'a');
    EXPECT_EQ(buffer.sputn("bcd", 3), 3);
    EXPECT_EQ(buffer.byteCount(), 14u);
    // 14 + (limit - 13) is one byte too many. The refusal must keep the 14, or adding limit - 14
    // next would not land on the limit.
    EXPECT_THROW(buffer.addBytes(projectTextLimit - 13), std::runtime_error);
    buffer.addBytes(projectTextLimit - 14);
    EXPECT_EQ(buffer.byteCount(), projectTextLimit);
}

// Builds a plugin slot whose text size is set mainly by stateCharacters. Pass a multiple of 4,
// since base64 works in groups of four characters.
PluginState effect(const std::string& id, std::size_t stateCharacters)
{
    PluginState slot;
    slot.id = id;
    slot.name = "Velmora Delay";
    slot.format = "Velmora";
    slot.identifier = "velmora.effect.delay";
    slot.descriptionXml = "<PLUGIN/>";
    slot.state = std::string(stateCharacters, 'A'); // canonical: whole groups of zero bytes
    return slot;
}

// The size of the song's version-14 text as the serialisability check counts it.
std::uint64_t countedSize(const Song& song)
{
    CountingStream counting;
    writeProjectText(song, serializabilityPackageFolder(song), &counting.out, newestProjectTextVersion);
    return counting.buffer.byteCount();
}

// A real song whose text is exactly 128 MiB: six master effects whose states
// (each at most 16 MiB decoded) fill it, tuned to the byte by a description.
TEST(ProjectSizeLimit, ASongOfExactly128MiBOfTextPassesAndOneMoreByteFails)
{
    Song song;
    Section section;
    section.id = "section-1";
    section.name = "Intro";
    section.barCount = 8;
    section.energy = 0.5f;
    song.sections.push_back(section);
    Track track;
    track.id = "track-1";
    track.name = "Lead";
    song.tracks.push_back(track);
    song.tempos.push_back(TempoPoint{});
    constexpr std::size_t fullState = 22369620; // 16,777,215 bytes decoded
    for (int index = 0; index < 5; ++index)
        song.masterEffects.push_back(effect("fx-" + std::to_string(index), fullState));
    song.masterEffects.push_back(effect("fx-5", 20000000));

    // Grow the last state to leave about 500,000 bytes, then fill them exactly.
    std::uint64_t size = countedSize(song);
    // Guards the unsigned subtraction below, which would wrap to a huge length if fewer than
    // 500,000 bytes were left.
    ASSERT_LT(size, projectTextLimit - 600000);
    // Dividing by 4 and multiplying again drops a remainder of 1 to 3, so the state still ends on
    // a whole group: 1,800,003 would become 1,800,000 characters.
    song.masterEffects[5].state.append((projectTextLimit - size - 500000) / 4 * 4, 'A');
    size = countedSize(song);
    ASSERT_LE(size, projectTextLimit);
    ASSERT_GT(size, projectTextLimit - 600000);
    // Each plain x adds one byte, so the description can reach the limit exactly, where the state
    // moves in steps of four.
    song.masterEffects[5].descriptionXml.append(projectTextLimit - size, 'x');
    EXPECT_EQ(countedSize(song), projectTextLimit);
    checkProjectSerializable(song);

    song.masterEffects[5].descriptionXml.push_back('x');
    try {
        checkProjectSerializable(song);
        ADD_FAILURE() << "a text of 128 MiB and one byte was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), overLimit);
    }
}

// The long note and controller lists are counted from their values, not written:
// the count must equal the written text to the byte for every width of number,
// escaped text and stored float.
TEST(ProjectSizeLimit, CountedSizeEqualsTheWrittenTextForEveryKindOfNoteAndController)
{
    struct NoteCase {
        std::int64_t start;
        std::int64_t length;
        std::int32_t pitch;
        std::int32_t velocity;
        bool locked;
        const char* region;
        const char* id;
        float probability;
        std::int32_t ratchets;
        std::int64_t swing;
        std::int32_t chanceSeed;
    };
    const NoteCase notes[] = {
        {0, 1, 0, 1, false, "", "", 1.0f, 1, 0, 0},
        {9, 10, 127, 127, true, "clip-1", "n\"quoted\"", 0.0f, 32, -960, -1},
        {99'999, 123'456, 64, 100, false, "back\\slash", "n-2", 0.5f, 2, 960, 2'147'483'647},
        {1'000'000, 960, 60, 90, false, "", "", 0.1f, 7, -1, -2'147'483'647 - 1},
        {3'840, 480, 61, 91, true, "clip-1", "", 1e-7f, 1, 5, 12'345},
        {7'680, 480, 62, 92, false, "", "", 0.999999f, 3, 0, 0},
    };
    struct ControllerCase {
        std::int64_t tick;
        std::int32_t number;
        std::int32_t value;
        const char* region;
        const char* id;
    };
    const ControllerCase controllers[] = {
        {0, 0, 0, "", ""},
        {10, 127, 127, "clip-1", "c\"1\""},
        {1'123'456, 64, 9, "\\", "c-2"},
    };

    Song song;
    song.tempos.push_back(TempoPoint{});
    Section section;
    section.id = "section-1";
    section.name = "Verse";
    section.barCount = 300;
    song.sections.push_back(section);
    // Track 0 gets both lists, track 1 only controllers and track 2 only notes, so empty lists are
    // counted as well as filled ones.
    for (int t = 0; t < 3; ++t) {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Track \"" + std::to_string(t) + "\"";
        for (const NoteCase& c : notes) {
            Note note;
            note.startTick = c.start;
            note.lengthTicks = c.length;
            note.pitch = c.pitch;
            note.velocity = c.velocity;
            note.locked = c.locked;
            note.regionId = c.region;
            note.id = c.id;
            note.probability = c.probability;
            note.ratchets = c.ratchets;
            note.swingDelayTicks = c.swing;
            note.chanceSeed = c.chanceSeed;
            if (t != 1) // one track without notes
                track.notes.push_back(note);
        }
        for (const ControllerCase& c : controllers) {
            ControllerEvent event;
            event.tick = c.tick;
            event.controller = c.number;
            event.value = c.value;
            event.regionId = c.region;
            event.id = c.id;
            if (t != 2) // one track without controllers
                track.controllers.push_back(event);
        }
        song.tracks.push_back(track);
    }

    // Patterns write the chance seeds of their notes too, after the tracks.
    MidiPattern pattern;
    pattern.id = "pattern-1";
    pattern.name = "Riff \"1\"";
    pattern.lengthTicks = 3840;
    for (const NoteCase& c : notes) {
        Note note;
        // Folds the starts into the pattern's 3840 ticks: 99'999 becomes 159, while 0, 3'840 and
        // 7'680 all become 0. The ids use the unfolded start and so stay distinct.
        note.startTick = c.start % 3840;
        note.lengthTicks = 1;
        note.id = std::string("p-") + std::to_string(c.start);
        note.chanceSeed = c.chanceSeed;
        pattern.notes.push_back(note);
    }
    song.patterns.push_back(pattern);

    // Without a stream the text itself comes back and serves as the reference. It is written for
    // an empty folder, while countedSize passes validation.vlmp because the song has a pattern;
    // the sizes must agree all the same.
    const std::string text = writeProjectText(song, {}, nullptr, newestProjectTextVersion);
    EXPECT_EQ(countedProjectTextSize(song), text.size());
    EXPECT_EQ(countedSize(song), text.size());
}

// The counted field sizes against what the writers write, at every change of width
// and at the ends of the number types.
TEST(ProjectSizeLimit, FieldSizesEqualTheWrittenFields)
{
    const auto written = [](const std::function<void(std::ostream&)>& write) {
        std::ostringstream out;
        write(out);
        return static_cast<std::uint64_t>(out.str().size());
    };
    // The loop below negates positive values, which can never give the minimum, so it is listed
    // here together with the maximum.
    std::vector<std::int64_t> integers = {0, std::numeric_limits<std::int64_t>::min(),
                                          std::numeric_limits<std::int64_t>::max()};
    // The width changes at powers of ten, as from 99 to 100. The last power is 10 to the 18th: the
    // check before the next step sees that multiplying again would overflow.
    for (std::int64_t power = 1;; power *= 10) {
        for (const std::int64_t value : {power - 1, power, power + 1})
            integers.insert(integers.end(), {value, -value});
        if (power > std::numeric_limits<std::int64_t>::max() / 10)
            break;
    }
    for (const std::int64_t value : integers) {
        EXPECT_EQ(integerFieldSize(value), written([&](std::ostream& out) { writeIntegerField(out, value); })) << value;
        // Negative values turn into large unsigned ones, so -1 covers the widest case,
        // 18'446'744'073'709'551'615 with its 20 digits.
        const auto unsignedValue = static_cast<std::uint64_t>(value);
        EXPECT_EQ(unsignedFieldSize(unsignedValue),
                  written([&](std::ostream& out) { writeUnsignedField(out, unsignedValue); }))
            << unsignedValue;
    }
    for (const float value : {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 0.1f, 1e-7f, 3.4e38f, 0.999999f}) {
        EXPECT_EQ(floatFieldSize(value), written([&](std::ostream& out) { writeFloatField(out, value); })) << value;
    }
    for (const std::string_view text : {"", "plain", "\"", "a\\b", "\"\"\\"}) {
        EXPECT_EQ(textFieldSize(text), written([&](std::ostream& out) { writeTextField(out, text); })) << text;
    }
    EXPECT_EQ(booleanFieldSize, written([](std::ostream& out) { writeBooleanField(out, true); }));
    EXPECT_EQ(recordStartSize("note"), written([](std::ostream& out) { writeRecordStart(out, "note"); }));
}

// The folder is empty for a song with neither bars nor patterns, and either one alone yields the
// fixed name. Bars return to 0 before the pattern is added, so the last check depends on the
// pattern only.
TEST(ProjectSizeLimit, CountingWriterFolderFollowsBarsAndPatterns)
{
    Song song;
    EXPECT_TRUE(serializabilityPackageFolder(song).empty());
    song.arrangementBars = 1;
    EXPECT_EQ(serializabilityPackageFolder(song), "validation.vlmp");
    song.arrangementBars = 0;
    song.patterns.emplace_back();
    EXPECT_EQ(serializabilityPackageFolder(song), "validation.vlmp");
}
} // namespace
} // namespace velmora
