// Live audio and recording storage: a folder published into a project is first
// made independent of the audio that plays from inside it, and the private
// copies of an opened project's takes stay on disk exactly as long as audio
// reads from them.

#include "tests/recording_project/recording_project_fixture.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/private_temporary_folder.h"
#include "tests/support/waits.h"

#include "recording_project/state_folder/recording_state_publication.h"
#include "storage/media/audio_asset.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

namespace velmora {
namespace {
using namespace fixtures;
namespace fs = std::filesystem;

constexpr std::uint64_t frames = 2000;

using tests::PrivateTemporaryFolder;

std::vector<float> readAllFrames(const AudioPCMSource& source)
{
    std::vector<float> samples(frames * 2);
    readPcmFrames(source, 0, frames, samples.data());
    return samples;
}

// Polls a condition the reaper thread settles.
template <class Condition>
bool eventually(Condition condition)
{
    return tests::waitUntil(condition, tests::eventDeadline, std::chrono::milliseconds(10));
}

std::vector<fs::path> privateFoldersWithAudio(const fs::path& storage)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(storage)) {
        if (!entry.path().filename().string().starts_with(".velmora-recording-owned-"))
            continue;
        for (const auto& inner : fs::directory_iterator(entry.path()))
            if (inner.path().extension() == ".pcm") {
                found.push_back(entry.path());
                break;
            }
    }
    return found;
}

TEST(RecordingLiveAudio, APublishedFolderNoLongerCarriesTheAudioThatPlaysFromIt)
{
    tests::ScratchFolder scratch;
    PrivateTemporaryFolder temporary(scratch / "tmp");
    const auto staged = scratch / "Staged";
    const auto target = scratch / "Live";
    const auto signal = tests::testSignal(frames * 2);
    fs::create_directories(staged);
    {
        std::ofstream(staged / "take.pcm", std::ios::binary) << tests::bytesOf(signal);
    }
    const auto source = openDiskPcmSource(staged / "take.pcm", 2, true, frames, 48'000, false);
    ASSERT_EQ(readAllFrames(*source), signal);

    publishDirectory(staged, target);
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_TRUE(fs::exists(target / "take.pcm"));
    EXPECT_EQ(temporary.retainedCopies().size(), 1u);
    // Whatever later happens to the published file, the playing source keeps its samples.
    {
        std::fstream file(target / "take.pcm", std::ios::binary | std::ios::in | std::ios::out);
        file << std::string(64, '\0');
    }
    EXPECT_EQ(readAllFrames(*source), signal);
}

TEST(RecordingLiveAudio, RetainedTakesKeepTheirPrivateFolderWhileTheyPlay)
{
    tests::ScratchFolder scratch;
    const auto storage = scratch / "storage";
    fs::create_directories(storage);
    const auto made = takeSession(storage);
    const auto project = scratch / "Song.vlmp";
    ASSERT_EQ(saveRecordingProject(saveRequest(made, newTarget(project)), {}).status, RecordingSaveStatus::saved);

    std::shared_ptr<const AudioAsset> take;
    {
        const auto loaded = loadRecordingProject(project, storage);
        ASSERT_TRUE(loaded.session) << loaded.message;
        take = loaded.session->resources->audioOriginals.begin()->second;
    }
    ASSERT_TRUE(take && take->isDiskBacked());
    // The load and its session are gone; the take still reads from its private folder, which stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto folders = privateFoldersWithAudio(storage);
    ASSERT_EQ(folders.size(), 1u);
    std::vector<float> samples(16);
    readPcmFrames(*take->source, 0, 16, samples.data());

    take.reset();
    EXPECT_TRUE(eventually([&] { return !fs::exists(folders[0]); }));
}

} // namespace
} // namespace velmora
