// A process killed at a random moment while it copies a project into Project
// History, publishes a written song there, or swaps in a fresh recovery
// package: after each kill, reconciliation (and the limits the worker enforces
// when it resolved something) must leave either the old or the new history,
// every listed checkpoint must open, no marker may point at a missing
// checkpoint, and the recovery package must be complete and never older than
// before.
//
// Kills are placed by progress, not by the clock alone (the machine may be
// busy): the worker counts its finished steps in a shared mapped file, and the
// parent waits for a random number of them, then a random pause shorter than a
// step, so that every phase of the work gets its share of kills.
//
// Workers are forked by a "zygote": this test program started afresh in a mode
// of its own, single-threaded, which keeps one spare worker forked ahead,
// hands it the next round on request, and kills and reaps it when asked.
// Forking from it inherits no threads or locks. Rounds per scenario: 200, or
// VELMORA_RECOVERY_CRASH_ROUNDS.
//
// The files live in memory (/dev/shm) where it exists: a killed process loses
// nothing the kernel already holds, so flushes to disk play no part in what a
// kill can leave, and without their waits the kills spread evenly over every
// step of the work.

#include "project_format/project_package_open.h"
#include "persistence/recovery/checkpoint_publication.h"
#include "persistence/recovery/fresh_recovery.h"
#include "persistence/recovery/reconciliation.h"
#include "persistence/recovery/recovery_limits.h"
#include "tests/persistence/crash_loop_fixtures.h"
#include "tests/persistence/recovery_history_fixtures.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

using namespace recovery_storage;
namespace fs = std::filesystem;

constexpr const char* zygoteVariable = "VELMORA_RECOVERY_CRASH_ZYGOTE"; // "<scenario>:<folder>"
constexpr int commandDescriptor = 3;
constexpr int answerDescriptor = 4;
constexpr std::uint64_t historyCheckpointLimit = 4;
constexpr std::uint64_t largeByteLimit = 1ull << 40;

const ProjectWriterFunction packageWriter = [](const Song& song, const fs::path& path) {
    writeProjectPackage(song, path);
};

// The steps finished, and how long the latest worker's first step took
// (microseconds), shared through a mapped file in the test's folder.
class SharedProgress : public tests::MappedCounters {
public:
    using MappedCounters::MappedCounters;
    std::atomic<std::uint64_t>& steps() { return at(0); }
    std::atomic<std::uint64_t>& firstStepMicroseconds() { return at(1); }
};

std::string readLine(int descriptor)
{
    std::string line;
    char c = 0;
    while (::read(descriptor, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

void writeLine(int descriptor, const std::string& line)
{
    const std::string text = line + "\n";
    [[maybe_unused]] const auto written = ::write(descriptor, text.data(), text.size());
}

// One step of a scenario's work inside the folder.
void workStep(const std::string& scenario, const fs::path& folder, const std::string& tag)
{
    const auto history = folder / "Project History";
    try {
        if (scenario == "copy") {
            // A different source each time, so that every copy is published.
            tests::writeTextFile(folder / "Source.vlmp" / "note.txt", tag);
            checkpointProjectCopy(folder / "Source.vlmp", history / (tag + "-recovery.vlmp"));
            enforceRecoveryLimits(history, {historyCheckpointLimit, largeByteLimit}, std::nullopt);
        } else if (scenario == "write") {
            checkpointWrittenSong(*tests::persistenceSong(1, tag), history / (tag + "-project.vlmp"), packageWriter);
            enforceRecoveryLimits(history, {historyCheckpointLimit, largeByteLimit}, std::nullopt);
        } else
            writeFreshRecovery(*tests::persistenceSong(1, tag), folder / "Recovery.vlmp", packageWriter, false);
    } catch (const std::exception&) {
        // Keep working until killed; the parent judges what is on disk.
    }
}

// A spare worker: forked ahead, it waits for its round, then repeats the work
// until it is killed. Names carry the round and the step, so the parent can
// tell which checkpoints may be new.
[[noreturn]] void spareWorker(const std::string& scenario, const fs::path& folder, int goDescriptor)
{
    tests::StageObserver stages; // as on the persistence worker
    const std::string command = readLine(goDescriptor);
    if (command.empty())
        ::_exit(0);
    const int round = std::stoi(command);
    SharedProgress progress(folder / "progress");
    const auto started = std::chrono::steady_clock::now();
    for (int step = 0;; ++step) {
        workStep(scenario, folder, "r" + std::to_string(10000 + round) + "-" + std::to_string(10000 + step));
        if (step == 0)
            progress.firstStepMicroseconds().store(
                static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
                        .count()),
                std::memory_order_relaxed);
        progress.steps().fetch_add(1, std::memory_order_release);
    }
}

// Runs only when started by the crash test. Keeps one spare worker forked
// ahead, so that a round's worker starts the moment it is asked for.
TEST(RecoveryHistoryCrashZygote, ForksWorkersOnRequest)
{
    const char* setting = std::getenv(zygoteVariable);
    if (setting == nullptr)
        GTEST_SKIP() << "started only by the crash test";
    const std::string value(setting);
    const std::string scenario = value.substr(0, value.find(':'));
    const fs::path folder = value.substr(value.find(':') + 1);
    // The zygote itself runs no storage code: it must stay single-threaded to fork safely.
    ASSERT_EQ(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()), 1);

    struct Spare {
        pid_t pid = -1;
        int go = -1;
    };
    const auto forkSpare = [&] {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return Spare{};
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(commandDescriptor);
            ::close(answerDescriptor);
            ::close(pipe[1]);
            spareWorker(scenario, folder, pipe[0]);
        }
        ::close(pipe[0]);
        return Spare{pid, pipe[1]};
    };

    Spare spare = forkSpare();
    pid_t worker = -1;
    for (;;) {
        const std::string command = readLine(commandDescriptor);
        if (command.rfind("go ", 0) == 0) {
            writeLine(spare.go, command.substr(3));
            ::close(spare.go);
            worker = spare.pid;
            writeLine(answerDescriptor, std::to_string(worker));
            spare = forkSpare();
        } else if (command == "kill") {
            ::kill(worker, SIGKILL);
            int status = 0;
            ::waitpid(worker, &status, 0);
            writeLine(answerDescriptor, WIFSIGNALED(status) ? "killed" : "ended");
        } else {
            // "quit", or the parent went away: the spare ends without work.
            ::close(spare.go);
            ::waitpid(spare.pid, nullptr, 0);
            return;
        }
    }
}

class Zygote {
public:
    Zygote(const std::string& scenario, const fs::path& folder)
    {
        int commands[2];
        int answers[2];
        if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0)
            return;
        // Symbols bound at start, so that no forked worker pays for binding them again.
        zygote =
            tests::startSelf("RecoveryHistoryCrashZygote.ForksWorkersOnRequest",
                             {std::string(zygoteVariable) + "=" + scenario + ":" + folder.string(), "LD_BIND_NOW=1"},
                             {{commands[0], commandDescriptor}, {answers[1], answerDescriptor}});
        ::close(commands[0]);
        ::close(answers[1]);
        commandWrite = commands[1];
        answerRead = answers[0];
    }

    ~Zygote()
    {
        if (commandWrite >= 0) {
            writeLine(commandWrite, "quit");
            ::close(commandWrite);
        }
        if (answerRead >= 0)
            ::close(answerRead);
        if (zygote > 0)
            ::waitpid(zygote, nullptr, 0);
    }

    bool started() const { return zygote > 0; }

    // Starts a worker and returns its process id (0 when the zygote is gone).
    int start(int round)
    {
        writeLine(commandWrite, "go " + std::to_string(round));
        const auto answer = readLine(answerRead);
        return answer.empty() ? 0 : std::stoi(answer);
    }

    // Kills and reaps the worker; true when it died of the signal.
    bool kill()
    {
        writeLine(commandWrite, "kill");
        return readLine(answerRead) == "killed";
    }

private:
    pid_t zygote = -1;
    int commandWrite = -1;
    int answerRead = -1;
};

int roundsPerScenario()
{
    const char* rounds = std::getenv("VELMORA_RECOVERY_CRASH_ROUNDS");
    return rounds != nullptr && std::atoi(rounds) > 0 ? std::atoi(rounds) : 200;
}

// The history as reconciliation leaves it: every visible entry a managed
// checkpoint that opens, every marker beside its checkpoint.
std::vector<std::string> verifiedHistory(const fs::path& history, std::string& problem)
{
    const auto names = tests::managedNames(history);
    const std::set<std::string> managed(names.begin(), names.end());
    if (!fs::exists(history))
        return names;
    for (const auto& entry : fs::directory_iterator(history)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(".velmora-history-")) {
            const auto checkpoint = name.substr(17, name.size() - 17 - 5);
            if (!fs::exists(history / checkpoint))
                problem += "a marker without its checkpoint: " + name + "; ";
        } else if (!name.starts_with(".") && managed.count(name) == 0)
            problem += "an unmanaged entry: " + name + "; ";
    }
    for (const auto& name : names)
        if (!isValidRecoveryCheckpoint(history / name))
            problem += "a checkpoint that does not open: " + name + "; ";
    return names;
}

void runCrashRounds(const std::string& scenario)
{
    tests::CrashFolder scratch("velmora-crash");
    const auto history = scratch / "Project History";
    const auto recovery = scratch / "Recovery.vlmp";
    fs::create_directory(history);
    tests::writeSongPackage(scratch / "Source.vlmp", "Source");
    tests::writeSongPackage(recovery, "r00000-00000");
    tests::StageObserver stages; // as on the persistence worker

    Zygote zygote(scenario, scratch.path);
    ASSERT_TRUE(zygote.started());
    std::mt19937 random(20261214);
    SharedProgress progress(scratch / "progress");
    // Kills fall anywhere within a worker's first step (and now and then just
    // after it): the pause is drawn up to a little more than the step takes on
    // this machine, as the workers themselves report it.
    std::uint64_t stepMicroseconds = 20'000;

    std::vector<std::string> before;
    std::string lastRecovery = "r00000-00000";
    int published = 0;
    const int rounds = roundsPerScenario();
    for (int round = 0; round < rounds; ++round) {
        const auto stepsBefore = progress.steps().load(std::memory_order_acquire);
        ASSERT_GT(zygote.start(round), 0);
        if (round % 8 == 7) {
            // Every eighth worker finishes a step first, so that the rounds include
            // published work however loaded the machine is; it then dies mid-step.
            const auto deadline = std::chrono::steady_clock::now() + tests::eventDeadline;
            while (progress.steps().load(std::memory_order_acquire) == stepsBefore
                   && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const auto longest = static_cast<int>(stepMicroseconds + stepMicroseconds / 4);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, longest)(random)));
        ASSERT_TRUE(zygote.kill()) << "the worker ended on its own";
        if (const auto reported = progress.firstStepMicroseconds().exchange(0, std::memory_order_relaxed))
            stepMicroseconds = (3 * stepMicroseconds + reported) / 4;

        // What the worker does at the start of its next request.
        if (reconcileRecoveryDirectories(recovery, std::nullopt))
            enforceRecoveryLimits(history, {historyCheckpointLimit, largeByteLimit}, std::nullopt);

        std::string problem;
        const auto after = verifiedHistory(history, problem);
        ASSERT_EQ(problem, "") << "round " << round;
        // Old or new: what went is the oldest of before; what came is this round's work or recovered work.
        std::size_t kept = 0;
        while (kept < before.size() && std::find(after.begin(), after.end(), before[kept]) == after.end())
            ++kept;
        for (std::size_t index = kept; index < before.size(); ++index)
            ASSERT_NE(std::find(after.begin(), after.end(), before[index]), after.end())
                << "round " << round << " lost " << before[index] << " but kept an older one";
        const std::string tag = "r" + std::to_string(10000 + round) + "-";
        for (const auto& name : after) {
            const bool known = std::find(before.begin(), before.end(), name) != before.end();
            ASSERT_TRUE(known || name.starts_with(tag) || name.starts_with("Recovered-"))
                << "round " << round << " brought " << name;
            published += !known;
        }
        before = after;

        // The recovery package is always complete, and never older than before.
        const auto title = tests::songTitle(recovery);
        ASSERT_GE(title, lastRecovery) << "round " << round;
        lastRecovery = title;
    }
    ::testing::Test::RecordProperty("published", published);
    if (scenario != "swap")
        EXPECT_GT(published, 0);
    else
        EXPECT_NE(lastRecovery, "r00000-00000");
}

TEST(RecoveryHistoryCrash, KilledWhilePreparingCopies)
{
    runCrashRounds("copy");
}

TEST(RecoveryHistoryCrash, KilledWhilePublishingWrittenSongs)
{
    runCrashRounds("write");
}

TEST(RecoveryHistoryCrash, KilledWhileSwappingTheRecoveryPackage)
{
    runCrashRounds("swap");
}

} // namespace
} // namespace velmora
