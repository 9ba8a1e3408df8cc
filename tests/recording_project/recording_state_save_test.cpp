/*
 * Drives a save of Recording State through its steps and checks what is on disk after each one.
 * Preparation validates a request and builds everything in a staging folder, publication moves the
 * items into the live folder and replaces the index last, then the caller commits the musical
 * document and confirms the pair. Because a load picks the generation by the digest of the
 * document, the project keeps opening with its old generation until that commit. The tests cover
 * refused requests, changes made by others in between, cancellation, reuse of existing files and
 * which generations the index goes on listing.
 */
#include "tests/recording_project/recording_folder_fixture.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include "platform/text/sha256.h"
#include "recording_store/state/recording_index.h"
#include "recording_store/state/recording_state_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velmora {
namespace {
using fixtures::StorageProject;
using tests::refusalOf;
using tests::ScratchFolder;

// Keeps the order of the index, so a caller that compares several ids sorts them first.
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
    // Read before the save, since the save puts another document in place and this digest
    // identifies the old one's entry.
    const auto oldBase = project.musicalSha256();

    project.save(2);
    auto loaded = loadRecordingStateFolder(project.project);
    ASSERT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << loaded.message;
    EXPECT_EQ(loaded.state->generationId, fixtures::recordingUuid(10'002));
    // The empty generation of the old document stays listed beside the new one.
    ASSERT_EQ(loaded.index->states.size(), 2u);
    // Searches by base digest instead of position, so the test does not depend on the order of the
    // entries.
    const auto firstAdoption = std::find_if(loaded.index->states.begin(), loaded.index->states.end(),
                                            [&](const RecordingIndexEntry& e) { return e.baseSha256 == oldBase; });
    ASSERT_NE(firstAdoption, loaded.index->states.end());
    EXPECT_EQ(firstAdoption->generationId, fixtures::recordingUuid(20'002));
    // The empty generation takes serial 1, below the 2 of the save that created it.
    EXPECT_EQ(firstAdoption->serial, 1u);
    // A PCM file is named after the digest of its content, so the expected path follows from the
    // state alone.
    EXPECT_EQ(loaded.audioSourceFiles.at(fixtures::ids::sourceOne),
              recordingStateFolder(project.project) / "Media" / (loaded.state->audioSources[0].sha256 + ".pcm"));

    // The document of save 2 is now the previous base, so its entry stays, while the entry of the
    // original document has no further claim to a place.
    project.save(3);
    loaded = loadRecordingStateFolder(project.project);
    ASSERT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << loaded.message;
    // Generation 2 (the previous base) and 3 are listed; the empty one is dropped but stays on disk.
    EXPECT_EQ(loaded.index->states.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(recordingStateFolder(project.project) / "Generations"
                                        / fixtures::recordingUuid(20'002)));
    // Every staging folder is gone after the saves.
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path))
        EXPECT_EQ(entry.path().filename().string().rfind(".velmora-recording-", 0), std::string::npos) << entry.path();
}

// Looks at direct children only. Searching backwards from position 0 can match only at the start
// of the name, so this is a prefix test.
std::vector<std::filesystem::path> stagingFolders(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".velmora-recording-", 0) == 0)
            found.push_back(entry.path());
    return found;
}

// Every file below the folder with its bytes, to prove that nothing changed.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder)
{
    // Keys are relative paths, so two snapshots of one folder compare directly. Folders get a
    // marker value, which makes an added or removed empty folder show up too. A missing folder
    // gives an empty map.
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(folder))
        return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        files[entry.path().lexically_relative(folder).string()] =
            entry.is_regular_file() ? fixtures::readBytes(entry.path()) : std::string("(folder)");
    return files;
}

TEST(RecordingStateSave, PreparationRefusesStaleViewsAndStaleGenerationsWithoutTouchingTheProject)
{
    ScratchFolder scratch;
    StorageProject project(scratch.path);
    project.save(2);
    std::string candidateSha256;
    const auto candidate = project.writeCandidate("Song 3", candidateSha256);
    const auto live = recordingStateFolder(project.project);
    // Taken after the candidate is written and compared once all cases have run, so a change left
    // by any of them is caught.
    const auto before = snapshot(project.project);
    const auto liveIndex = loadRecordingStateFolder(project.project).index;

    struct Case {
        const char* name;
        // Spoils one aspect of a request that is otherwise valid, so the expected message can come
        // from that aspect alone.
        std::function<void(RecordingStateSaveRequest&)> change;
        std::string expected;
    };
    // The live state is generation 10'002 with serial 2. That is why serial 2 counts as not fresh
    // (it must be greater) and why 10'002 counts as reused in the cases below.
    const Case cases[] = {
        {"stale index view", [](RecordingStateSaveRequest& r) { r.expectedIndexSha256 = fixtures::recordingDigest(1); },
         "The project or Recording State checksum changed outside this prepared save."},
        {"stale document view",
         [](RecordingStateSaveRequest& r) { r.previousBaseSha256 = fixtures::recordingDigest(1); },
         "The project or Recording State checksum changed outside this prepared save."},
        {"serial not fresh", [](RecordingStateSaveRequest& r) { r.state.serial = 2; },
         "Recording generation/serial must be fresh and increasing."},
        {"generation reused",
         [](RecordingStateSaveRequest& r) { r.state.generationId = fixtures::recordingUuid(10'002); },
         "Recording generation/serial must be fresh and increasing."},
        {"other lineage", [](RecordingStateSaveRequest& r) { r.state.documentId = fixtures::recordingUuid(999); },
         "Recording State document lineage changed."},
        {"other base", [](RecordingStateSaveRequest& r) { r.state.baseSha256 = fixtures::recordingDigest(1); },
         "Prepared Recording State does not match the candidate base bytes."},
        {"unknown audio key", [](RecordingStateSaveRequest& r) { r.audioSourceFiles["nobody"] = "/x"; },
         "Source file map contains an unknown audio identity."},
        {"unknown MIDI key", [](RecordingStateSaveRequest& r) { r.midiSourceFiles["nobody"] = "/x"; },
         "Source file map contains an unknown MIDI identity."},
        {"unknown pinned generation",
         [](RecordingStateSaveRequest& r) { r.retainedGenerationIds = {fixtures::recordingUuid(5)}; },
         "A retained recording index generation is unknown."},
        {"pinned twice",
         [](RecordingStateSaveRequest& r) {
             // The id is one the index really lists, so the repetition is the reason for the
             // refusal and not an unknown generation.
             r.retainedGenerationIds = {fixtures::recordingUuid(20'002), fixtures::recordingUuid(20'002)};
         },
         "Duplicate retained recording index generation."},
        {"changed PCM source",
         [&](RecordingStateSaveRequest& r) {
             // The file exists when preparation looks for it, so of the two reasons in the message
             // it is the length that applies.
             fixtures::writeBytes(scratch / "other.pcm", fixtures::pcm16Bytes(2'400, 9));
             r.audioSourceFiles[fixtures::ids::sourceOne] = scratch / "other.pcm";
         },
         "Retained audio is missing or its length changed."},
        {"source from a missing live file",
         [](RecordingStateSaveRequest& r) {
             // Without a file map the source has to come from the live folder, where no file has
             // the digest set on the next line.
             r.audioSourceFiles.clear();
             r.state.audioSources[0].sha256 = fixtures::recordingDigest(8);
         },
         "Retained audio is missing or its length changed."},
    };
    for (const auto& c : cases) {
        // Every case starts from a new request, so changes do not add up.
        auto request = project.request(candidate, candidateSha256, 3);
        c.change(request);
        EXPECT_EQ(refusalOf<RecordingStateError>([&] { prepareRecordingState(request); }), c.expected) << c.name;
        // A refused preparation has to clear away its own staging folder.
        EXPECT_TRUE(stagingFolders(scratch.path).empty()) << c.name;
    }
    EXPECT_EQ(snapshot(project.project), before);

    // A pinned generation bound to the candidate's bytes would be replaced: refused.
    std::string oldSha256;
    const auto back = project.writeCandidate("Song 0", oldSha256); // the bytes of the empty first-adoption generation
    auto request = project.request(back, oldSha256, 3);
    // This generation is bound to the very digest the candidate has. The index holds one entry per
    // base digest, so it cannot both keep the pinned entry and add the new one.
    request.retainedGenerationIds = {fixtures::recordingUuid(20'002)};
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { prepareRecordingState(request); }),
              "A pinned old generation conflicts with the candidate base binding. Its immutable files remain available "
              "for explicit recovery.");
}

TEST(RecordingStateSave, PreparationRefusesChangesMadeWhileItRuns)
{
    ScratchFolder scratch;
    StorageProject project(scratch.path);
    project.save(2);
    std::string candidateSha256;
    const auto candidate = project.writeCandidate("Song 3", candidateSha256);
    const auto manifest = recordingStateFolder(project.project) / "manifest.json";
    const auto text = fixtures::readBytes(manifest);
    // Limits the swap to the first report of the stage; a second one would move the new file over
    // the saved original.
    bool touched = false;
    RecordingStorageOptions options;
    options.stage = [&](std::string_view stage) {
        if (stage == "retained-storage-check" && !touched) {
            touched = true;
            // Renaming and writing anew gives a different file with equal content. A digest
            // comparison would not notice it, so the refusal shows that the identity of the file
            // is checked as well.
            std::filesystem::rename(manifest, manifest.string() + ".old");
            fixtures::writeBytes(manifest, text); // same bytes, another file
        }
    };
    EXPECT_EQ(refusalOf<RecordingStateError>(
                  [&] { prepareRecordingState(project.request(candidate, candidateSha256, 3), options); }),
              "The project or Recording State changed outside this prepared save.");
    EXPECT_TRUE(stagingFolders(scratch.path).empty());

    // A folder the save cannot read back is kept, not overwritten.
    std::filesystem::resize_file(
        std::filesystem::directory_iterator(recordingStateFolder(project.project) / "Media")->path(), 10);
    // The index has its old bytes again, so a new request gets past the digest checks and the
    // shortened PCM file is what stops it.
    EXPECT_EQ(
        refusalOf<RecordingStateError>([&] { prepareRecordingState(project.request(candidate, candidateSha256, 3)); }),
        "Preserve unsupported, incomplete or stale Recording State. Save to a new project or explicitly detach it "
        "first.");
}

TEST(RecordingStateSave, IndexKeepsThePreviousBasePinnedGenerationsAndTheNewOne)
{
    ScratchFolder scratch;
    StorageProject project(scratch.path);

    // A first save that keeps the musical document needs no empty generation.
    auto request = project.request(project.project, project.musicalSha256(), 1);
    // The candidate is the project itself, so the base digest is the same before and after. With
    // no older document to keep an entry for, serial 1 is accepted and no previous generation is
    // needed.
    request.previousGenerationId.reset();
    auto prepared = prepareRecordingState(request);
    EXPECT_EQ(generationsOf(prepared->index), std::vector<std::string>{fixtures::recordingUuid(10'001)});
    publishRecordingState(*prepared);
    // This check belongs between publication and the commit. The document does not change here, so
    // there is nothing to commit and the pair can be confirmed right away.
    checkRecordingStateBeforeBaseCommit(*prepared);
    confirmIntendedPair(*prepared);
    prepared.reset();

    // Unchanged document again: its entry is replaced.
    prepared = prepareRecordingState(project.request(project.project, project.musicalSha256(), 2));
    // Still one entry: 10'001 was bound to the same document digest and gives way to 10'002.
    EXPECT_EQ(generationsOf(prepared->index), std::vector<std::string>{fixtures::recordingUuid(10'002)});
    publishRecordingState(*prepared);
    confirmIntendedPair(*prepared);
    prepared.reset();

    project.save(3); // lists 2 (previous base) and 3
    std::string digest;
    const auto candidate = project.writeCandidate("Song 4", digest);
    request = project.request(candidate, digest, 4);
    // Without the pin the index would list only 10'003, the previous base, and 10'004. The pin
    // keeps 10'002 for one more save.
    request.retainedGenerationIds = {fixtures::recordingUuid(10'002)};
    prepared = prepareRecordingState(request);
    auto ids = generationsOf(prepared->index);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids,
              (std::vector<std::string>{fixtures::recordingUuid(10'002), fixtures::recordingUuid(10'003),
                                        fixtures::recordingUuid(10'004)}));

    // A first adoption over an existing document needs the empty generation's identity and serial >= 2.
    ScratchFolder other;
    StorageProject fresh(other.path);
    const auto freshCandidate = fresh.writeCandidate("Song 9", digest);
    request = fresh.request(freshCandidate, digest, 2);
    // Serial 2 would do, so the missing identity alone causes the refusal.
    request.previousGenerationId.reset();
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { prepareRecordingState(request); }),
              "First adoption needs a retained empty previous generation and serial >= 2.");
    // Now the identity is present, but serial 1 leaves no lower serial for the empty generation,
    // which has to come before the new one.
    request = fresh.request(freshCandidate, digest, 1);
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { prepareRecordingState(request); }),
              "First adoption needs a retained empty previous generation and serial >= 2.");
}

TEST(RecordingStateSave, PublicationReportsItsStagesAndMovesEveryItemOnce)
{
    ScratchFolder scratch;
    StorageProject project(scratch.path);
    std::string digest;
    const auto candidate = project.writeCandidate("Song 2", digest);
    std::vector<std::string> stages;
    RecordingStorageOptions options;
    options.stage = [&](std::string_view stage) {
        // Reads and block copies report stages too; the filter keeps those about publication and
        // the index.
        if (stage.find("publish") != std::string_view::npos || stage.find("index") != std::string_view::npos)
            stages.emplace_back(stage);
    };
    auto prepared = prepareRecordingState(project.request(candidate, digest, 2), options);
    // Preparation works in the staging folder only, so the live folder does not exist before
    // publication.
    EXPECT_FALSE(std::filesystem::exists(recordingStateFolder(project.project)));
    publishRecordingState(*prepared);
    // One PCM file and three directories are moved: the MIDI capsule, the new generation and the
    // empty one. The index follows last, so it does not name items that are not yet in place.
    EXPECT_EQ(stages,
              (std::vector<std::string>{"before-publish-objects", "before-publish-media", "before-publish-directory",
                                        "before-publish-directory", "before-publish-directory", "before-index-rename",
                                        "after-index-rename"}));
    EXPECT_TRUE(prepared->indexPublished);
    // A prepared save can be published once; the flag checked above makes a second call refuse.
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { publishRecordingState(*prepared); }),
              "Recording index was already published.");

    // The index is in place, the candidate not yet committed: the project opens with the empty old generation.
    auto loaded = loadRecordingStateFolder(project.project);
    ASSERT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << loaded.message;
    EXPECT_EQ(loaded.state->generationId, fixtures::recordingUuid(20'002));
    // The index is new but the document is still the old one, so the two do not yet form the
    // intended pair.
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { confirmIntendedPair(*prepared); }),
              "The intended base/Recording State pair is not confirmed; inspect save outcome.");

    // Passes here because the document is unchanged. The same call after the commit is refused, so
    // it has to run before the candidate goes in.
    checkRecordingStateBeforeBaseCommit(*prepared);
    project.commitCandidate(candidate);
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { checkRecordingStateBeforeBaseCommit(*prepared); }),
              "The musical base changed before commit.");
    confirmIntendedPair(*prepared);
    EXPECT_TRUE(prepared->pairConfirmed);
    // The document differs from the old base now as before, yet the message is another one: once
    // the pair is confirmed, the call is refused on that ground first.
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { checkRecordingStateBeforeBaseCommit(*prepared); }),
              "Publish the recording index before committing the base.");
    // The path is copied out because the object is gone after the reset. Destroying a prepared
    // save deletes its staging folder.
    const auto staging = prepared->stagingRoot;
    prepared.reset();
    EXPECT_FALSE(std::filesystem::exists(staging));
}

// The checks that the project is still as preparation found it read with the
// save's options: they report their reads, and a cancellation asked for once the
// index replacement is announced still stops before the index is replaced.
TEST(RecordingStateSave, ChecksOfTheUnchangedProjectHonourTheSaveOptions)
{
    ScratchFolder scratch;
    StorageProject project(scratch.path);
    project.save(2);
    const auto live = recordingStateFolder(project.project);
    // Kept to show later that the cancelled publication left the index byte for byte as it was.
    const auto indexBefore = fixtures::readBytes(live / "manifest.json");
    std::string digest;
    const auto candidate = project.writeCandidate("Song 3", digest);

    std::vector<std::string> stages;
    bool renameAnnounced = false;
    RecordingStorageOptions options;
    // Stays false throughout preparation and turns true only when publication announces the
    // rename.
    options.cancelled = [&] { return renameAnnounced; };
    options.stage = [&](std::string_view stage) {
        stages.emplace_back(stage);
        // Once set, the flag stays set, because later stages keep the old value through the `||`.
        renameAnnounced = renameAnnounced || stage == "before-index-rename";
    };
    auto prepared = prepareRecordingState(project.request(candidate, digest, 3), options);
    // The last check of preparation reads the musical document and the index before "prepared".
    ASSERT_GE(stages.size(), 5u);
    // Each of the two files reports one open and one block, so the expected list holds as long as
    // both fit into a single block. The size check above keeps `end() - 5` inside the vector.
    EXPECT_EQ(
        (std::vector<std::string>(stages.end() - 5, stages.end())),
        (std::vector<std::string>{"before-source-open", "read-block", "before-source-open", "read-block", "prepared"}));

    EXPECT_EQ(refusalOf<RecordingStorageCancelled>([&] { publishRecordingState(*prepared); }),
              "Recording State operation cancelled.");
    EXPECT_FALSE(prepared->indexPublished);
    // No stage follows the announcement, so the cancellation took effect before the final check
    // reported opening a file.
    EXPECT_EQ(stages.back(), "before-index-rename");
    EXPECT_EQ(fixtures::readBytes(live / "manifest.json"), indexBefore);
    // The untouched index still matches the old document, so the project opens with the generation
    // of save 2.
    const auto loaded = loadRecordingStateFolder(project.project);
    ASSERT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << loaded.message;
    EXPECT_EQ(loaded.state->generationId, fixtures::recordingUuid(10'002));
}

TEST(RecordingStateSave, ExistingItemsAreVerifiedNeverReplaced)
{
    ScratchFolder scratch;
    StorageProject project(scratch.path);
    project.save(2);
    const auto live = recordingStateFolder(project.project);
    const auto indexBefore = fixtures::readBytes(live / "manifest.json");
    std::string digest;
    const auto candidate = project.writeCandidate("Song 3", digest);

    // A live PCM file whose bytes no longer match its name (damaged after preparation read it).
    auto prepared = prepareRecordingState(project.request(candidate, digest, 3));
    const auto pcm = std::filesystem::directory_iterator(live / "Media")->path();
    const auto good = fixtures::readBytes(pcm);
    // The damage comes after preparation, which would itself refuse a bad live file. One flipped
    // bit keeps the length, so publication has to compare content to find it.
    auto bad = good;
    bad[0] ^= 1;
    fixtures::writeBytes(pcm, bad);
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { publishRecordingState(*prepared); }),
              "Existing immutable recording PCM is corrupt.");
    EXPECT_FALSE(prepared->indexPublished);
    EXPECT_EQ(fixtures::readBytes(live / "manifest.json"), indexBefore);
    EXPECT_EQ(fixtures::readBytes(pcm), bad); // nothing overwritten to repair it
    // The good bytes must return before the next preparation, which reads the live folder again.
    fixtures::writeBytes(pcm, good);
    prepared.reset();

    // A generation folder of the same name with other content.
    prepared = prepareRecordingState(project.request(candidate, digest, 3));
    // This is the id that request number 3 publishes, so the move finds its target name taken.
    const auto clash = live / "Generations" / fixtures::recordingUuid(10'003);
    std::filesystem::create_directories(clash);
    fixtures::writeBytes(clash / "state.json", "{}\n");
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { publishRecordingState(*prepared); }),
              "Recording generation identity already exists with different content.");
    // Clears the clash, so the next case can fail only for its own reason.
    std::filesystem::remove_all(clash);
    prepared.reset();

    // A staged capsule that names no source of the state, while the live folder has that name.
    prepared = prepareRecordingState(project.request(candidate, digest, 3));
    // No source in the state has this digest, so the capsule name is unknown to the save.
    const auto stray = fixtures::recordingDigest(6) + ".vlmp";
    std::filesystem::create_directories(prepared->stagingFolder / "Midi" / stray);
    // The name has to exist on the live side too, because the case is about an item that is
    // already there and would be verified instead of moved.
    std::filesystem::create_directories(live / "Midi" / stray);
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { publishRecordingState(*prepared); }),
              "Unexpected staged MIDI source.");
    // Three refused publications in a row have left the index as it was.
    EXPECT_EQ(fixtures::readBytes(live / "manifest.json"), indexBefore);
}

TEST(RecordingStateSave, SourcesSharingADigestShareOneFile)
{
    ScratchFolder scratch;
    StorageProject project(scratch.path);
    std::string digest;
    const auto candidate = project.writeCandidate("Song 2", digest);
    auto request = project.request(candidate, digest, 2);
    const auto pcmDigest = sha256Hex(project.pcm);
    // Both audio sources get the same digest and length but remain separate entries in the state.
    request.state =
        fixtures::storageStateWithSources(digest, {pcmDigest, pcmDigest}, project.pcm.size(), project.capsuleSha256, 2);
    request.audioSourceFiles.clear();
    // Only the first source is given a file; the second has to be satisfied through the digest it
    // shares.
    request.audioSourceFiles[request.state.audioSources[0].id] = project.pcmFile;
    int copiedBlocks = 0;
    RecordingStorageOptions options;
    // The comparison is evaluated first and adds 1 for each "write-block" report and 0 for other
    // stages.
    options.stage = [&](std::string_view stage) { copiedBlocks += stage == "write-block"; };
    auto prepared = prepareRecordingState(request, options);
    // One block of PCM and one capsule document: the second source was verified, not copied again.
    EXPECT_EQ(copiedBlocks, 2);
    publishRecordingState(*prepared);
    project.commitCandidate(candidate);
    confirmIntendedPair(*prepared);
    const auto loaded = loadRecordingStateFolder(project.project);
    ASSERT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << loaded.message;
    // The size is asserted first, because the next line steps to the second element.
    ASSERT_EQ(loaded.audioSourceFiles.size(), 2u);
    // Two source ids lead to the same path, so a file in the media folder may belong to more than
    // one source.
    EXPECT_EQ(loaded.audioSourceFiles.begin()->second, std::next(loaded.audioSourceFiles.begin())->second);
    // Counts the entries of the media folder: two sources, one file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(recordingStateFolder(project.project) / "Media"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(RecordingStateSave, CancellationAfterTheIndexRenameKeepsTheOldPairUntilTheCommit)
{
    ScratchFolder scratch;
    StorageProject project(scratch.path);
    project.save(2);
    std::string digest;
    const auto candidate = project.writeCandidate("Song 3", digest);
    // The predicate turns true once the live index has been replaced.
    const auto manifest = recordingStateFolder(project.project) / "manifest.json";
    // Read before the options are used, since the predicate compares the live file with these
    // bytes on every poll.
    const auto indexBefore = fixtures::readBytes(manifest);
    RecordingStorageOptions options;
    options.cancelled = [&] { return fixtures::readBytes(manifest) != indexBefore; };
    auto prepared = prepareRecordingState(project.request(candidate, digest, 3), options);
    EXPECT_THROW(publishRecordingState(*prepared), RecordingStorageCancelled);
    // The flag is set even though the call threw, so a caller must look at it to learn whether the
    // index was replaced.
    EXPECT_TRUE(prepared->indexPublished);
    auto loaded = loadRecordingStateFolder(project.project);
    ASSERT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << loaded.message;
    // The new index still lists the generation of the previous base, and the uncommitted document
    // selects exactly that one.
    EXPECT_EQ(loaded.state->generationId, fixtures::recordingUuid(10'002));
    // Committing the document is all that is needed to switch: its digest now matches the entry of
    // 10'003, without publishing again.
    project.commitCandidate(candidate);
    loaded = loadRecordingStateFolder(project.project);
    ASSERT_EQ(loaded.status, RecordingStateLoadStatus::loaded) << loaded.message;
    EXPECT_EQ(loaded.state->generationId, fixtures::recordingUuid(10'003));
}
} // namespace
} // namespace velmora
