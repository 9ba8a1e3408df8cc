/*
 * Runs the Recording State loader over real project folders on disk, built by a fixture in a
 * scratch directory, then damaged, swapped or cut short before each load. The loader hashes the
 * musical document and uses that digest to pick the index entry, and so the generation, that
 * belongs to it. Problems come back as a status and a message in the result, while cancellation
 * leaves as an exception. The two lower-level checks behind it, on the document header and on the
 * musical source, throw instead, so their tests catch the refusal text.
 */
#include "recording_project/state_folder/recording_state_load.h"
#include "recording_store/state/recording_state_error.h"
#include "tests/recording_project/recording_folder_fixture.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {
using fixtures::StorageProject;
using tests::refusalOf;
using tests::ScratchFolder;

// Returns whichever entry the iterator yields first and does not check that there is one. The
// folder must exist and hold an entry, and the result is predictable only when it holds exactly
// one.
std::filesystem::path onlyEntry(const std::filesystem::path& folder)
{
    return std::filesystem::directory_iterator(folder)->path();
}

TEST(RecordingStateLoad, ProjectWithoutFolderIsAbsentAndMissingDocumentFails)
{
    ScratchFolder scratch;
    StorageProject project(scratch.path);
    // A project that has no Recording State yet is not an error, and the digest of its musical
    // document is still reported.
    auto result = loadRecordingStateFolder(project.project);
    EXPECT_EQ(result.status, RecordingStateLoadStatus::absent);
    EXPECT_EQ(result.musicalSha256, project.musicalSha256());
    EXPECT_TRUE(result.message.empty());
    // The `||` chain is false only if all three optionals are empty, so one expectation covers
    // them together.
    EXPECT_FALSE(result.state || result.index || result.indexSha256);

    // With the document gone the status is failed, not absent, although there is still no state
    // folder: the document is read in either case.
    std::filesystem::remove(project.musicalDocument());
    result = loadRecordingStateFolder(project.project);
    EXPECT_EQ(result.status, RecordingStateLoadStatus::failed);
    EXPECT_EQ(result.message, "Recording source is missing or oversized.");

    // This path was never created, so the message shows that the extension is refused before the
    // missing project is noticed.
    result = loadRecordingStateFolder(scratch / "Song.vlmx");
    EXPECT_EQ(result.status, RecordingStateLoadStatus::failed);
    EXPECT_EQ(result.message, "Recording State requires a .vlmp or .vlm project.");
}

TEST(RecordingStateLoad, GenerationFollowsTheMusicalDocumentOnDisk)
{
    ScratchFolder scratch;
    StorageProject project(scratch.path);
    // Taken before the save, because `save` replaces the document and these bytes are needed to
    // switch back.
    const auto oldDocument = fixtures::readBytes(project.musicalDocument());
    project.save(2);

    auto result = loadRecordingStateFolder(project.project);
    ASSERT_EQ(result.status, RecordingStateLoadStatus::loaded) << result.message;
    // In these fixtures save number n creates generation 10'000 + n, and the empty generation of a
    // first adoption is 20'000 + n; here n is 2.
    EXPECT_EQ(result.state->generationId, fixtures::recordingUuid(10'002));
    EXPECT_EQ(result.midiSourceFiles.at(fixtures::ids::midiSource),
              recordingStateFolder(project.project) / "Midi" / (project.capsuleSha256 + ".vlmp"));

    // Back to the old bytes: the other entry of the index (the empty first-adoption generation).
    fixtures::writeBytes(project.musicalDocument(), oldDocument);
    result = loadRecordingStateFolder(project.project);
    ASSERT_EQ(result.status, RecordingStateLoadStatus::loaded) << result.message;
    EXPECT_EQ(result.state->generationId, fixtures::recordingUuid(20'002));
    EXPECT_TRUE(result.state->audioSources.empty());

    // Bytes no generation is bound to: the index is returned for separate recovery.
    std::string digest;
    // The candidate becomes the musical document without a recording save, so no index entry
    // carries its digest.
    project.commitCandidate(project.writeCandidate("Song elsewhere", digest));
    result = loadRecordingStateFolder(project.project);
    EXPECT_EQ(result.status, RecordingStateLoadStatus::musicalProjectChanged);
    EXPECT_EQ(result.message, "The musical project changed. Retained takes require separate recovery.");
    // An ASSERT, because the next line dereferences the index.
    ASSERT_TRUE(result.index && result.indexSha256);
    EXPECT_EQ(result.index->states.size(), 2u);
    EXPECT_FALSE(result.state);
    EXPECT_TRUE(result.audioSourceFiles.empty());
}

TEST(RecordingStateLoad, TakesChangedOnDiskAfterTheyWereStoredFailWithTheReason)
{
    struct Case {
        const char* name;
        // Receives the Recording State folder inside the copied project, not the project itself.
        std::function<void(const std::filesystem::path& folder)> damage;
        // The exact message, or the marker "(state digest)" when any non-empty message will do.
        std::string expected;
    };
    const Case cases[] = {
        {"PCM bit flipped",
         [](const std::filesystem::path& folder) {
             const auto pcm = onlyEntry(folder / "Media");
             auto bytes = fixtures::readBytes(pcm);
             // One flipped bit keeps the length the same, so only the checksum can reveal the
             // change. The file must be longer than 100 bytes.
             bytes[100] ^= 0x10;
             fixtures::writeBytes(pcm, bytes);
         },
         "Retained audio checksum mismatch."},
        {"PCM byte missing",
         [](const std::filesystem::path& folder) {
             const auto pcm = onlyEntry(folder / "Media");
             // A file one byte short is reported by its length, with the same message as a file
             // that is gone.
             std::filesystem::resize_file(pcm, std::filesystem::file_size(pcm) - 1);
         },
         "Retained audio is missing or its length changed."},
        {"PCM gone", [](const std::filesystem::path& folder) { std::filesystem::remove(onlyEntry(folder / "Media")); },
         "Retained audio is missing or its length changed."},
        {"capsule with a stray media file",
         [](const std::filesystem::path& folder) {
             // The name has the usual digest form, so a well-formed name is not enough: the
             // capsule's document must refer to the file.
             fixtures::writeBytes(onlyEntry(folder / "Midi") / "Media" / (fixtures::recordingDigest(4) + ".pcm"), "x");
         },
         "A MIDI source capsule contains unreferenced or invalid media."},
        {"capsule with a stray file",
         [](const std::filesystem::path& folder) {
             fixtures::writeBytes(onlyEntry(folder / "Midi") / "Project.vlm.bak", "x");
         },
         "A MIDI source capsule contains unsupported supplemental files."},
        {"capsule document edited",
         [](const std::filesystem::path& folder) {
             const auto document = onlyEntry(folder / "Midi") / "Project.vlm";
             // A single added newline is enough, since the capsule is bound to the digest of its
             // document's exact bytes.
             fixtures::writeBytes(document, fixtures::readBytes(document) + "\n");
         },
         "Musical source checksum changed."},
        {"state edited",
         [](const std::filesystem::path& folder) {
             for (const auto& generation : std::filesystem::directory_iterator(folder / "Generations")) {
                 const auto state = generation.path() / "state.json";
                 auto text = fixtures::readBytes(state);
                 // States without this text are left alone. The replacement is also 10 characters
                 // long, so the file keeps its size and only its content differs.
                 const auto at = text.find("Vocal take");
                 if (at != std::string::npos)
                     fixtures::writeBytes(state, text.replace(at, 10, "Vocal tale"));
             }
         },
         "(state digest)"},
        {"oversized index",
         [](const std::filesystem::path& folder) {
             const auto manifest = folder / "manifest.json";
             auto text = fixtures::readBytes(manifest);
             // Brings the file to 131'073 bytes whatever its length: a text of 1'000 bytes gets
             // 130'073 spaces. Trailing spaces keep the JSON valid, so size is the only reason to
             // refuse. The text must not already be longer, or the unsigned subtraction would
             // wrap.
             fixtures::writeBytes(manifest, text + std::string(131'073 - text.size(), ' '));
         },
         "Recording source is missing or oversized."},
        {"index is a folder",
         [](const std::filesystem::path& folder) {
             // The file has to go first, because a directory cannot be created under a name that a
             // file holds.
             std::filesystem::remove(folder / "manifest.json");
             std::filesystem::create_directory(folder / "manifest.json");
         },
         "Recording data must be a regular file."},
        {"folder replaced by a link",
         [](const std::filesystem::path& folder) {
             // The data stays complete under the new name, so the link itself is the only thing
             // left to object to.
             std::filesystem::rename(folder, folder.string() + "-moved");
             std::filesystem::create_directory_symlink(folder.string() + "-moved", folder);
         },
         "Recording data cannot follow symbolic links."},
    };
    ScratchFolder scratch;
    StorageProject saved(scratch / "saved");
    saved.save(2);
    // The damage stays inside the state folder, so every copy must still report this digest, even
    // in a failed result.
    const auto musicalSha256 = saved.musicalSha256();
    for (const auto& c : cases) {
        // Each case damages its own copy of the saved project.
        const auto project = scratch / c.name / "Song.vlmp";
        // The case name serves as a folder name, which keeps the copies apart as long as the names
        // are unique. The target exists before the copy, so the contents of the saved project land
        // directly in it.
        std::filesystem::create_directories(project);
        std::filesystem::copy(saved.project, project, std::filesystem::copy_options::recursive);
        c.damage(recordingStateFolder(project));
        const auto result = loadRecordingStateFolder(project);
        EXPECT_EQ(result.status, RecordingStateLoadStatus::failed) << c.name;
        if (std::string(c.expected) != "(state digest)")
            EXPECT_EQ(result.message, c.expected) << c.name;
        else
            EXPECT_FALSE(result.message.empty());
        EXPECT_FALSE(result.state) << c.name;
        EXPECT_TRUE(result.audioSourceFiles.empty() && result.midiSourceFiles.empty()) << c.name;
        EXPECT_EQ(result.musicalSha256, musicalSha256) << c.name;
    }
}

TEST(RecordingStateLoad, CapsuleIsVerifiedOnlyWithEveryMediaFileItReferences)
{
    ScratchFolder scratch;
    StorageProject project(scratch.path, 4'800, "Song.vlmp", true);
    project.save(2);
    const auto capsule = onlyEntry(recordingStateFolder(project.project) / "Midi");
    // Proves that the untouched capsule loads, so the failures below come from the media file
    // alone.
    ASSERT_EQ(loadRecordingStateFolder(project.project).status, RecordingStateLoadStatus::loaded);
    const auto media = onlyEntry(capsule / "Media");
    const auto bytes = fixtures::readBytes(media);

    std::filesystem::remove(media);
    auto result = loadRecordingStateFolder(project.project);
    EXPECT_EQ(result.status, RecordingStateLoadStatus::failed);
    EXPECT_FALSE(result.message.empty());

    // Same length, one bit different: presence and size are not sufficient.
    auto changed = bytes;
    changed[3] ^= 1;
    fixtures::writeBytes(media, changed);
    result = loadRecordingStateFolder(project.project);
    EXPECT_EQ(result.status, RecordingStateLoadStatus::failed);

    // Putting the original bytes back makes the load succeed again, so the verdict depends on
    // content and no earlier failure is remembered.
    fixtures::writeBytes(media, bytes);
    EXPECT_EQ(loadRecordingStateFolder(project.project).status, RecordingStateLoadStatus::loaded);
}

TEST(RecordingStateLoad, MusicalDocumentMustBeAGenuineSchema13Text)
{
    ScratchFolder scratch;
    StorageProject project(scratch.path);
    const auto document = project.musicalDocument();
    const auto text = fixtures::readBytes(document);
    EXPECT_NO_THROW(checkMusicalDocumentHeader(document));
    const std::string wrong = "Recording State requires a genuine schema-13 musical document.";
    for (const std::string header : {"VELMORA_PROJECT 14\n", "VELMORA_PROJECT 13 ", "VELMORA"}) {
        // The first two headers are 19 characters long and replace exactly the first 19 of the
        // text, leaving the rest intact. The second has the right number but a space where the
        // line should end. "VELMORA" has 7 characters, so it becomes the whole file.
        fixtures::writeBytes(document, header + (header.size() == 19 ? text.substr(19) : ""));
        EXPECT_EQ(refusalOf<RecordingStateError>([&] { checkMusicalDocumentHeader(document); }), wrong) << header;
    }
    std::filesystem::remove(document);
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { checkMusicalDocumentHeader(document); }),
              "Recording musical document is missing.");

    // The document was removed just above and must be back, or the next call would fail for that
    // reason instead of the digest.
    fixtures::writeBytes(document, text);
    EXPECT_EQ(
        refusalOf<RecordingStateError>([&] { loadMusicalSource(project.project, fixtures::recordingDigest(1), {}); }),
        "Musical source checksum changed.");
    std::vector<std::string> stages;
    RecordingStorageOptions options;
    // Keeps only stage names containing "project", so reports about other steps do not affect the
    // comparison.
    options.stage = [&](std::string_view stage) {
        if (stage.find("project") != std::string_view::npos)
            stages.emplace_back(stage);
    };
    EXPECT_EQ(loadMusicalSource(project.project, project.musicalSha256(), options).title, "Song 0");
    EXPECT_EQ(stages, (std::vector<std::string>{"before-project-validation", "after-project-validation"}));
}

TEST(RecordingStateLoad, OnlyCancellationEscapes)
{
    ScratchFolder scratch;
    StorageProject project(scratch.path);
    project.save(2);
    int checkpoints = 0;
    RecordingStorageOptions options;
    // The first 12 polls return false and the 13th returns true, which stops the load partway. The
    // test relies on a load polling at least 13 times.
    options.cancelled = [&] { return ++checkpoints > 12; };
    EXPECT_THROW(loadRecordingStateFolder(project.project, options), RecordingStorageCancelled);
    // A failure inside, even a system error, is a status.
    std::filesystem::permissions(recordingStateFolder(project.project) / "Generations", std::filesystem::perms::none);
    const auto result = loadRecordingStateFolder(project.project);
    // Access is restored before anything is checked, so the folder can be read and removed again
    // whatever the outcome.
    std::filesystem::permissions(recordingStateFolder(project.project) / "Generations",
                                 std::filesystem::perms::owner_all);
    // Root can read the folder despite its permissions, so the status is checked for other users
    // only.
    if (::geteuid() != 0)
        EXPECT_EQ(result.status, RecordingStateLoadStatus::failed);
}
} // namespace
} // namespace velmora
