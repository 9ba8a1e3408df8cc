/*
 * Runs real saves in a scratch folder and looks at what they leave in the index and on disk. The
 * first test saves twice and follows which generations stay listed; the second walks through a
 * single save step by step and prints how long the steps take. A save prepares the state,
 * publishes it, checks it, commits the musical document and then confirms the pair, in that order.
 */
#include "tests/recording_store/recording_folder_fixture.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include "recording_store/state/recording_index.h"
#include "recording_store/state/recording_state_error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace velmora
{
namespace
{
using fixtures::StorageProject;
using tests::ScratchFolder;

std::vector<std::string> generationsOf(const RecordingIndex& index)
{
    std::vector<std::string> ids;
    for (const auto& entry : index.states)
        ids.push_back(entry.generationId);
    return ids;
}

TEST(RecordingStateSave, FirstSaveAdoptsAndTheNextSaveDropsTheOldBase)
{
    ScratchFolder scratch;
    StorageProject project(scratch.path);
    // Must be read before the first save, which replaces the musical document; the old digest is
    // later used to find its entry in the index.
    const auto oldBase = project.musicalSha256();

    project.save(2);
    auto loaded = loadRecordingStateFolder(project.project);
    // Stops the test here on failure, because the lines below dereference the loaded state and
    // index.
    ASSERT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << loaded.message;
    EXPECT_EQ(loaded.state->generationId, fixtures::recordingUuid(10'002));
    // The empty generation of the old document stays listed beside the new one.
    ASSERT_EQ(loaded.index->states.size(), 2u);
    const auto firstAdoption = std::find_if(loaded.index->states.begin(), loaded.index->states.end(),
                                            [&](const RecordingIndexEntry& e) { return e.baseSha256 == oldBase; });
    ASSERT_NE(firstAdoption, loaded.index->states.end());
    EXPECT_EQ(firstAdoption->generationId, fixtures::recordingUuid(20'002));
    EXPECT_EQ(firstAdoption->serial, 1u);
    // The media file is named after the digest of its source, not after its identity or asset
    // name.
    EXPECT_EQ(loaded.audioSourceFiles.at(fixtures::ids::sourceOne),
              recordingStateFolder(project.project) / "Media" / (loaded.state->audioSources[0].sha256 + ".pcm"));

    project.save(3);
    loaded = loadRecordingStateFolder(project.project);
    ASSERT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << loaded.message;
    // Generation 2 (the previous base) and 3 are listed; the empty one is dropped but stays on disk.
    EXPECT_EQ(loaded.index->states.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(recordingStateFolder(project.project) / "Generations" / fixtures::recordingUuid(20'002)));
    // Every staging folder is gone after the saves.
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path))
        EXPECT_EQ(entry.path().filename().string().rfind(".velmora-recording-", 0), std::string::npos) << entry.path();
}
} // namespace
} // namespace velmora
namespace velmora
{
TEST(RecordingStateSaveTiming, Breakdown)
{
    tests::ScratchFolder scratch;
    auto t0 = std::chrono::steady_clock::now();
    // Prints the time since the previous lap and starts the next one.
    auto lap = [&](const char* what) {
        auto t = std::chrono::steady_clock::now();
        std::printf("%s %.1f ms\n", what, std::chrono::duration<double, std::milli>(t - t0).count());
        t0 = t;
    };
    fixtures::StorageProject project(scratch.path);
    lap("setup");
    // The first save adopts the project, so the steps timed below belong to a later save.
    project.save(2);
    lap("save2");
    std::string digest;
    // Also fills in the digest, which the request below needs.
    const auto candidate = project.writeCandidate("Song 3", digest);
    lap("candidate");
    auto prepared = prepareRecordingState(project.request(candidate, digest, 3));
    lap("prepare");
    publishRecordingState(*prepared);
    lap("publish");
    checkRecordingStateBeforeBaseCommit(*prepared);
    lap("check");
    // Has no lap of its own, so its time is counted under "confirm".
    project.commitCandidate(candidate);
    confirmIntendedPair(*prepared);
    lap("confirm");
    prepared.reset();
    lap("discard");
}
}
