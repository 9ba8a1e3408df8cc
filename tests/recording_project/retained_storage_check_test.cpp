/*
 * Builds real folder trees in a scratch folder, runs inspectRetainedStorage over them and compares
 * the exact refusal text, where "(no refusal)" stands for a call that returned normally. Most
 * tests go through one helper that fixes the song and the options, so that only the files on disk
 * decide the outcome. Two tests pass a stage hook instead, one to remove a file in the middle of
 * the inspection and one to count the steps it takes. The register of PCM lengths and shapes is
 * also driven directly, without any files.
 */
#include "model/song.h"
#include "platform/text/sha256.h"
#include "recording_project/state_folder/retained_storage_check.h"
#include "recording_store/state/recording_state_document.h"
#include "recording_store/state/recording_state_error.h"
#include "tests/recording_project/recording_folder_fixture.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {
using tests::refusalOf;
using tests::ScratchFolder;

// Passes an empty project path and default options, so a refusal can come only from what lies
// under the given roots.
std::string inspectionOf(const std::vector<std::filesystem::path>& roots)
{
    return refusalOf<RecordingStateError>(
        [&] { inspectRetainedStorage(roots, fixtures::storageSong("Candidate"), {}, {}); });
}

// An empty name stands for the digest of the very bytes being written, so the default file passes
// the name check. A test supplies a name to break that match or to write a file of another kind.
void writePcm(const std::filesystem::path& folder, const std::string& bytes, const std::string& name = {})
{
    std::filesystem::create_directories(folder);
    fixtures::writeBytes(folder / (name.empty() ? sha256Hex(bytes) + ".pcm" : name), bytes);
}

TEST(RetainedStorageInspection, NestingLimitIsEightFoldersBelowARoot)
{
    ScratchFolder scratch;
    auto deepest = scratch / "root";
    // Appends d0 to d7, which puts the last folder exactly eight levels below the root.
    for (int depth = 0; depth < 8; ++depth)
        deepest /= "d" + std::to_string(depth);
    std::filesystem::create_directories(deepest);
    fixtures::writeBytes(deepest / "entry", "x"); // inside 8 nested folders
    EXPECT_EQ(inspectionOf({scratch / "root"}), "(no refusal)");
    std::filesystem::create_directory(deepest / "d8");
    EXPECT_EQ(inspectionOf({scratch / "root"}), "(no refusal)"); // the folder itself lies inside 8
    // This file lies inside nine nested folders, d0 to d8. Just before, an empty d8 was accepted,
    // so the limit is crossed by an entry in the ninth folder and not by the folder's existence.
    fixtures::writeBytes(deepest / "d8" / "entry", "x");
    EXPECT_EQ(inspectionOf({scratch / "root"}), "Retained recording storage exceeds its directory limits.");
}

TEST(RetainedStorageInspection, PcmFilesAreNamedByTheirDigest)
{
    ScratchFolder scratch;
    const auto bytes = fixtures::pcm16Bytes(100, 1);
    auto upper = sha256Hex(bytes);
    // std::toupper is undefined for negative values, hence the cast to unsigned char before the
    // call.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* name;
        std::string fileName;
        std::string expected;
    };
    // The comparison is exact about case in both parts of the name. An upper-case digest counts as
    // a mismatch, while ".PCM" takes the file out of the check, so its wrong digest goes
    // unnoticed.
    const Case cases[] = {
        {"named by its digest", "", "(no refusal)"},
        {"named by other bytes", fixtures::recordingDigest(5) + ".pcm",
         "Retained PCM filename does not match its checksum."},
        {"digest in upper case", upper + ".pcm", "Retained PCM filename does not match its checksum."},
        {"upper-case extension is not PCM", fixtures::recordingDigest(5) + ".PCM", "(no refusal)"},
    };
    for (const auto& c : cases) {
        // Clearing the root keeps a file from an earlier case from causing the refusal expected of
        // a later one.
        std::filesystem::remove_all(scratch / "root");
        writePcm(scratch / "root" / "Media", bytes, c.fileName);
        EXPECT_EQ(inspectionOf({scratch / "root"}), c.expected) << c.name;
    }

    // Missing roots are skipped; a root that is a file is refused.
    EXPECT_EQ(inspectionOf({scratch / "missing"}), "(no refusal)");
    fixtures::writeBytes(scratch / "file-root", "x");
    EXPECT_EQ(inspectionOf({scratch / "file-root"}), "Recording data directory is missing or invalid.");

    std::filesystem::create_directory_symlink(scratch / "root", scratch / "linked-root");
    std::filesystem::create_directory(scratch / "holder");
    // The link points at an existing regular file and is the only entry in its folder, so the
    // refusal is caused by the link itself.
    std::filesystem::create_symlink(scratch / "file-root", scratch / "holder" / "link");
    EXPECT_EQ(inspectionOf({scratch / "holder"}), "Recording data cannot follow symbolic links.");
}

TEST(RetainedStorageInspection, AnEntryRemovedAfterItWasListedIsJudgedByItsListedType)
{
    ScratchFolder scratch;
    const auto bytes = fixtures::pcm16Bytes(100, 1);
    struct Case {
        const char* name;
        std::string fileName;
        std::string expected;
    };
    // A PCM file that vanished can no longer be compared with its name, so it is refused. A file
    // of another kind has no content to check, and its loss is accepted.
    const Case cases[] = {
        {"a PCM file", sha256Hex(bytes) + ".pcm", "Retained PCM disappeared during storage inspection."},
        {"any other file", "notes.txt", "(no refusal)"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(scratch / "root");
        writePcm(scratch / "root", bytes, c.fileName);
        RecordingStorageOptions options;
        // The only entry is listed, then removed before it is examined.
        options.stage = [&](std::string_view stage) {
            // The hook runs inside the inspection, after the listing. Other stages pass through
            // unchanged, and removing a path that is already gone returns false without throwing.
            if (stage == "retained-storage-check")
                std::filesystem::remove(scratch / "root" / c.fileName);
        };
        EXPECT_EQ(refusalOf<RecordingStateError>([&] {
                      inspectRetainedStorage({scratch / "root"}, fixtures::storageSong("Candidate"), {}, options);
                  }),
                  c.expected)
            << c.name;
    }
}

TEST(RetainedStorageInspection, GenerationsAreNamedByTheirStateAndDigestsKeepOneLength)
{
    ScratchFolder scratch;
    const auto pcm = fixtures::pcm16Bytes(4'800, 1);
    auto state = fixtures::storageState(fixtures::recordingDigest(9), pcm, fixtures::recordingDigest(3), 2);
    const auto text = writeRecordingStateDocument(state);
    const auto generations = scratch / "root" / "Generations";

    auto place = [&](const std::filesystem::path& folder, const std::string& content) {
        std::filesystem::create_directories(folder);
        fixtures::writeBytes(folder / "state.json", content);
    };
    place(generations / state.generationId, text);
    EXPECT_EQ(inspectionOf({scratch / "root"}), "(no refusal)");
    // The same document under a folder named by another id: the content is still valid, and only
    // the folder name disagrees with the generation id inside it.
    place(generations / fixtures::recordingUuid(77), text);
    EXPECT_EQ(inspectionOf({scratch / "root"}), "Retained recording generation directory is inconsistent.");
    std::filesystem::remove_all(generations / fixtures::recordingUuid(77));

    // Not generation documents, so not read: directly inside "Generations", or under another grandparent.
    fixtures::writeBytes(generations / "state.json", "not json");
    place(scratch / "root" / "Other" / "x", "not json");
    // Neither text could be parsed as a state document, so a pass shows that both files were
    // skipped because of where they lie.
    EXPECT_EQ(inspectionOf({scratch / "root"}), "(no refusal)");

    // Another generation, no longer listed anywhere, declaring the digest with another length.
    auto other = state;
    other.generationId = fixtures::recordingUuid(78);
    // Two bytes are one more frame of 16-bit mono, so the byte count, frame count, group length
    // and take grow together. The document stays consistent in itself, and the refusal comes from
    // comparing it with the first generation.
    other.audioSources[0].byteCount += 2;
    other.audioSources[0].frameCount += 1;
    other.groups[0].length += 1;
    other.takes[0] = RecordingAudioTake{fixtures::ids::takeOneA, fixtures::ids::sourceOne, 0, other.groups[0].length};
    place(generations / other.generationId, writeRecordingStateDocument(other));
    EXPECT_EQ(inspectionOf({scratch / "root"}), "Retained PCM checksum has inconsistent lengths.");
}

TEST(RetainedStorageInspection, RegisterKeepsOneLengthAndDistinctShapes)
{
    RetainedPcmRegister pcm;
    // Both shapes describe 1,000 bytes of 16-bit audio: 500 frames of one channel or 250 frames of
    // two. One digest may therefore carry either reading.
    const RetainedPcmShape mono{1'000, 500, 1, 48'000, false};
    const RetainedPcmShape stereo{1'000, 250, 2, 48'000, false};
    addRetainedPcm(pcm, "a", 1'000, mono);
    addRetainedPcm(pcm, "a", 1'000, mono);
    addRetainedPcm(pcm, "a", 1'000, stereo);
    addRetainedPcm(pcm, "a", 1'000, std::nullopt);
    // Four additions leave two shapes: the repeated mono is stored once, and an addition without a
    // shape only confirms the length.
    EXPECT_EQ(pcm.at("a").shapes.size(), 2u);
    // The length is compared even when no shape is given, so 999 against the registered 1,000 is
    // refused.
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { addRetainedPcm(pcm, "a", 999, std::nullopt); }),
              "Retained PCM checksum has inconsistent lengths.");
}

TEST(RetainedStorageInspection, InspectsTheLiveFolderOfASavedProject)
{
    ScratchFolder scratch;
    fixtures::StorageProject project(scratch.path, 4'800, "Song.vlmp", true);
    project.save(2);
    std::vector<std::string> stages;
    RecordingStorageOptions options;
    options.stage = [&](std::string_view stage) {
        // A find result of 0 means the name begins with "retained"; other stages are left out of
        // the counts.
        if (stage.find("retained") == 0)
            stages.emplace_back(stage);
    };
    const auto folder = recordingStateFolder(project.project);
    // The same folder twice is inspected once.
    inspectRetainedStorage({folder, folder, project.project / "Media"}, fixtures::storageSong("Candidate"),
                           project.project, options);
    const auto entries = std::count(stages.begin(), stages.end(), "retained-storage-check");
    std::size_t onDisk = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        ++onDisk;
    // The second listing meets the four top entries and does not walk into what was inspected already.
    EXPECT_EQ(static_cast<std::size_t>(entries), onDisk + 4);
    EXPECT_EQ(std::count(stages.begin(), stages.end(), "retained-asset-check"), 1); // the capsule's loop
}
} // namespace
} // namespace velmora
