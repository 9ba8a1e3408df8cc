/*
 * Builds project files in scratch folders and checks the version record that an inspection returns
 * for them, using the system's sha256sum as an independent source of digests. The record's project
 * text joins fields with "|", and the Windows-state field counts only the document whose file name
 * is the digest of the current manifest. A save is verified by inspecting the destination again
 * and comparing it with the receipt of what was written. The manifest therefore has to be written
 * and hashed first, since the state document takes its name from it.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "desktop/workspace/projects/project_storage.h"
#include "persistence/save_conflict.h"
#include "tests/support/scratch_folder.h"

namespace velmora::desktop {
namespace {

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // text is on disk before anything reads or hashes the file. Truncating matters when a test
    // rewrites the same path.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The digest as the system's own sha256sum tool computes it.
std::string sha256sum(const std::filesystem::path& path)
{
    std::string command = "sha256sum '" + path.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    // Room for the 64 hex digits of a SHA-256 and the terminating zero, matching the limit of 64
    // in the scan format.
    char digest[65] = {};
    const bool read = pipe != nullptr && std::fscanf(pipe, "%64s", digest) == 1;
    if (pipe != nullptr)
        ::pclose(pipe);
    return read ? digest : "";
}

std::string after(const std::string& text, const std::string& marker)
{
    const auto at = text.find(marker);
    // The search for the closing bar starts at at + 1 because the marker itself begins with a bar.
    // In "x|windows-state:missing|y" the marker is at 1 and 15 long, the next bar is at 23, and 23
    // - 1 - 15 = 7 characters are taken. For the last field no bar is found, the count becomes
    // huge and substr stops at the end of the text.
    return at == std::string::npos ? "<none>"
                                   : text.substr(at + marker.size(), text.find('|', at + 1) - at - marker.size());
}

const std::string manifest = "{\"format\":\"velmora\",\"tracks\":[]}";

TEST(SavedProjectVersion, TheProjectTextCarriesTheWindowsStateDocumentNamedByItsDigest)
{
    tests::ScratchFolder folder;
    const auto package = folder / "Song.vlmp";
    writeFile(package / "Project.vlm", manifest);
    const std::string digest = sha256sum(package / "Project.vlm");
    ASSERT_EQ(digest.size(), 64u);
    // Naming the document by the manifest's digest ties it to those exact bytes: a different
    // manifest no longer finds it.
    const auto document = package / "WindowsState" / (digest + ".vlmw");
    writeFile(document, "windows state one");
    writeFile(package / "WindowsState" / (std::string(64, 'a') + ".vlmw"), "a stale document");

    const auto version = inspectSavedProjectVersion(package);
    ASSERT_TRUE(version.exists);
    EXPECT_TRUE(version.isPackage);
    EXPECT_EQ(version.manifestDigest, digest);
    const std::string windows = after(version.project, "|windows-state:");
    EXPECT_TRUE(windows.ends_with(":" + sha256sum(document))) << windows;
    EXPECT_NE(
        version.project.find("|recording-state:" + version.recordingState + "|folder-state:" + version.workspaceState),
        std::string::npos);
    // Inspecting an unchanged project twice must give equal records, or a save would see a
    // conflict where there is none.
    EXPECT_EQ(inspectSavedProjectVersion(package), version);

    // Only the Windows-state document changes: the one text still notices.
    writeFile(document, "windows state two, longer");
    const auto rewritten = inspectSavedProjectVersion(package);
    EXPECT_EQ(rewritten.manifestDigest, digest);
    EXPECT_NE(rewritten.project, version.project);
    EXPECT_TRUE(after(rewritten.project, "|windows-state:").ends_with(sha256sum(document)));

    // Named by another digest, the stale document does not count.
    std::filesystem::rename(document, package / "WindowsState" / (std::string(64, 'b') + ".vlmw"));
    EXPECT_EQ(after(inspectSavedProjectVersion(package).project, "|windows-state:"), "missing");
}

TEST(SavedProjectVersion, TheWindowsStateSignatureOfEachLayout)
{
    struct Case {
        const char* name;
        const char* project; // relative to the scratch folder
        const char* windowsState; // what stands where the state folder belongs: "", "file" or "folder"
        const char* signature;
    };
    // An absent state folder and an empty one both read as "missing", while a regular file in the
    // folder's place reads as "unavailable". A package holds its state folder inside itself; a
    // single file has a hidden one beside it, named after the file.
    const Case cases[] = {
        {"single file without its hidden folder", "Song.vlm", "", "missing"},
        {"single file with an empty hidden folder", "Song.vlm", "folder", "missing"},
        {"package whose state folder is a file", "Song.vlmp", "file", "unavailable"},
        {"package without a state folder", "Song.vlmp", "", "missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tests::ScratchFolder folder;
        const auto project = folder / c.project;
        const bool package = project.extension() == ".vlmp";
        writeFile(package ? project / "Project.vlm" : project, manifest);
        const auto state = package ? project / "WindowsState" : folder / ".Song.vlm.windows-state";
        if (std::string(c.windowsState) == "file")
            writeFile(state, "not a folder");
        else if (std::string(c.windowsState) == "folder")
            std::filesystem::create_directories(state);
        EXPECT_EQ(after(inspectSavedProjectVersion(project).project, "|windows-state:"), c.signature);
    }

    tests::ScratchFolder folder;
    // A project that does not exist has no Windows-state field at all, rather than one that says
    // "missing", and two such inspections still compare equal.
    const auto absent = inspectSavedProjectVersion(folder / "Absent.vlmp");
    EXPECT_FALSE(absent.exists);
    EXPECT_EQ(absent.project.find("|windows-state:"), std::string::npos);
    EXPECT_EQ(inspectSavedProjectVersion(folder / "Absent.vlmp"), absent);

    persistence_detail::FileVersion withEmptyDigest = absent;
    withEmptyDigest.windowsStateDigest = "";
    EXPECT_NE(withEmptyDigest, absent);
}

TEST(SavedProjectVersion, VerifyingASaveComparesBothDigestsWithTheReceipt)
{
    tests::ScratchFolder folder;
    const auto package = folder / "Song.vlmp";
    writeFile(package / "Project.vlm", manifest);
    const std::string digest = sha256sum(package / "Project.vlm");
    const auto document = package / "WindowsState" / (digest + ".vlmw");
    writeFile(document, "windows state");
    // The receipt holds whether a package was written, the manifest digest and the state document
    // digest. When all agree with the disk, verification returns the fresh inspection.
    const WindowsProjectWriteReceipt written{true, digest, sha256sum(document)};
    EXPECT_EQ(verifySavedProject(package, written), inspectSavedProjectVersion(package));

    const std::string refusal =
        "The project changed outside Velmora while saving. Your work is still open. Use Save As to preserve both "
        "versions.";
    struct Case {
        const char* name;
        WindowsProjectWriteReceipt receipt;
        const char* destination;
    };
    // Each case departs from the matching save in one respect, so each part of the comparison has
    // to cause the refusal by itself. A vanished project gives the same sentence as a changed one.
    const Case cases[] = {
        {"another manifest", {true, std::string(64, 'c'), written.windowsStateDigest}, "Song.vlmp"},
        {"another state document", {true, digest, std::string(64, 'd')}, "Song.vlmp"},
        {"a single file was written", {false, digest, written.windowsStateDigest}, "Song.vlmp"},
        {"the project vanished", written, "Gone.vlmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            verifySavedProject(folder / c.destination, c.receipt);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& failure) {
            EXPECT_EQ(failure.what(), refusal);
        }
    }
}

// A destination that changes while one inspection reads it is that inspection's own
// conflict, which callers tell apart by its type; only a change between the first and
// the last inspection is the "changed while inspecting" sentence. The kernel's status
// files stand in for a file that grows while it is read: they report a size of 0 and
// then read longer.
TEST(SavedProjectVersion, ADestinationChangingWhileItIsReadIsASaveConflict)
{
    const std::filesystem::path growing = "/proc/self/status";
    // The inspection must take this path for an ordinary single-file project and get as far as
    // reading it.
    ASSERT_TRUE(std::filesystem::is_regular_file(growing));
    try {
        inspectSavedProjectVersion(growing);
        ADD_FAILURE() << "accepted";
    } catch (const persistence_detail::SaveConflict& conflict) {
        EXPECT_STREQ(conflict.what(), persistence_detail::saveConflictMessage);
    } catch (const std::exception& other) {
        ADD_FAILURE() << "not a SaveConflict: " << other.what();
    }
}

} // namespace
} // namespace velmora::desktop
