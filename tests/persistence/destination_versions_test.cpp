/*
 * Checks what inspectProjectDestination reports about a project on disk, and how that report
 * guards a later save. Most tests put a package or a single file into a scratch folder of their
 * own, inspect it, and compare the result with the save's receipt or with fingerprints worked out
 * separately. The state texts hold either a fingerprint or a word such as "missing" or
 * "unsupported", while the optional digests are set only where content was read. The last test
 * hands digests from a receipt to requireUnchangedDestination, which must throw once the package
 * has been saved again with another song.
 */
#include "platform/text/sha256.h"
#include "project_format/project_package_save.h"
#include "persistence/destination_versions.h"
#include "persistence/save_conflict.h"
#include "persistence/recovery/file_versions.h"
#include "tests/persistence/persistence_fixtures.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velmora {
namespace {

using tests::refusalOf;
namespace fs = std::filesystem;

void writeBytes(const fs::path& file, const std::string& bytes)
{
    // Binary mode keeps the bytes as given, and the stream closes on return, so the file is
    // complete before a test inspects it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST(DestinationInspection, ANewPackageHasNoProjectAndMissingCompanions)
{
    tests::ScratchFolder scratch;
    // Inspecting a path that does not exist is a normal result and not a refusal: a first save has
    // nothing to compare with.
    const auto version = inspectProjectDestination(scratch / "New.vlmp");
    EXPECT_FALSE(version.exists);
    EXPECT_FALSE(version.isPackage);
    EXPECT_EQ(version.project, "");
    EXPECT_EQ(version.recordingState, "missing");
    EXPECT_EQ(version.workspaceState, "missing");
    EXPECT_EQ(version.windowsState, ""); // no manifest digest, so no Windows state to name
    EXPECT_FALSE(version.manifestDigest);
    EXPECT_FALSE(hasCompanionState(version));
}

TEST(DestinationInspection, ASavedPackageIsFingerprintedWithItsManifestAndWindowsState)
{
    tests::ScratchFolder scratch;
    const auto package = scratch / "Song.vlmp";
    const auto receipt = saveProjectPackage(*tests::persistenceSong(), package);

    const auto version = inspectProjectDestination(package);
    EXPECT_TRUE(version.exists);
    EXPECT_TRUE(version.isPackage);
    // The ASSERT ends the test on an empty optional, so the dereference after it is reached only
    // with a value.
    ASSERT_TRUE(version.manifestDigest);
    EXPECT_EQ(*version.manifestDigest, receipt.compatibleDigest);
    ASSERT_TRUE(version.windowsStateDigest);
    EXPECT_EQ(*version.windowsStateDigest, receipt.windowsStateDigest);
    // Two looks at an untouched package must compare equal, otherwise every later save would seem
    // to be a conflict.
    EXPECT_EQ(version, inspectProjectDestination(package));

    // Equal bytes, new modification time: a different version.
    fs::last_write_time(package / "Project.vlm",
                        fs::last_write_time(package / "Project.vlm") + std::chrono::seconds(3));
    const auto touched = inspectProjectDestination(package);
    // The project text includes file times and so moves with the touch, while the manifest digest
    // covers bytes alone and stays.
    EXPECT_NE(touched.project, version.project);
    EXPECT_EQ(touched.manifestDigest, version.manifestDigest);
}

TEST(DestinationInspection, ASingleFileKeepsItsCompanionsInHiddenSiblingFolders)
{
    tests::ScratchFolder scratch;
    const auto file = scratch / "Song.vlm";
    const auto receipt = saveProjectPackage(*tests::persistenceSong(), file);
    // A single file has no inside for companions, so the Windows state sits in a hidden sibling,
    // in a file named after the project's own digest.
    ASSERT_TRUE(fs::is_regular_file(scratch / ".Song.vlm.windows-state" / (receipt.compatibleDigest + ".vlmw")));

    // The workspace folder is made by hand here; the recording folder is left out, so that one
    // companion is present and the other still reads "missing".
    fs::create_directory(scratch / ".Song.vlm.workspace-state");
    writeBytes(scratch / ".Song.vlm.workspace-state" / "Folders.json", "{}");

    const auto version = inspectProjectDestination(file);
    EXPECT_FALSE(version.isPackage);
    EXPECT_EQ(version.windowsStateDigest, receipt.windowsStateDigest);
    ASSERT_TRUE(version.trackFoldersDigest);
    EXPECT_EQ(*version.trackFoldersDigest, sha256Hex(std::string("{}")));
    EXPECT_EQ(version.recordingState, "missing");
    EXPECT_TRUE(hasCompanionState(version));
}

TEST(DestinationInspection, AnOversizedFoldersFileIsRecordedAsUnsupported)
{
    tests::ScratchFolder scratch;
    const auto package = scratch / "Song.vlmp";
    saveProjectPackage(*tests::persistenceSong(), package);
    fs::create_directory(package / "WorkspaceState");
    // 1,048,577 bytes is 1 MiB plus one byte; the content is plain spaces because the size alone
    // must decide.
    writeBytes(package / "WorkspaceState" / "Folders.json", std::string(1'048'577, ' '));

    FileStatus folder;
    FileStatus file;
    ASSERT_EQ(statPathNoFollow(package / "WorkspaceState", folder), 0);
    ASSERT_EQ(statPathNoFollow(package / "WorkspaceState" / "Folders.json", file), 0);
    const auto version = inspectProjectDestination(package);
    // The folder contributes its short identity text and the file its full status, with
    // "unsupported" standing between them. A change to the oversized file therefore still changes
    // the version, although its content gets no digest.
    EXPECT_EQ(version.workspaceState,
              describeFileStatus(folder, true) + ":unsupported:" + describeFileStatus(file, false));
    EXPECT_FALSE(version.trackFoldersDigest);
}

TEST(DestinationInspection, RefusesLinksEmptyPathsAndPackagesWithoutManifest)
{
    tests::ScratchFolder scratch;
    saveProjectPackage(*tests::persistenceSong(), scratch / "Real.vlmp");
    // The link points at a valid package, so the refusal can come only from the link itself.
    fs::create_directory_symlink(scratch / "Real.vlmp", scratch / "Link.vlmp");
    fs::create_directory(scratch / "Empty.vlmp");

    EXPECT_EQ(refusalOf([&] { inspectProjectDestination(scratch / "Link.vlmp"); }),
              "The project destination must be a regular file or package, not a symbolic link.");
    EXPECT_EQ(refusalOf([&] { inspectProjectDestination(scratch / "Empty.vlmp"); }),
              "The project manifest is missing.");
    EXPECT_EQ(refusalOf([&] { inspectProjectDestination(""); }),
              "Inspecting a project requires a valid destination path.");
    // The explicit length 7 keeps the zero byte inside the string; without it the path would end
    // after "a" and the embedded zero would go untested.
    EXPECT_EQ(refusalOf([&] { inspectProjectDestination(std::string("a\0b.vlm", 7)); }),
              "Inspecting a project requires a valid destination path.");
}

TEST(DestinationInspection, ComponentTexts)
{
    tests::ScratchFolder scratch;
    writeBytes(scratch / "small", "abc");
    writeBytes(scratch / "large", "abcd");
    EXPECT_EQ(fingerprintComponent(scratch / "absent", 10), "missing");
    // Three bytes against a limit of 3 are still read: the limit is inclusive. "abcd" with the
    // same limit is one byte over and yields "unsupported:" instead.
    EXPECT_EQ(versionDigest(fingerprintComponent(scratch / "small", 3)), sha256Hex(std::string("abc")));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // what follows the prefix is left open.
    EXPECT_EQ(fingerprintComponent(scratch / "large", 3).rfind("unsupported:", 0), 0u);
    EXPECT_EQ(formatUnavailable(-5), "unavailable:-5");
    for (const char* unusable : {"missing", "unsupported:1:2", "unavailable:13"})
        EXPECT_FALSE(isUsableFingerprint(unusable)) << unusable;
    EXPECT_TRUE(isUsableFingerprint("1:2:3:4:5:6:7:abc"));
}

TEST(DestinationInspection, UnchangedDestinationNeedsTheExpectedDigests)
{
    tests::ScratchFolder scratch;
    const auto package = scratch / "Song.vlmp";
    const auto receipt = saveProjectPackage(*tests::persistenceSong(), package);
    // The receipt supplies the first and third digests; the other two stay empty, and an unchanged
    // package must pass with them so.
    ExpectedDestinationDigests expected{receipt.compatibleDigest, std::nullopt, receipt.windowsStateDigest,
                                        std::nullopt};
    EXPECT_NO_THROW(requireUnchangedDestination(package, expected));

    // Saving another song over the same path changes the content behind the digests, so the
    // expectation that passed a moment ago must now raise SaveConflict.
    saveProjectPackage(*tests::persistenceSong(2, "Other"), package);
    EXPECT_THROW(requireUnchangedDestination(package, expected), persistence_detail::SaveConflict);
}

} // namespace
} // namespace velmora
