// Media modes of the project text: package media named by digest, Windows-state
// documents that name the manifest's media, and the byte-counting mode.

#include "project_format/project_text.h"

#include "model/song.h"
#include "project_format/project_media.h"
#include "project_format/project_size_limit.h"
#include "storage/media/audio_asset.h"
#include "tests/project_format/project_text_fixtures.h"
#include "tests/project_format/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace velmora
{
namespace
{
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
    const AudioAsset& asset = *back.tracks[2].audioClips[0].asset;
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
    EXPECT_EQ(back.tracks[2].audioClips[0].asset->pcm16, table.at("asset-rendered")->pcm16);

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
} // namespace
} // namespace velmora
