// A project save with takes killed at a random moment: the project opens, in
// another process, as the old or the new version with every take of that
// version, and the private folders the killed saves left are reclaimed.
// VELMORA_PROJECT_CRASH_ROUNDS sets the number of killed saves (default 12 for
// CI, 200 by hand); VELMORA_PROJECT_CRASH_SEED the random seed.

#include "tests/recording_project/recording_project_fixture.h"
#include "tests/support/scratch_folder.h"

#include "recording_project/private_recording_storage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {
using namespace fixtures;

std::uint64_t environmentNumber(const char* name, std::uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

std::size_t privateFolderCount(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".velmora-recording-"))
            ++count;
    return count;
}

TEST(RecordingProjectCrash, SaveKilledAtRandomMomentsOpensOldOrNewWithAllTakes)
{
    tests::ScratchFolder scratch;
    const auto storage = scratch / "storage";
    std::filesystem::create_directories(storage);
    const auto made = takeSession(storage, false, 480);
    const auto project = scratch / "Song.vlmp";
    ASSERT_EQ(saveRecordingProject(saveRequest(made, newTarget(project)), {}).status, RecordingSaveStatus::saved);

    // What every version must open with: the song's title tells the version, the takes are the session's.
    const auto expectComplete = [&](const RecordingProjectLoadResult& loaded) {
        EXPECT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << loaded.message;
        if (!loaded.session)
            return;
        auto expected = *made.session->state;
        const auto& got = *loaded.session->state;
        expected.generationId = got.generationId;
        expected.serial = got.serial;
        expected.baseSha256 = got.baseSha256;
        EXPECT_EQ(got, expected);
        EXPECT_EQ(got.baseSha256, loaded.projectSha256);
    };

    const std::shared_ptr<const Song> versions[2] = {std::make_shared<const Song>(storageSong("Version A")),
                                                     std::make_shared<const Song>(storageSong("Version B"))};
    std::uint64_t number = 0;
    const auto nextRequest = [&](const RecordingProjectLoadResult& loaded) {
        auto request = saveRequest(made, targetAfterLoad(project, loaded, ++number));
        request.song = versions[loaded.song->title == "Version A" ? 1 : 0];
        request.session = loaded.session;
        return request;
    };

    // One save in a child process, killed after the delay (none: it runs to its end).
    const auto saveInChild = [&](const RecordingProjectSaveRequest& request,
                                 std::optional<std::chrono::microseconds> after) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            char go = 1;
            (void)!::write(ready[1], &go, 1);
            const auto result = saveRecordingProject(request, {});
            ::_exit(result.status == RecordingSaveStatus::saved && result.publication.confirmed ? 0 : 2);
        }
        ::close(ready[1]);
        char go = 0;
        (void)!::read(ready[0], &go, 1);
        ::close(ready[0]);
        if (after) {
            std::this_thread::sleep_for(*after);
            ::kill(child, SIGKILL);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return status;
    };

    // The window is one uninterrupted save in a child (a forked saver runs slower than the parent).
    auto loaded = loadRecordingProject(project, storage);
    auto request = nextRequest(loaded);
    const auto start = std::chrono::steady_clock::now();
    const int calibration = saveInChild(request, std::nullopt);
    ASSERT_TRUE(WIFEXITED(calibration) && WEXITSTATUS(calibration) == 0);
    const auto window = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    const auto rounds = environmentNumber("VELMORA_PROJECT_CRASH_ROUNDS", 12);
    std::mt19937_64 random(environmentNumber("VELMORA_PROJECT_CRASH_SEED", 37));
    std::uniform_int_distribution<std::int64_t> delay(
        0, window.count() * environmentNumber("VELMORA_PROJECT_CRASH_STRETCH", 11) / 10);
    std::map<std::string, int> outcomes;
    loaded = loadRecordingProject(project, storage);
    for (std::uint64_t round = 0; round < rounds && !HasFailure(); ++round) {
        request = nextRequest(loaded);
        const auto before = loaded.song->title;
        const int status = saveInChild(request, std::chrono::microseconds(delay(random)));
        const bool finished = WIFEXITED(status);
        if (finished)
            EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;

        loaded = loadRecordingProject(project, storage);
        expectComplete(loaded);
        const bool becameNew = loaded.song->title == request.song->title;
        if (!becameNew)
            EXPECT_EQ(loaded.song->title, before) << "round " << round;
        if (finished)
            EXPECT_TRUE(becameNew) << "round " << round;
        ++outcomes[std::string(finished ? "finished" : "killed") + (becameNew ? ", new" : ", old")];
    }
    for (const auto& [outcome, count] : outcomes)
        std::printf("%s: %d\n", outcome.c_str(), count);
    if (rounds >= 12)
        EXPECT_GT(outcomes["killed, old"], 0);

    // No save is running any more: what the killed saves left beside the
    // project and in the storage folder is abandoned, and a later start removes it.
    reclaimAbandonedRecordingFolders(scratch.path);
    EXPECT_EQ(privateFolderCount(scratch.path), 0u);
}
} // namespace
} // namespace velmora
