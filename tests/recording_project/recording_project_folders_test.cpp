// Track folders saved with takes: a recording project save writes the folder
// companion with its music and confirms it, the open applies it, a save
// stopped between the folders and the music reopens with the matching folders,
// and saves killed around the companion write reopen with the old or the new
// folders, never none. VELMORA_FOLDER_CRASH_ROUNDS sets the number of killed
// saves (default 8 for CI, each a flushed save of about a quarter second; 200 by hand); VELMORA_FOLDER_CRASH_SEED the
// seed.

#include "tests/recording_project/recording_project_fixture.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/self_start.h"

#include "recording_project/companion/track_folders_companion.h"
#include "recording_project/companion/workspace_companion.h"
#include "model/folders/track_folder_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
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
namespace fs = std::filesystem;
using Kind = TrackFolderChild::Kind;
using Status = TrackFolderLoadResult::Status;

const std::string outer = "11111111-2222-4333-8444-555555555555";
const std::string inner = "66666666-7777-4888-9999-aaaaaaaaaaaa";

// Vocal inside Inner inside Outer, Keys at the root; the second set renames and collapses.
std::shared_ptr<const TrackFolderState> nestedFolders(bool second = false)
{
    TrackFolderState state;
    state.roots = {{Kind::folder, outer}, {Kind::track, "track-m"}};
    state.folders = {{outer, second ? "Band" : "Outer", {{Kind::folder, inner}}},
                     {inner, second ? "Lead" : "Inner", {{Kind::track, "track-a"}}}};
    if (second)
        state.collapsed = {inner};
    return std::make_shared<const TrackFolderState>(state);
}

std::uint64_t environmentNumber(const char* name, std::uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

struct FolderProject {
    tests::ScratchFolder scratch;
    fs::path storage = scratch / "storage";
    TakeSession made;

    FolderProject()
    {
        fs::create_directories(storage);
        made = takeSession(storage);
    }

    RecordingProjectSaveRequest request(const fs::path& project, const RecordingProjectLoadResult* loaded,
                                        std::shared_ptr<const TrackFolderState> folders, const std::string& title,
                                        std::uint64_t number)
    {
        auto request = saveRequest(made, loaded ? targetAfterLoad(project, *loaded, number) : newTarget(project));
        auto song = std::make_shared<Song>(*made.song);
        song->title = title;
        request.song = song;
        if (loaded)
            request.session = loaded->session;
        request.trackFolders = std::move(folders);
        return request;
    }
};

class RecordingProjectFolders : public ::testing::TestWithParam<const char*> {};

TEST_P(RecordingProjectFolders, FoldersAreSavedWithTheTakesAndOpenBackEqual)
{
    FolderProject f;
    const auto project = f.scratch / GetParam();
    auto result = saveRecordingProject(f.request(project, nullptr, nestedFolders(), "First", 0), {});
    ASSERT_EQ(result.status, RecordingSaveStatus::saved) << result.message;
    const auto& first = result.publication;
    EXPECT_TRUE(first.confirmed);
    EXPECT_TRUE(first.foldersPublished);
    ASSERT_TRUE(first.foldersSha256);

    auto loaded = loadRecordingProject(project, f.storage);
    EXPECT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << loaded.message;
    EXPECT_EQ(loaded.folders.status, Status::Applied);
    EXPECT_EQ(*loaded.folders.folders, *nestedFolders());
    EXPECT_EQ(loaded.folders.companionDigest, first.foldersSha256);
    EXPECT_EQ(loaded.message, "");

    // Over the saved version: the replaced companion is kept for that version only until the next save.
    std::vector<std::string> versions = {first.projectSha256};
    for (int i = 1; i <= 3; ++i) {
        const bool second = i % 2 == 1;
        result = saveRecordingProject(
            f.request(project, &loaded, nestedFolders(second), "Version " + std::to_string(i), i), {});
        ASSERT_EQ(result.status, RecordingSaveStatus::saved) << result.message;
        EXPECT_TRUE(result.publication.confirmed && result.publication.foldersPublished);
        versions.push_back(result.publication.projectSha256);
        loaded = loadRecordingProject(project, f.storage);
        EXPECT_EQ(loaded.folders.status, Status::Applied) << loaded.folders.message;
        EXPECT_EQ(*loaded.folders.folders, *nestedFolders(second));
        const auto recovery = workspaceStateFolder(project) / "Previous";
        EXPECT_EQ(readFolderRecoveryMarker(recovery).size(), 1u);
        EXPECT_TRUE(fs::exists(recovery / (versions[versions.size() - 2] + ".json")));
        if (versions.size() > 2)
            EXPECT_FALSE(fs::exists(recovery / (versions[versions.size() - 3] + ".json")));
    }

    // A save without folders over a project that has them keeps a flat organisation, never a stale one.
    result = saveRecordingProject(f.request(project, &loaded, nullptr, "Flat", 9), {});
    ASSERT_EQ(result.status, RecordingSaveStatus::saved) << result.message;
    loaded = loadRecordingProject(project, f.storage);
    EXPECT_EQ(*loaded.folders.folders, makeTrackFolderState(*loaded.song));
}

INSTANTIATE_TEST_SUITE_P(Destinations, RecordingProjectFolders, ::testing::Values("Song.vlmp", "Song.vlm"));

TEST(RecordingProjectFoldersSave, AStopBetweenFoldersAndMusicReopensWithTheMatchingFolders)
{
    FolderProject f;
    const auto project = f.scratch / "Song.vlmp";
    ASSERT_EQ(saveRecordingProject(f.request(project, nullptr, nestedFolders(), "Old", 0), {}).status,
              RecordingSaveStatus::saved);
    const auto before = loadRecordingProject(project, f.storage);

    RecordingStorageOptions options;
    bool stop = false;
    options.stage = [&](std::string_view stage) { stop = stage == "before-base-commit"; };
    options.cancelled = [&] { return stop; };
    const auto result = saveRecordingProject(f.request(project, &before, nestedFolders(true), "New", 1), options);
    EXPECT_EQ(result.status, RecordingSaveStatus::cancelled);
    EXPECT_TRUE(result.publication.foldersPublished);
    EXPECT_FALSE(result.publication.projectPublished);

    const auto after = loadRecordingProject(project, f.storage);
    EXPECT_EQ(after.song->title, "Old");
    EXPECT_EQ(after.folders.status, Status::Applied);
    EXPECT_EQ(*after.folders.folders, *nestedFolders());
    EXPECT_EQ(after.folders.message, "Restored matching folder organization from an interrupted save.");
    EXPECT_NE(after.message.find("Restored matching folder organization"), std::string::npos);

    // The next save starts from what is on disk and lands normally.
    const auto again = saveRecordingProject(f.request(project, &after, nestedFolders(true), "New", 2), {});
    ASSERT_EQ(again.status, RecordingSaveStatus::saved) << again.message;
    EXPECT_TRUE(again.publication.confirmed);
    EXPECT_EQ(*loadRecordingProject(project, f.storage).folders.folders, *nestedFolders(true));
}

TEST(RecordingProjectFoldersSave, AnOutsideEditOfTheCompanionRefusesTheSaveAndKeepsEverything)
{
    FolderProject f;
    const auto project = f.scratch / "Song.vlm";
    ASSERT_EQ(saveRecordingProject(f.request(project, nullptr, nestedFolders(), "Old", 0), {}).status,
              RecordingSaveStatus::saved);
    const auto loaded = loadRecordingProject(project, f.storage);
    const auto companion = workspaceStateFolder(project) / "Folders.json";
    {
        std::ofstream(companion, std::ios::app) << " ";
    }
    const auto result = saveRecordingProject(f.request(project, &loaded, nestedFolders(true), "New", 1), {});
    EXPECT_EQ(result.status, RecordingSaveStatus::failed);
    EXPECT_EQ(result.message, "The saved track folders changed. Reload or choose a new destination.");
    EXPECT_FALSE(result.publication.foldersPublished || result.publication.projectPublished);
    EXPECT_EQ(loadRecordingProject(project, f.storage).song->title, "Old");
}

TEST(RecordingProjectFoldersSave, CancelAtEveryStageReopensWithTheFoldersOfTheMusicOnDisk)
{
    FolderProject f;
    const auto project = f.scratch / "Song.vlmp";
    // Every save has music of its own; songs named "New ..." carry the second folder set.
    const auto foldersOf = [](const std::string& title) { return nestedFolders(title.starts_with("New")); };
    std::uint64_t number = 0;
    const auto saveNext = [&](const fs::path& path, const RecordingStorageOptions& options) {
        const auto before = loadRecordingProject(path, f.storage);
        const std::string title = (before.song->title.starts_with("New") ? "Old " : "New ") + std::to_string(++number);
        return std::make_pair(title,
                              saveRecordingProject(f.request(path, &before, foldersOf(title), title, number), options));
    };
    ASSERT_EQ(saveRecordingProject(f.request(project, nullptr, foldersOf("Old 0"), "Old 0", 0), {}).status,
              RecordingSaveStatus::saved);
    for (int i = 0; i < 2; ++i) // "Previous" now holds copies of two older versions
        ASSERT_EQ(saveNext(project, {}).second.status, RecordingSaveStatus::saved);

    // The stages of one save over the package, listed on a copy of it.
    std::vector<std::string> stages;
    {
        const auto copy = f.scratch / "Copy.vlmp";
        fs::copy(project, copy, fs::copy_options::recursive);
        RecordingStorageOptions listing;
        listing.stage = [&](std::string_view stage) {
            if (std::find(stages.begin(), stages.end(), stage) == stages.end())
                stages.emplace_back(stage);
        };
        ASSERT_EQ(saveNext(copy, listing).second.status, RecordingSaveStatus::saved);
    }
    for (const char* expected :
         {"before-folder-publication", "after-folder-publication", "before-folder-recovery-prune"})
        ASSERT_NE(std::find(stages.begin(), stages.end(), expected), stages.end()) << expected;

    // CI stops around the companion and the commit; VELMORA_RECORDING_FAULT_ALL=1 at every stage.
    const char* all = std::getenv("VELMORA_RECORDING_FAULT_ALL");
    const std::vector<std::string> around = {"before-project-publication",  "before-windows-publication",
                                             "before-folder-publication",   "after-folder-publication",
                                             "before-base-commit",          "after-base-commit",
                                             "before-folder-recovery-prune"};
    for (const auto& stop : stages) {
        if (!(all && std::string(all) == "1") && std::find(around.begin(), around.end(), stop) == around.end())
            continue;
        const auto before = loadRecordingProject(project, f.storage);
        RecordingStorageOptions options;
        bool cancel = false;
        options.stage = [&](std::string_view stage) { cancel = cancel || stage == stop; };
        options.cancelled = [&] { return cancel; };
        const auto [title, result] = saveNext(project, options);
        const auto& p = result.publication;

        const auto after = loadRecordingProject(project, f.storage);
        EXPECT_TRUE(after.song->title == title || after.song->title == before.song->title) << stop;
        EXPECT_EQ(p.projectPublished, after.song->title == title) << stop;
        ASSERT_EQ(after.folders.status, Status::Applied) << stop << ": " << after.folders.message;
        // Whatever the stop, the folders that open are those saved with the music that opens.
        EXPECT_EQ(*after.folders.folders, *foldersOf(after.song->title)) << stop;
        // The flag tells whether this save replaced the companion (its digest is
        // known only when the companion's write returned).
        const auto now = inspectTrackFoldersCompanion(project);
        EXPECT_EQ(p.foldersPublished, p.foldersSha256 ? now == p.foldersSha256 : now != before.folders.companionDigest)
            << stop;
    }
}

// The killed saves run in a child started afresh (below), never in a fork of this
// test: the test runs other threads by then, and a fork could inherit a lock one of
// them held (the allocator's) and wait on it for good. The child is told the project,
// the storage folder and the save's number, and marks on this descriptor when its
// companion phase begins ("before-windows-publication") and ends ("before-base-commit").
constexpr const char* crashProjectVariable = "VELMORA_FOLDER_CRASH_PROJECT";
constexpr const char* crashStorageVariable = "VELMORA_FOLDER_CRASH_STORAGE";
constexpr const char* crashNumberVariable = "VELMORA_FOLDER_CRASH_NUMBER";
constexpr int crashMarksDescriptor = 3;

// The save after `loaded` in the crash test: the other version, which always carries
// its own folder set (version A the first, version B the second).
RecordingProjectSaveRequest nextCrashVersion(const fs::path& project, const RecordingProjectLoadResult& loaded,
                                             std::uint64_t number)
{
    const std::string title = loaded.song->title == "Version A" ? "Version B" : "Version A";
    auto song = std::make_shared<Song>(storageSong("Takes")); // the song of FolderProject's session
    song->title = title;
    RecordingProjectSaveRequest request;
    request.song = song;
    request.session = loaded.session;
    request.target = targetAfterLoad(project, loaded, number);
    request.trackFolders = nestedFolders(title == "Version B");
    return request;
}

// Runs only when started by the crash test: one save of the next version.
TEST(RecordingProjectFoldersCrashChild, SavesTheNextVersionOnce)
{
    const char* project = std::getenv(crashProjectVariable);
    const char* storage = std::getenv(crashStorageVariable);
    if (project == nullptr || storage == nullptr)
        GTEST_SKIP() << "started only by the crash test";
    const auto loaded = loadRecordingProject(project, storage);
    ASSERT_TRUE(loaded.song) << loaded.message;
    RecordingStorageOptions options;
    options.stage = [](std::string_view stage) {
        if (stage == "before-windows-publication" || stage == "before-base-commit") {
            char mark = 1;
            (void)!::write(crashMarksDescriptor, &mark, 1);
        }
    };
    const auto result =
        saveRecordingProject(nextCrashVersion(project, loaded, environmentNumber(crashNumberVariable, 0)), options);
    EXPECT_EQ(result.status, RecordingSaveStatus::saved) << result.message;
    EXPECT_TRUE(result.publication.confirmed);
}

TEST(RecordingProjectFoldersCrash, SavesKilledAroundTheCompanionWriteReopenWithOldOrNewFolders)
{
    FolderProject f;
    const auto project = f.scratch / "Song.vlm";
    ASSERT_EQ(saveRecordingProject(f.request(project, nullptr, nestedFolders(), "Version A", 0), {}).status,
              RecordingSaveStatus::saved);
    const auto foldersOf = [](const std::string& title) { return nestedFolders(title == "Version B"); };
    std::uint64_t number = 0;

    // One save of the next version in a child, killed `after` the companion phase began
    // (none: it runs to its end, and `phase` gets the phase's length).
    const auto saveInChild = [&](std::optional<std::chrono::microseconds> after,
                                 std::chrono::microseconds* phase = nullptr) {
        int marks[2];
        if (::pipe2(marks, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return -1;
        }
        const pid_t child = tests::startSelf("RecordingProjectFoldersCrashChild.SavesTheNextVersionOnce",
                                             {std::string(crashProjectVariable) + "=" + project.string(),
                                              std::string(crashStorageVariable) + "=" + f.storage.string(),
                                              std::string(crashNumberVariable) + "=" + std::to_string(++number)},
                                             {{marks[1], crashMarksDescriptor}});
        ::close(marks[1]);
        if (child <= 0) {
            ::close(marks[0]);
            ADD_FAILURE() << "the saving child did not start";
            return -1;
        }
        char mark = 0;
        const bool began = ::read(marks[0], &mark, 1) == 1;
        const auto start = std::chrono::steady_clock::now();
        if (began && after) {
            std::this_thread::sleep_for(*after);
            ::kill(child, SIGKILL);
        } else if (began && phase && ::read(marks[0], &mark, 1) == 1) {
            *phase = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        }
        ::close(marks[0]);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return status;
    };

    std::chrono::microseconds phase{0};
    const int calibration = saveInChild(std::nullopt, &phase);
    ASSERT_TRUE(WIFEXITED(calibration) && WEXITSTATUS(calibration) == 0);

    const auto rounds = environmentNumber("VELMORA_FOLDER_CRASH_ROUNDS", 8);
    std::mt19937_64 random(environmentNumber("VELMORA_FOLDER_CRASH_SEED", 45));
    // A little beyond the phase, so that kills after the music was committed are met too.
    std::uniform_int_distribution<std::int64_t> delay(0, phase.count() * 3 / 2 + 200);
    std::map<std::string, int> outcomes;
    auto loaded = loadRecordingProject(project, f.storage);
    for (std::uint64_t round = 0; round < rounds && !HasFailure(); ++round) {
        const auto request = nextCrashVersion(project, loaded, number + 1); // what the child saves
        const auto before = loaded.song->title;
        const int status = saveInChild(std::chrono::microseconds(delay(random)));
        const bool finished = WIFEXITED(status);
        if (finished)
            EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;

        loaded = loadRecordingProject(project, f.storage);
        const auto& title = loaded.song->title;
        EXPECT_TRUE(title == before || title == request.song->title) << "round " << round;
        ASSERT_EQ(loaded.folders.status, Status::Applied) << "round " << round << ": " << loaded.folders.message;
        EXPECT_EQ(*loaded.folders.folders, *foldersOf(title)) << "round " << round;
        const bool restored = !loaded.folders.message.empty();
        ++outcomes[std::string(finished ? "finished" : "killed") + (title == before ? ", old" : ", new")
                   + (restored ? ", folders restored" : "")];
    }
    for (const auto& [outcome, count] : outcomes)
        std::printf("%s: %d\n", outcome.c_str(), count);
}
} // namespace
} // namespace velmora
