// A save killed or failing at any moment leaves the project opening with the
// previous generation (old musical document) or the new one (new musical
// document), never a mix. VELMORA_RECORDING_CRASH_ROUNDS sets the number of
// killed saves (default 40 for CI; 200 by hand); VELMORA_RECORDING_FAULT_ALL=1
// injects a failure at every occurrence of every file step and cancels at
// every checkpoint (CI: every occurrence of the steps that change the live
// folder, the first and last of the others, and each publication stage once).

#include "tests/recording_project/recording_folder_fixture.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora {
namespace {
using fixtures::StorageProject;

std::uint64_t environmentNumber(const char* name, std::uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// What the project opens with now: its musical digest and generation.
struct Outcome {
    std::string musicalSha256;
    std::string generationId;
};

Outcome requireLoadable(const StorageProject& project)
{
    const auto loaded = loadRecordingStateFolder(project.project);
    EXPECT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << loaded.message;
    if (loaded.status != RecordingStateLoadStatus::loaded)
        return {};
    EXPECT_EQ(loaded.state->baseSha256, loaded.musicalSha256);
    return {loaded.musicalSha256, loaded.state->generationId};
}

// One save attempt, prepared in the caller so that a child spends its time in
// the storage steps only.
struct Attempt {
    std::filesystem::path candidate;
    std::string candidateSha256;
    RecordingStateSaveRequest request;
};

// Two candidate documents, written once: each attempt proposes the one that is
// not the project's musical document now (going back to earlier bytes is a save too).
class Candidates {
public:
    explicit Candidates(const StorageProject& project)
    {
        for (const char* title : {"Song A", "Song B"}) {
            std::string digest;
            const auto path = project.writeCandidate(title, digest);
            written.push_back({path, digest});
        }
    }

    Attempt next(const StorageProject& project, std::uint64_t serial) const
    {
        const auto current = project.musicalSha256();
        const auto& [path, digest] = written[current == written[0].second ? 1 : 0];
        Attempt attempt{path, digest, project.request(path, digest, serial)};
        return attempt;
    }

private:
    std::vector<std::pair<std::filesystem::path, std::string>> written;
};

void runAttempt(const StorageProject& project, const Attempt& attempt, const RecordingStorageOptions& options = {})
{
    auto prepared = prepareRecordingState(attempt.request, options);
    publishRecordingState(*prepared);
    checkRecordingStateBeforeBaseCommit(*prepared);
    project.commitCandidate(attempt.candidate);
    confirmIntendedPair(*prepared);
}

// The table of outcomes: the old pair, or the new pair once the candidate is the musical document.
Outcome expectOldOrNew(const StorageProject& project, const Outcome& before, const Attempt& attempt, bool& becameNew)
{
    const auto now = requireLoadable(project);
    becameNew = now.musicalSha256 == attempt.candidateSha256;
    if (becameNew)
        EXPECT_EQ(now.generationId, attempt.request.state.generationId);
    else {
        EXPECT_EQ(now.musicalSha256, before.musicalSha256);
        EXPECT_EQ(now.generationId, before.generationId);
    }
    return now;
}

TEST(RecordingStateCrash, SaveKilledAtRandomMomentsOpensOldOrNew)
{
    tests::ScratchFolder scratch;
    StorageProject project(scratch.path);
    project.save(2);
    const Candidates candidates(project);

    // Calibrate the window from one uninterrupted save.
    std::uint64_t serial = 3;
    auto attempt = candidates.next(project, serial++);
    const auto start = std::chrono::steady_clock::now();
    runAttempt(project, attempt);
    const auto window = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    const auto rounds = environmentNumber("VELMORA_RECORDING_CRASH_ROUNDS", 40);
    std::mt19937_64 random(environmentNumber("VELMORA_RECORDING_CRASH_SEED", 36));
    std::uniform_int_distribution<std::int64_t> delay(0, window.count() * 11 / 10);
    std::map<std::string, int> outcomes;
    auto before = requireLoadable(project);
    for (std::uint64_t round = 0; round < rounds && !HasFailure(); ++round) {
        attempt = candidates.next(project, serial++);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            char go = 1;
            (void)!::write(ready[1], &go, 1);
            try {
                runAttempt(project, attempt);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        char go = 0;
        (void)!::read(ready[0], &go, 1);
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const bool finished = WIFEXITED(status);
        if (finished)
            EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;

        bool becameNew = false;
        before = expectOldOrNew(project, before, attempt, becameNew);
        if (finished)
            EXPECT_TRUE(becameNew) << "round " << round;
        ++outcomes[std::string(finished ? "finished" : "killed") + (becameNew ? ", new" : ", old")];
    }
    // Both outcomes occur, so the kills really fell inside the save.
    EXPECT_GT(outcomes["killed, old"], 0);
    for (const auto& [name, count] : outcomes)
        std::printf("%s: %d\n", name.c_str(), count);
}

struct StepCount {
    std::map<std::string, int> faults;
    std::vector<std::string> stages;
};

StepCount countSteps(const StorageProject& project, const Attempt& attempt)
{
    StepCount count;
    recording_detail::setRecordingFaultProbe([&](std::string_view step) {
        ++count.faults[std::string(step)];
        return 0;
    });
    RecordingStorageOptions options;
    options.stage = [&](std::string_view stage) { count.stages.emplace_back(stage); };
    runAttempt(project, attempt, options);
    recording_detail::setRecordingFaultProbe({});
    return count;
}

TEST(RecordingStateCrash, FailureAtEveryFileStepAndCheckpointOpensOldOrNew)
{
    tests::ScratchFolder scratch;
    StorageProject project(scratch.path);
    project.save(2);
    const Candidates candidates(project);
    std::uint64_t serial = 3;
    const auto counted = countSteps(project, candidates.next(project, serial++));
    const bool everything = environmentNumber("VELMORA_RECORDING_FAULT_ALL", 0) != 0;
    // The steps that change the live folder fail at every occurrence; the others
    // at their first and last (all of them by hand).
    const std::set<std::string> publicationSteps{"create directory", "publish media", "publish directory",
                                                 "replace index"};

    auto before = requireLoadable(project);
    auto tryFailing = [&](const std::string& label, const recording_detail::RecordingFaultProbe& probe,
                          const RecordingStorageOptions& options) {
        const auto attempt = candidates.next(project, serial++);
        recording_detail::setRecordingFaultProbe(probe);
        bool threw = false;
        try {
            runAttempt(project, attempt, options);
        } catch (const std::exception&) {
            threw = true;
        }
        recording_detail::setRecordingFaultProbe({});
        bool becameNew = false;
        before = expectOldOrNew(project, before, attempt, becameNew);
        if (!threw)
            ADD_FAILURE() << label << " did not stop the save";
    };

    int injected = 0;
    for (const auto& [step, occurrences] : counted.faults) {
        for (int target = 1; target <= occurrences && !HasFailure(); ++target) {
            if (!everything && publicationSteps.count(step) == 0 && target != 1 && target != occurrences)
                continue;
            int seen = 0;
            tryFailing(
                step + " #" + std::to_string(target),
                [&, target, step = step](std::string_view now) { return now == step && ++seen == target ? EIO : 0; },
                {});
            ++injected;
        }
    }

    // Cancellation at every checkpoint from publication on; in CI at the first
    // occurrence of each stage name there, and at the last checkpoint.
    const auto publicationStart = std::find(counted.stages.begin(), counted.stages.end(), "before-publish-objects");
    ASSERT_NE(publicationStart, counted.stages.end());
    const auto stageCount = static_cast<std::ptrdiff_t>(counted.stages.size());
    std::set<std::string> cancelledNames;
    int cancelled = 0;
    for (auto index = everything ? 0 : publicationStart - counted.stages.begin(); index < stageCount && !HasFailure();
         ++index) {
        const auto& name = counted.stages[static_cast<std::size_t>(index)];
        if (!everything && !cancelledNames.insert(name).second && index != stageCount - 1)
            continue;
        RecordingStorageOptions options;
        std::ptrdiff_t seen = 0;
        options.cancelled = [&seen, index] { return seen++ == index; };
        tryFailing("cancel at " + name, {}, options);
        ++cancelled;
    }
    std::printf("failed file steps: %d (of %zu kinds); cancelled checkpoints: %d of %zu\n", injected,
                counted.faults.size(), cancelled, counted.stages.size());
}
} // namespace
} // namespace velmora
