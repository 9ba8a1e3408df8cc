// Media modes of the project text: package media named by digest, Windows-state
// documents that name the manifest's media, and the byte-counting mode.

#include "project_format/project_text.h"

#include "model/song.h"
#include "project_format/project_media.h"
#include "project_format/project_size_limit.h"
#include "storage/media/audio_asset.h"
#include "tests/project_format/media_fixtures.h"
#include "tests/project_format/project_text_fixtures.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/project_format/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace velmora {
namespace {
using tests::failureOf;
using tests::replaceOnce;

ProjectMediaNames digestNames(const Song& song)
{
    ProjectMediaNames names;
    for (const auto& [identity, asset] : collectSongAudioAssets(song))
        names[identity] = io_detail::audioMediaDigest(*asset) + ".pcm";
    return names;
}

TEST(ProjectTextMedia, PackageMediaAreStoredAndReadBack)
{
    tests::TempFolder folder;
    const Song song = tests::richSong(960);
    const std::string text = writeProjectText(song, folder.path(), nullptr, 13);
    EXPECT_EQ(text.find("\"AAAA"), std::string::npos);
    std::size_t mediaFiles = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path() / "Media"))
        ++mediaFiles;
    EXPECT_EQ(mediaFiles, 3u); // the rendered and original ramps hold the same PCM: one file

    const Song back = readProjectText(text, folder.path());
    EXPECT_EQ(writeProjectText(back, folder.path(), nullptr, 13), text);
    const AudioAsset& asset = *back.tracks[3].audioClips[0].asset;
    EXPECT_EQ(asset.id, "asset-rendered");
    EXPECT_EQ(audioAssetFrameCount(asset), 960u);
    // The float asset keeps its sample format.
    EXPECT_NE(text.find("\"asset-float\" \"Float pad\" 44100 2 480 1 1 \""), std::string::npos);
}

TEST(ProjectTextMedia, WindowsStateNamesTheManifestMedia)
{
    const Song song = tests::richSong(960);
    const ProjectMediaNames names = digestNames(song);
    const std::string state = writeProjectText(song, {}, nullptr, 14, &names);
    const SongAudioAssets table = collectSongAudioAssets(song);
    const Song back = readProjectText(state, {}, &table);
    EXPECT_EQ(writeProjectText(back, {}, nullptr, 14, &names), state);
    EXPECT_EQ(back.tracks[3].audioClips[0].asset->pcm16, table.at("asset-rendered")->pcm16);

    const std::string renamed = replaceOnce(state, "\"asset-kick\" \"Ramp\"", "\"asset-kick\" \"Renamed\"");
    EXPECT_EQ(failureOf([&] { readProjectText(renamed, {}, &table); }),
              "Windows state no longer matches the project's media.");
    SongAudioAssets partial = table;
    partial.erase("asset-kick");
    EXPECT_EQ(failureOf([&] { readProjectText(state, {}, &partial); }),
              "Windows state references absent project media.");
    const std::string embedded = tests::projectText(song);
    EXPECT_EQ(failureOf([&] { readProjectText(embedded, {}, &table); }),
              "Windows state must reference existing media without duplicating PCM.");

    ProjectMediaNames missing = names;
    missing.erase("asset-kick");
    EXPECT_THROW(writeProjectText(song, {}, nullptr, 14, &missing), std::out_of_range);
}

// An asset loaded from a package carries the digest verified against its
// file; the Windows state is checked against that digest, not a second hash
// of the media. An asset without one is still digested.
TEST(ProjectTextMedia, WindowsStateIsCheckedAgainstTheDigestVerifiedAtLoad)
{
    const Song song = tests::richSong(960);
    const ProjectMediaNames names = digestNames(song);
    const std::string state = writeProjectText(song, {}, nullptr, 14, &names);
    SongAudioAssets table = collectSongAudioAssets(song);
    const std::string kickDigest = names.at("asset-kick").substr(0, 64);

    // A recorded digest equal to the media's own is accepted as is.
    auto verified = std::make_shared<AudioAsset>(*table.at("asset-kick"));
    verified->sha256 = kickDigest;
    table["asset-kick"] = verified;
    EXPECT_NO_THROW(readProjectText(state, {}, &table));

    // The recorded digest is what the state must name: another one is refused.
    auto other = std::make_shared<AudioAsset>(*verified);
    other->sha256 = std::string(64, '0');
    table["asset-kick"] = other;
    EXPECT_EQ(failureOf([&] { readProjectText(state, {}, &table); }),
              "Windows state no longer matches the project's media.");

    // Without a recorded digest the samples themselves decide.
    auto changed = std::make_shared<AudioAsset>(*verified);
    changed->sha256.clear();
    ASSERT_FALSE(changed->pcm16.empty());
    changed->pcm16[0] = static_cast<std::int16_t>(changed->pcm16[0] + 1);
    table["asset-kick"] = changed;
    EXPECT_EQ(failureOf([&] { readProjectText(state, {}, &table); }),
              "Windows state no longer matches the project's media.");
}

TEST(ProjectTextMedia, CountingModeCountsPayloadsWithoutProducingThem)
{
    const Song song = tests::richSong(960);
    auto counted = [&](const std::filesystem::path& folder) {
        ProjectSizeBuffer counter;
        std::ostream out(&counter);
        out.exceptions(std::ios_base::failbit | std::ios_base::badbit);
        writeProjectText(song, folder, &out, 14);
        return counter.byteCount();
    };
    // Embedded: exactly the text with its Base64 payloads.
    EXPECT_EQ(counted({}), tests::projectText(song).size());
    // Named: a 68-byte media reference per asset, and nothing is stored.
    const ProjectMediaNames names = digestNames(song);
    EXPECT_EQ(counted("validation.vlmp"), writeProjectText(song, {}, nullptr, 14, &names).size());
    EXPECT_FALSE(std::filesystem::exists("validation.vlmp"));
}
// Counts without a limit of its own and keeps every byte that was produced, so
// that a test sees where the writer stood when it refused.
class UnlimitedCounter : public std::streambuf {
public:
    std::uint64_t count = 0;
    std::uint64_t skipped = 0;
    std::string produced;

protected:
    int_type overflow(int_type character) override
    {
        if (traits_type::eq_int_type(character, traits_type::eof()))
            return 0;
        produced.push_back(traits_type::to_char_type(character));
        ++count;
        return character;
    }
    std::streamsize xsputn(const char* characters, std::streamsize length) override
    {
        produced.append(characters, static_cast<std::size_t>(length));
        count += static_cast<std::uint64_t>(length);
        return length;
    }
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override
    {
        if (direction != std::ios_base::cur || offset < 0)
            return pos_type(off_type(-1));
        count += static_cast<std::uint64_t>(offset);
        skipped += static_cast<std::uint64_t>(offset);
        return pos_type(static_cast<off_type>(count));
    }
};

// A song with an explicit bar count (no embedded-payload limit of its own) whose
// audio track plays disk-backed 16-bit sources of the given byte sizes.
Song songWithSources(const std::filesystem::path& folder, const std::vector<std::uint64_t>& sizes)
{
    Song song = tests::minimalSong();
    song.arrangementBars = 8;
    Track audio = tests::audioTrack("track-audio");
    for (std::size_t index = 0; index < sizes.size(); ++index)
        audio.audioClips.push_back(tests::audioClip(
            "clip-" + std::to_string(index), tests::diskAsset(folder, "source-" + std::to_string(index), sizes[index]),
            static_cast<std::int64_t>(index) * 3840, 4800));
    song.tracks.push_back(audio);
    return song;
}

struct CountedWrite {
    std::string failure;
    std::uint64_t count = 0;
    std::uint64_t headEnd = 0; // where the records after the assets begin
    std::string produced;
};

CountedWrite countEmbedded(const Song& song)
{
    UnlimitedCounter counter;
    std::ostream out(&counter);
    out.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    CountedWrite result;
    result.failure = failureOf([&] { writeProjectText(song, {}, &out, 14); });
    result.count = counter.count;
    const std::size_t head = counter.produced.find("\nharmonyLocked");
    result.headEnd = head == std::string::npos ? 0 : head + counter.skipped;
    result.produced = std::move(counter.produced);
    return result;
}

TEST(ProjectTextMedia, EmbeddedMediaPastTheLimitStopBeforeTheTracks)
{
    tests::TempFolder folder;
    constexpr std::uint64_t mebibyte = 1048576;
    const CountedWrite crossing = countEmbedded(songWithSources(folder.path(), {60 * mebibyte, 60 * mebibyte}));
    EXPECT_EQ(crossing.failure,
              "Embedded audio and plug-in state exceed the 128 MiB project limit. Shorten source "
              "recordings or remove unused clips.");
    EXPECT_EQ(crossing.produced.find("\ntracks"), std::string::npos);
    EXPECT_GT(crossing.count, projectTextLimit);
}

TEST(ProjectTextMedia, TextPastTheLimitAfterItsMediaFailsAtTheEnd)
{
    tests::TempFolder folder;
    // Measure the records around one source, then size the source so that the
    // media end at most at the limit and the rest of the text passes it.
    const std::uint64_t probeBytes = 94371840; // 90 MiB, a multiple of 3
    const CountedWrite probe = countEmbedded(songWithSources(folder.path(), {probeBytes}));
    ASSERT_EQ(probe.failure, "");
    ASSERT_GT(probe.headEnd, 0u);
    const std::uint64_t tail = probe.count - probe.headEnd;
    ASSERT_GT(tail, 8u);
    const std::uint64_t groups = (projectTextLimit - probe.headEnd) / 4 / 2 * 2; // even: whole 16-bit samples
    const std::uint64_t bytes = probeBytes + 3 * groups;

    const CountedWrite full = countEmbedded(songWithSources(folder.path(), {bytes}));
    EXPECT_LE(full.headEnd, projectTextLimit);
    EXPECT_GT(full.count, projectTextLimit);
    EXPECT_EQ(full.failure,
              "The serialized project exceeds the 128 MiB project limit. Shorten recordings or "
              "remove unused project content.");
    EXPECT_NE(full.produced.find("\nEND\n"), std::string::npos);
}
} // namespace
} // namespace velmora
