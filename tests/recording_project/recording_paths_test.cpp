/*
 * Checks how recording paths are resolved, how files and folders are told apart, when a file's
 * identity changes and which state folder a project gets. Refusals are compared by their exact
 * text, with "(no refusal)" standing for a call that goes through, so one table can hold accepted
 * and refused paths side by side. The tests that touch the disk build their files in a scratch
 * folder of their own; the one on project kinds works on path names alone.
 */
#include "recording_project/state_folder/recording_paths.h"
#include "recording_project/state_folder/recording_state_folder.h"
#include "recording_store/state/recording_state_error.h"
#include "tests/recording_project/recording_folder_fixture.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace velmora {
namespace {
using tests::refusalOf;
using tests::ScratchFolder;

// The folder and file paths are built from scratch, and members are initialised in the order of
// declaration, so scratch must stay the first member.
struct PathFixture {
    ScratchFolder scratch;
    std::filesystem::path folder = scratch / "folder";
    std::filesystem::path file = scratch / "file.pcm";

    PathFixture()
    {
        std::filesystem::create_directories(folder / "inner");
        fixtures::writeBytes(file, "pcm");
        // Both links lead to targets that exist, so a refusal is about the link itself and not
        // about something missing behind it.
        std::filesystem::create_directory_symlink(folder, scratch / "folder-link");
        std::filesystem::create_symlink(file, scratch / "file-link.pcm");
    }
};

TEST(RecordingPaths, ResolutionRefusesEmptyClimbingLinkedAndFileParentedPaths)
{
    PathFixture f;
    const auto& s = f.scratch.path;
    struct Case {
        std::filesystem::path path;
        std::string expected;
    };
    // Dividing by "" appends a separator, so the rows ending that way test "folder/" and not
    // "folder". Only an element that is exactly ".." climbs: "..name" is an ordinary name and
    // passes, while "folder/../file.pcm" is refused although it would end at a real file.
    const Case cases[] = {
        {"", "Recording data path is empty."},
        {"a/../b", "Recording data paths cannot traverse parent folders."},
        {s / "folder" / ".." / "file.pcm", "Recording data paths cannot traverse parent folders."},
        {s / "folder-link" / "inner", "Recording data cannot follow symbolic links."},
        {s / "folder-link", "Recording data cannot follow symbolic links."},
        {s / "file-link.pcm", "Recording data cannot follow symbolic links."},
        {s / "file.pcm" / "child", "Recording data parent is not a directory."},
        // A trailing separator names a folder: over a file it is refused like a child.
        {s / "file.pcm" / "", "Recording data parent is not a directory."},
        {s / "file-link.pcm" / "", "Recording data cannot follow symbolic links."},
        {s / "folder" / "", "(no refusal)"},
        {s / "missing" / "", "(no refusal)"},
        {s / "folder" / "." / "inner", "(no refusal)"},
        {s / "..name" / "x", "(no refusal)"},
        // The walk stops at the first missing folder: the link below it is never looked at.
        {s / "missing" / "deeper" / "file", "(no refusal)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalOf<RecordingStateError>([&] { resolveRecordingPath(c.path); }), c.expected) << c.path;

    // Paths compare element by element and "inner/" differs from "inner", so this equality also
    // proves that the trailing separator is dropped along with the ".".
    EXPECT_EQ(resolveRecordingPath(s / "folder" / "." / "inner" / ""), s / "folder" / "inner");
    EXPECT_TRUE(resolveRecordingPath("relative/name").is_absolute());
}

TEST(RecordingPaths, DirectoryAndFileChecksTellKindsApart)
{
    PathFixture f;
    const auto& s = f.scratch.path;
    const std::string missingDirectory = "Recording data directory is missing or invalid.";
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { requireRecordingDirectory(s / "missing"); }), missingDirectory);
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { requireRecordingDirectory(f.file); }), missingDirectory);
    EXPECT_NO_THROW(requireRecordingDirectory(f.folder));
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { requirePublicationDirectory(s / "missing"); }),
              "Recording publication directory is unavailable or redirected.");
    EXPECT_EQ(refusalOf<RecordingStateError>([&] { inspectRecordingFile(f.folder); }),
              "Recording data must be a regular file.");
    // A missing file is an empty result, not a refusal; only something of the wrong kind, such as
    // the folder above, throws.
    EXPECT_FALSE(inspectRecordingFile(s / "missing.pcm").has_value());
    EXPECT_EQ(inspectRecordingFile(f.file)->size, 3u);
    EXPECT_TRUE(recordingItemExists(f.folder));
    EXPECT_FALSE(recordingItemExists(s / "missing"));
}

TEST(RecordingPaths, IdentityChangesWithCreationAndTouchedTimes)
{
    ScratchFolder scratch;
    const auto path = scratch / "take.pcm";
    EXPECT_EQ(inspectRecordingFile(path), inspectRecordingFile(path)); // two absences are equal
    const auto absent = inspectRecordingFile(path);
    fixtures::writeBytes(path, "abc");
    const auto created = inspectRecordingFile(path);
    EXPECT_NE(absent, created);
    EXPECT_EQ(created, inspectRecordingFile(path));
    // The size stays at three bytes, so only the times can make the identity differ.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::seconds(5));
    EXPECT_NE(created, inspectRecordingFile(path)); // same bytes, other time
}

TEST(RecordingPaths, ProjectKindsGiveTheirMusicalDocumentAndRecordingStateFolder)
{
    struct Case {
        std::filesystem::path project;
        std::filesystem::path document;
        std::filesystem::path folder; // empty: refused
    };
    // A leading dot belongs to the stem, so "/p/.vlmp" has no extension and is refused like
    // "/p/Song". Accepted extensions match in either case and the name keeps its spelling. A .vlmp
    // holds its state inside, a .vlm has it in a dot folder beside it.
    const Case cases[] = {
        {"/p/Song.vlmp", "/p/Song.vlmp/Project.vlm", "/p/Song.vlmp/RecordingState"},
        {"/p/Song.VLMP", "/p/Song.VLMP/Project.vlm", "/p/Song.VLMP/RecordingState"},
        {"/p/Song.vlm", "/p/Song.vlm", "/p/.Song.vlm.recording-state"},
        {"/p/Song.VLM", "/p/Song.VLM", "/p/.Song.VLM.recording-state"},
        {"/p/.vlmp", "/p/.vlmp", ""},
        {"/p/Song.vlmx", "/p/Song.vlmx", ""},
        {"/p/Song", "/p/Song", ""},
    };
    for (const auto& c : cases) {
        // The document path is given for unknown kinds too, as the project path unchanged; only
        // the state folder is refused.
        EXPECT_EQ(musicalDocumentPath(c.project), c.document) << c.project;
        if (c.folder.empty())
            EXPECT_EQ(refusalOf<RecordingStateError>([&] { recordingStateFolder(c.project); }),
                      "Recording State requires a .vlmp or .vlm project.")
                << c.project;
        else
            EXPECT_EQ(recordingStateFolder(c.project), c.folder);
    }
}
} // namespace
} // namespace velmora
