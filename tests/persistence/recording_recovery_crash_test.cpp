// Processes killed again and again while the persistence worker writes recovery
// checkpoints and history snapshots of a song with takes and a track folder,
// with nothing run in between: afterwards one clean cycle (a recovery
// checkpoint, a history snapshot and an inspection) must resolve everything the
// killed writers left. At most one private folder per live process may remain,
// nothing may be reported as preserved for review, and every checkpoint
// (completed, recovered, or the recovery package itself) opens as one whole
// version: the song, its takes and its folder organisation of the same edit.
// Each edit names its folder after the song's title, so a checkpoint that
// mixed two edits, or lost its takes or its folders, shows.
//
// Each worker is this test program started afresh in a mode of its own, so it
// inherits no threads. Kill times are drawn over a few steps of the work, as
// long as a step takes on this machine. Rounds: 20, or
// VELMORA_RECORDING_RECOVERY_CRASH_ROUNDS (200 for the long form).
//
// The files live in memory (/dev/shm) where it exists, so the kills spread over
// every step rather than over the waits for flushes.

#include "tests/persistence/crash_loop_fixtures.h"
#include "tests/persistence/persistence_fixtures.h"
#include "tests/persistence/recovery_history_fixtures.h"
#include "tests/recording_project/recording_project_fixture.h"

#include "model/folders/track_folder_edits.h"
#include "model/folders/track_folder_state.h"
#include "recording_project/recording_project_load.h"
#include "persistence/persistence_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;
using Status = PersistenceService::ResultStatus;

constexpr const char* workerVariable = "VELMORA_RECORDING_RECOVERY_CRASH_WORKER"; // "<round>:<folder>"

// Workers that began their first step, and steps finished.
class SharedCounters : public tests::MappedCounters {
public:
    using MappedCounters::MappedCounters;
    std::atomic<std::uint64_t>& started() { return at(0); }
    std::atomic<std::uint64_t>& steps() { return at(1); }
};

std::string folderNameFor(const std::string& title)
{
    return "Band " + title;
}

// The edit's takes, and a folder named after its title holding the vocal track.
EditContext contextWith(const TakeSession& made, std::shared_ptr<const Song> snapshot)
{
    auto context = tests::contextFor(snapshot);
    context.recording = made.session;
    auto folders = makeTrackFolderState(*snapshot);
    groupIntoTrackFolder(folders, *snapshot, recordingUuid(900), folderNameFor(snapshot->title),
                         {{TrackFolderChild::Kind::track, "track-a"}});
    context.folders = std::make_shared<const TrackFolderState>(folders);
    return context;
}

// What is wrong with a checkpoint as one whole version; empty when nothing is.
std::string wholeVersionFault(const fs::path& checkpoint, const fs::path& storage)
{
    try {
        const auto loaded = loadRecordingProject(checkpoint, storage);
        if (loaded.status != RecordingStateLoadStatus::loaded || loaded.session == nullptr || !loaded.session->state)
            return loaded.message.empty() ? "takes missing without a message" : "takes not loaded: " + loaded.message;
        if (loaded.folders.status != TrackFolderLoadResult::Status::Applied || !loaded.folders.folders)
            return "folders not applied: " + loaded.message;
        const auto& folders = loaded.folders.folders->folders;
        if (folders.size() != 1 || folders[0].name != folderNameFor(loaded.song->title))
            return "folders of another edit than \"" + loaded.song->title + "\"";
        return {};
    } catch (const std::exception& error) {
        return std::string("does not open: ") + error.what();
    }
}

PersistenceService::Options serviceOptions(tests::RecordingDispatcher& dispatcher, const fs::path& folder)
{
    PersistenceService::Options options;
    options.recoveryDelayMilliseconds = 0;
    options.completionDispatcher = dispatcher.dispatcher();
    options.detachedArchiveFolder = folder / "Archives";
    // Nothing is retired, so that every checkpoint made can be opened at the
    // end (retirement under kills: recovery_history_crash_test).
    options.historyLimits = {100'000, 1ull << 40};
    return options;
}

// One step: a recovery checkpoint on even steps, a history snapshot (copy of
// the recovery package and the written song) on odd ones. The title names the
// round and the step.
PersistenceService::Result checkpointStep(PersistenceService& service, tests::RecordingDispatcher& dispatcher,
                                          const TakeSession& made, const fs::path& folder, const std::string& tag,
                                          int step, std::size_t& recoveries)
{
    auto song = std::make_shared<Song>(*made.song);
    song->title = tag;
    std::shared_ptr<const Song> snapshot = song;
    if (step % 2 == 0) {
        service.scheduleRecovery(snapshot, contextWith(made, snapshot), folder / "Recovery.vlmp",
                                 dispatcher.completion());
        const auto results = dispatcher.waitFor(++recoveries);
        return results.size() == recoveries ? results.back() : PersistenceService::Result{};
    }
    return service.checkpointHistoryAndWait(snapshot, contextWith(made, snapshot), folder / "Recovery.vlmp", tag, true,
                                            true);
}

// Runs only when started by the crash test; works until it is killed.
TEST(RecordingRecoveryCrashWorker, CheckpointsUntilKilled)
{
    const char* setting = std::getenv(workerVariable);
    if (setting == nullptr)
        GTEST_SKIP() << "started only by the crash test";
    const std::string value(setting);
    const int round = std::stoi(value.substr(0, value.find(':')));
    const fs::path folder = value.substr(value.find(':') + 1);
    SharedCounters counters(folder / "progress");

    const auto made = takeSession(folder / "storage");
    tests::RecordingDispatcher dispatcher;
    PersistenceService service(serviceOptions(dispatcher, folder));
    std::size_t recoveries = 0;
    counters.started().fetch_add(1, std::memory_order_release);
    for (int step = 0;; ++step) {
        const std::string tag = "r" + std::to_string(10000 + round) + "-" + std::to_string(10000 + step);
        const auto result = checkpointStep(service, dispatcher, made, folder, tag, step, recoveries);
        if (result.status == Status::completed && step % 2 == 1) {
            // Names the history snapshot that is complete, for the parent to open.
            const std::string line = tag + "\n";
            const int log = ::open((folder / "completed").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
            [[maybe_unused]] const auto written = ::write(log, line.data(), line.size());
            ::close(log);
        }
        counters.steps().fetch_add(1, std::memory_order_release);
    }
}

pid_t startWorker(int round, const fs::path& folder)
{
    return tests::startSelf("RecordingRecoveryCrashWorker.CheckpointsUntilKilled",
                            {std::string(workerVariable) + "=" + std::to_string(round) + ":" + folder.string()});
}

// Waits until the counter passes the value; false after the deadline.
bool waitPast(std::atomic<std::uint64_t>& counter, std::uint64_t value, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (counter.load(std::memory_order_acquire) <= value)
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    return true;
}

bool killWorker(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status);
}

int roundCount()
{
    const char* rounds = std::getenv("VELMORA_RECORDING_RECOVERY_CRASH_ROUNDS");
    return rounds != nullptr && std::atoi(rounds) > 0 ? std::atoi(rounds) : 20;
}

// Private folders of our writers anywhere in the tree, with their bytes.
struct PrivateFolders {
    std::vector<fs::path> folders;
    std::uintmax_t bytes = 0;
};

PrivateFolders privateFoldersIn(const fs::path& root)
{
    PrivateFolders found;
    std::error_code error;
    for (fs::recursive_directory_iterator walk(root, error), end; !error && walk != end; walk.increment(error)) {
        const auto name = walk->path().filename().string();
        if (!walk->is_directory(error) || walk->is_symlink(error))
            continue;
        if (!name.starts_with(".velmora-recovery-") && !name.starts_with(".velmora-recording-"))
            continue;
        found.folders.push_back(walk->path());
        for (fs::recursive_directory_iterator inner(walk->path(), error); !error && inner != end;
             inner.increment(error))
            if (inner->is_regular_file(error))
                found.bytes += inner->file_size(error);
        walk.disable_recursion_pending();
    }
    return found;
}

std::string describe(const PrivateFolders& found, const fs::path& root)
{
    std::string text;
    for (const auto& folder : found.folders) {
        text += folder.lexically_relative(root).string() + " {";
        std::error_code error;
        for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
            text += " " + entry->path().lexically_relative(folder).string();
        text += " }\n";
        if (fs::exists(folder / ".journal"))
            text += tests::readTextFile(folder / ".journal");
    }
    return text;
}

TEST(RecordingRecoveryCrash, KilledCheckpointsWithTakesAreResolvedByOneCleanCycle)
{
    tests::CrashFolder scratch("velmora-recording-crash");
    fs::create_directories(scratch / "storage");
    SharedCounters counters(scratch / "progress");
    const auto recovery = scratch / "Recovery.vlmp";
    const auto history = scratch / "Project History";

    // How long a step takes here: a worker that finishes three steps.
    auto started = counters.started().load();
    pid_t worker = startWorker(0, scratch.path);
    ASSERT_GT(worker, 0);
    ASSERT_TRUE(waitPast(counters.started(), started, std::chrono::seconds(60)));
    const auto stepsFrom = counters.steps().load();
    const auto firstStep = std::chrono::steady_clock::now();
    const bool calibrated = waitPast(counters.steps(), stepsFrom + 2, std::chrono::seconds(120));
    ASSERT_TRUE(killWorker(worker));
    ASSERT_TRUE(calibrated);
    const auto step =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - firstStep) / 3;

    std::mt19937 random(20261214);
    const int rounds = roundCount();
    int killed = 0;
    for (int round = 1; round <= rounds; ++round) {
        started = counters.started().load();
        worker = startWorker(round, scratch.path);
        ASSERT_GT(worker, 0);
        ASSERT_TRUE(waitPast(counters.started(), started, std::chrono::seconds(60))) << "round " << round;
        const auto pause = std::uniform_int_distribution<std::int64_t>(0, 3 * step.count())(random);
        std::this_thread::sleep_for(std::chrono::microseconds(pause));
        killed += killWorker(worker);
    }
    const auto left = privateFoldersIn(scratch.path);
    std::printf("after %d kills: %zu private folders, %ju bytes\n", killed, left.folders.size(), left.bytes);
    ::testing::Test::RecordProperty("foldersBeforeCleanCycle", static_cast<int>(left.folders.size()));

    // One clean cycle in this process, the only one alive.
    const auto made = takeSession(scratch / "storage");
    {
        tests::RecordingDispatcher dispatcher;
        PersistenceService service(serviceOptions(dispatcher, scratch.path));
        std::size_t recoveries = 0;
        const auto checkpoint = checkpointStep(service, dispatcher, made, scratch.path, "clean-1", 0, recoveries);
        EXPECT_EQ(checkpoint.status, Status::completed) << checkpoint.message;
        const auto snapshot = checkpointStep(service, dispatcher, made, scratch.path, "clean-2", 1, recoveries);
        EXPECT_EQ(snapshot.status, Status::completed) << snapshot.message;
        service.inspectRecovery(recovery, dispatcher.completion());
        const auto results = dispatcher.waitFor(++recoveries);
        ASSERT_EQ(results.size(), recoveries);
        const auto status = service.lastRecoveryStatus();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->preservedPrivateCount, 0u) << status->message;
        EXPECT_EQ(status->message.find("preserved for review"), std::string::npos) << status->message;
    }

    // Released folders go on the reapers' threads: give them a moment.
    PrivateFolders after;
    for (int attempt = 0; attempt < 200; ++attempt) {
        after = privateFoldersIn(scratch.path);
        if (after.folders.size() <= 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("after the clean cycle: %zu private folders, %ju bytes\n", after.folders.size(), after.bytes);
    if (after.folders.size() > 1) {
        std::string listing;
        for (const auto& entry : fs::directory_iterator(history))
            listing += " " + entry.path().filename().string();
        ADD_FAILURE() << describe(after, scratch.path) << "Project History:" << listing;
    }

    // Every checkpoint opens as one whole version: those completed, those a
    // killed writer had prepared and reconciliation brought back, and the
    // recovery package.
    EXPECT_EQ(wholeVersionFault(recovery, scratch / "storage"), "");
    std::set<std::string> completed{"clean-2"};
    {
        std::ifstream log(scratch / "completed");
        for (std::string line; std::getline(log, line);)
            completed.insert(line);
    }
    const auto names = tests::managedNames(history);
    EXPECT_FALSE(names.empty());
    int recovered = 0;
    int broken = 0;
    for (const auto& name : names) {
        const auto tag = name.substr(0, name.rfind('-'));
        if (completed.count(tag) == 0)
            ++recovered;
        const auto fault = wholeVersionFault(history / name, scratch / "storage");
        if (!fault.empty()) {
            ++broken;
            ADD_FAILURE() << name << ": " << fault;
        }
    }
    std::printf("a step takes %lld us; %zu checkpoints in history, %d of them from steps cut short, %d not whole\n",
                static_cast<long long>(step.count()), names.size(), recovered, broken);
}

} // namespace
} // namespace velmora
