// Opening a package reads each media file once: its digest, its samples (resident
// media) and its peak overview (disk media) all come from one pass.

#include "bench/support/process_io.h"
#include "bench/support/raw_media_song.h"
#include "model/song.h"
#include "project_format/project_media.h"
#include "project_format/project_package_open.h"
#include "project_format/project_package_save.h"
#include "storage/media/audio_asset.h"
#include "storage/media/media_cache.h"
#include "tests/project_format/temp_folder.h"
#include "tests/support/paused_media_workers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

namespace velmora {
namespace {
namespace fs = std::filesystem;

struct Media {
    int channels;
    bool isFloat;
    std::uint64_t frames;
};

// A song with one audio track per media file, each holding random samples with
// one full-scale sample; returns each file's largest absolute sample.
Song songOver(const fs::path& folder, const std::vector<Media>& media, std::vector<float>& peaks)
{
    Song song = bench::rawMediaSong();
    std::mt19937 random(7);
    for (std::size_t index = 0; index < media.size(); ++index) {
        const Media& m = media[index];
        const std::uint64_t samples = m.frames * static_cast<std::uint64_t>(m.channels);
        std::string bytes(samples * (m.isFloat ? 4 : 2), '\0');
        float peak = 0.0f;
        for (std::uint64_t i = 0; i < samples; ++i) {
            const bool loud = i == samples / 2 + index;
            if (m.isFloat) {
                const float value = loud ? -1.25f : std::uniform_real_distribution<float>(-0.5f, 0.5f)(random);
                std::memcpy(bytes.data() + 4 * i, &value, 4);
                peak = std::max(peak, std::fabs(value));
            } else {
                const auto value = static_cast<std::int16_t>(
                    loud ? -32768 : std::uniform_int_distribution<int>(-16000, 16000)(random));
                std::memcpy(bytes.data() + 2 * i, &value, 2);
                peak = std::max(peak, std::fabs(static_cast<float>(value) / 32768.0f));
            }
        }
        const fs::path file = folder / ("source-" + std::to_string(index) + ".raw");
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        peaks.push_back(peak);

        bench::addRawMediaTrack(song, static_cast<int>(index), file, m.channels, m.isFloat, m.frames);
    }
    return song;
}

TEST(ProjectPackageOpenReads, EachMediaFileIsReadOnceAndItsPeakOverviewIsReadyOnOpen)
{
    tests::TempFolder temp;
    // Two disk media files (over 8 MiB: 16-bit stereo, float mono) and a resident one.
    const std::vector<Media> media = {{2, false, 2200000}, {1, true, 2200001}, {1, false, 48000}};
    std::vector<float> peaks;
    const fs::path package = temp.path() / "Song.vlmp";
    {
        const Song song = songOver(temp.path(), media, peaks);
        saveProjectPackage(song, package);
    }
    // The saved song's own sources are gone; a worker pass that still held one ends
    // here, so their reads never count as the open's.
    {
        const testing::PausedMediaWorkers settle;
    }

    std::uint64_t mediaBytes = 0;
    for (const auto& entry : fs::directory_iterator(package / "Media"))
        mediaBytes += entry.file_size();
    std::uint64_t otherBytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(package))
        if (entry.is_regular_file() && entry.path().parent_path().filename() != "Media")
            otherBytes += entry.file_size();

    const std::uint64_t hashed = projectMediaBytesHashed();
    const std::uint64_t read = bench::processIo().read;
    std::string notice;
    const Song opened = openProjectPackage(package, &notice);
    EXPECT_EQ(notice, "");
    EXPECT_EQ(projectMediaBytesHashed() - hashed, mediaBytes);

    // Each disk source's overview was built by the open: nothing is left for the
    // overview worker to read, and its peaks are the samples' own.
    ASSERT_EQ(opened.tracks.size(), media.size());
    for (std::size_t index = 0; index < media.size(); ++index) {
        const AudioAsset& asset = *opened.tracks[index].audioClips.at(0).asset;
        EXPECT_EQ(asset.isDiskBacked(), index < 2) << index;
        if (!asset.isDiskBacked())
            continue;
        float peak = 0.0f;
        for (std::uint32_t channel = 0; channel < static_cast<std::uint32_t>(media[index].channels); ++channel)
            peak = std::max(peak, audioAssetPeak(asset, 0, media[index].frames, channel));
        EXPECT_EQ(peak, peaks[index]) << index;
    }

    // Give the workers a few passes: still one read of the media, plus the
    // documents (the manifest is read twice).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::uint64_t moved = bench::processIo().read - read;
    EXPECT_GE(moved, mediaBytes);
    EXPECT_LE(moved, mediaBytes + 2 * otherBytes + 65536);
}
} // namespace
} // namespace velmora
