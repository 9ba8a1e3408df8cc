#include "project_format/project_size_limit.h"

#include "model/song.h"
#include "project_format/canonical_base64.h"
#include "project_format/project_text.h"

#include <gtest/gtest.h>

#include <ostream>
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
    CountingStream() { out.exceptions(std::ios_base::failbit | std::ios_base::badbit); }
};

// Writes 128 MiB through a 1 MiB chunk: nothing of the text is kept.
void writeMebibytes(std::ostream& out, int mebibytes)
{
    const std::string chunk(1048576, 'x');
    for (int index = 0; index < mebibytes; ++index)
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

TEST(ProjectSizeLimit, ExactlyTheLimitPassesOneMoreByteFails)
{
    for (int extraWay = 0; extraWay < 4; ++extraWay) {
        CountingStream counting;
        writeMebibytes(counting.out, 127);
        counting.out << "END\n";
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
            EXPECT_EQ(error.what(), overLimit);
        }
        EXPECT_EQ(counting.buffer.byteCount(), projectTextLimit);
    }
}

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
    EXPECT_THROW(buffer.addBytes(projectTextLimit - 13), std::runtime_error);
    buffer.addBytes(projectTextLimit - 14);
    EXPECT_EQ(buffer.byteCount(), projectTextLimit);
}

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
    ASSERT_LT(size, projectTextLimit - 600000);
    song.masterEffects[5].state.append((projectTextLimit - size - 500000) / 4 * 4, 'A');
    size = countedSize(song);
    ASSERT_LE(size, projectTextLimit);
    ASSERT_GT(size, projectTextLimit - 600000);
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
