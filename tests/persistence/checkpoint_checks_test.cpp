/*
 * Exercises, mostly on real files in scratch folders, the functions that judge a recovery
 * checkpoint: where companion state lies, which media a manifest quotes, what else a package
 * holds, whether a storage signature still matches and whether a tree can be confirmed as durable.
 * Packages are bare hand-made folders where only the layout matters, and come from
 * saveProjectPackage where the manifest has to load. The tests that touch the disk make their own
 * folder, so none depends on another. Refusals are compared by their wording, so rewording one in
 * the checks means changing it here too.
 */
#include "platform/text/sha256.h"
#include "project_format/project_package_save.h"
#include "persistence/recovery/checkpoint_checks.h"
#include "persistence/recovery/file_versions.h"
#include "tests/persistence/persistence_fixtures.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace velmora {
namespace {

using namespace recovery_storage;
using tests::refusalOf;
namespace fs = std::filesystem;

// Replaces any earlier content. Binary mode keeps the bytes exactly as given, which the digest
// comparison in the inventory test relies on.
void writeText(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

TEST(CheckpointInspection, CompanionPathsOfPackagesAndSingleFiles)
{
    tests::ScratchFolder scratch;
    const auto file = scratch / "Song.vlm";
    const auto package = scratch / "Song.vlmp";
    writeText(file, "x");
    // An empty folder is enough to be treated as a package here; the path functions need no
    // manifest inside it.
    fs::create_directory(package);

    EXPECT_EQ(recordingStatePath(package), package / "RecordingState");
    // A single file keeps its state in a hidden sibling: a dot, the full file name with its
    // extension, then a suffix for the kind of state. "Song.vlm" gives
    // ".Song.vlm.recording-state", while a package uses a plain folder name inside itself.
    EXPECT_EQ(recordingStatePath(file), scratch / ".Song.vlm.recording-state");
    // Nothing exists at this path, and it still gets the sibling form instead of an error.
    EXPECT_EQ(recordingStatePath(scratch / "Missing.vlm"), scratch / ".Missing.vlm.recording-state");
    EXPECT_EQ(windowsStatePath(file), scratch / ".Song.vlm.windows-state");
    EXPECT_EQ(workspaceStatePath(file), scratch / ".Song.vlm.workspace-state");
    EXPECT_EQ(workspaceStatePath(package), package / "WorkspaceState");

    // A package always carries supplemental state; a single file only with a companion.
    EXPECT_TRUE(hasSupplementalState(package));
    EXPECT_FALSE(hasSupplementalState(file));
    // The companion is left empty: its presence alone counts as state, whatever it holds.
    fs::create_directory(scratch / ".Song.vlm.windows-state");
    EXPECT_TRUE(hasSupplementalState(file));

    // A redirected companion still counts as present, and is refused when made durable.
    fs::create_directory(scratch / "elsewhere");
    fs::create_directory_symlink(scratch / "elsewhere", package / "RecordingState");
    EXPECT_EQ(recordingStatePath(package), package / "RecordingState");
    EXPECT_TRUE(hasRecordingState(package));
    EXPECT_EQ(refusalOf([&] { confirmDurableTree(package); }), "Recovery durability cannot follow a redirected file.");
}

TEST(CheckpointInspection, MediaReferencesAreExactQuotedDigestNames)
{
    const std::string digest(64, 'a');
    // Also 64 characters long, but made of digits and one letter, so that both halves of the
    // lowercase hexadecimal alphabet are accepted.
    const std::string other = std::string(63, '0') + "f";
    std::string upper = digest;
    upper[10] = 'A';
    struct Case {
        const char* name;
        std::string manifest;
        std::set<std::string> expected;
    };
    // A name counts only as an opening quote, 64 lowercase hexadecimal digits, ".pcm" and a
    // closing quote. The refused rows each break one part of that: substr(1), for instance, leaves
    // 63 digits. In the back-to-back row one name's closing quote touches the next one's opening
    // quote, and both must still be found.
    const Case cases[] = {
        {"one name", "media \"" + digest + ".pcm\"\n", {digest + ".pcm"}},
        {"the same name twice", "\"" + digest + ".pcm\" \"" + digest + ".pcm\"", {digest + ".pcm"}},
        {"two names back to back", "\"" + digest + ".pcm\"\"" + other + ".pcm\"", {digest + ".pcm", other + ".pcm"}},
        {"an uppercase digit", "\"" + upper + ".pcm\"", {}},
        {"unquoted", digest + ".pcm", {}},
        {"a short digest", "\"" + digest.substr(1) + ".pcm\"", {}},
        {"another extension", "\"" + digest + ".wav\"", {}},
        {"cut off at the end", "\"" + digest + ".pcm", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(referencedMediaNames(c.manifest), c.expected) << c.name;
}

TEST(CheckpointInspection, InventoryListsWhatThePackageHoldsBesidesManifestAndMedia)
{
    tests::ScratchFolder scratch;
    const auto first = scratch / "First.vlmp";
    const auto second = scratch / "Second.vlmp";
    // Both packages get the same state file but a manifest holding their own folder name, so equal
    // inventories prove that the manifest plays no part.
    for (const auto& package : {first, second}) {
        fs::create_directories(package / "WindowsState");
        writeText(package / "Project.vlm", package.filename().string()); // differs, and is left out
        writeText(package / "WindowsState" / "state.vlmw", "state");
    }
    // Only the first package has media. The equality with the second one below would fail if the
    // folder or its file were listed.
    fs::create_directories(first / "Media");
    writeText(first / "Media" / "a.pcm", "pcm");

    const auto inventory = supplementalInventory(first);
    // Keys are relative to the package, which lets packages at different places compare equal. A
    // folder maps to the word "directory" and a file to the digest of its content.
    const std::map<fs::path, std::string> expected{
        {"WindowsState", "directory"},
        {fs::path("WindowsState") / "state.vlmw", sha256Hex(std::string("state"))},
    };
    EXPECT_EQ(inventory, expected);
    // Other identities and times, same supplemental content: the same inventory.
    EXPECT_EQ(supplementalInventory(second), inventory);
    EXPECT_TRUE(supplementalInventory(scratch / "Absent.vlmp").empty());

    // The link points to an ordinary file, and is refused all the same: the inventory does not
    // follow it and does not silently skip it.
    fs::create_symlink(first / "Project.vlm", first / "WindowsState" / "link");
    EXPECT_EQ(refusalOf([&] { supplementalInventory(first); }), "Unsupported recovery supplemental file.");
}

TEST(CheckpointInspection, ManifestsAndStorageSignatures)
{
    tests::ScratchFolder scratch;
    const auto package = scratch / "Checkpoint.vlmp";
    saveProjectPackage(*tests::persistenceSong(), package);
    std::string manifest;
    // Read once through the general file reader, to give the manifest reader something independent
    // to be compared with.
    readProjectFile(package / "Project.vlm", manifest);
    EXPECT_EQ(readProjectManifest(package), manifest);
    EXPECT_EQ(readProjectManifest(scratch / "Absent.vlm"), "");

    // The text and the byte count must both match. One byte more, an empty text or an absent
    // package each give false, and the absent package does so without throwing.
    const auto fingerprint = fingerprintRecoveryTree(package, true);
    EXPECT_TRUE(matchesStorageSignature(package, fingerprint.text, fingerprint.bytes));
    EXPECT_FALSE(matchesStorageSignature(package, fingerprint.text, fingerprint.bytes + 1));
    EXPECT_FALSE(matchesStorageSignature(package, "", fingerprint.bytes));
    EXPECT_FALSE(matchesStorageSignature(scratch / "Absent.vlmp", fingerprint.text, fingerprint.bytes));
}

TEST(CheckpointInspection, ACheckpointIsValidOnlyWhenItsCompanionsCanBeChecked)
{
    tests::ScratchFolder scratch;
    const auto package = scratch / "Checkpoint.vlmp";
    saveProjectPackage(*tests::persistenceSong(), package);
    // A freshly saved package without companion folders has nothing to match, so it passes.
    EXPECT_NO_THROW(validateRecoveryCompanions(package));
    EXPECT_TRUE(isValidRecoveryCheckpoint(package));

    // Take state that cannot be loaded and matched is never taken for complete.
    fs::create_directory(package / "RecordingState");
    // An empty RecordingState folder is enough to fail. Only the start of the sentence is
    // compared, since details follow the colon: rfind with position 0 returns 0 exactly when the
    // text begins with the prefix.
    EXPECT_EQ(refusalOf([&] {
                  validateRecoveryCompanions(package);
              }).rfind("Recovery take state is incomplete, unsupported or does not match its musical document: ", 0),
              0u);
    EXPECT_FALSE(isValidRecoveryCheckpoint(package));

    // An unreadable project gives false here, not an exception, so a caller can test a file
    // without guarding the call.
    writeText(scratch / "Damaged.vlm", "not a project");
    EXPECT_FALSE(isValidRecoveryCheckpoint(scratch / "Damaged.vlm"));
}

TEST(CheckpointInspection, DurabilityFlushesFilesAndConfirmsRealFolders)
{
    tests::ScratchFolder scratch;
    fs::create_directories(scratch / "tree" / "inner");
    writeText(scratch / "tree" / "inner" / "file", "x");
    EXPECT_NO_THROW(confirmDurableTree(scratch / "tree"));
    EXPECT_NO_THROW(confirmDirectories(scratch / "tree", scratch / "tree"));

    // The link leads to the very folder that was accepted above, so the refusal is due to the
    // redirection and not to what lies behind it.
    fs::create_directory_symlink(scratch / "tree", scratch / "link");
    EXPECT_EQ(refusalOf([&] { confirmDirectories(scratch / "tree", scratch / "link"); }),
              "Recovery publication directory is redirected or missing.");
    // Caught by hand because two things are checked, the error code and the text. ADD_FAILURE is
    // needed since a call that returned normally would otherwise let the test pass.
    try {
        confirmDurableEntry(scratch / "absent", false);
        ADD_FAILURE() << "a missing file was confirmed";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(error.what()).find("Open recovery storage for durable publication"), std::string::npos);
    }
}

TEST(CheckpointInspection, PrivateFoldersAreFoundBesideAndInsideThePath)
{
    tests::ScratchFolder scratch;
    const auto package = scratch / "Recovery.vlmp";
    fs::create_directories(package / ".velmora-recovery-inside");
    fs::create_directory(scratch / ".velmora-recovery-beside");
    writeText(scratch / ".velmora-recovery-file", ""); // types are not judged here
    // Lacks the leading dot and must stay out of the result, although the rest of the name
    // matches.
    fs::create_directory(scratch / "velmora-recovery-unhidden");

    auto found = findPrivateRecoveryFolders(package);
    // Directory iteration has no defined order, so the entries beside the package are sorted
    // before comparing. The last element, found inside the package, is left where it is to prove
    // that it comes after them.
    std::sort(found.begin(), found.end() - 1); // the folder's own entries come first, in listing order
    const std::vector<fs::path> expected{scratch / ".velmora-recovery-beside", scratch / ".velmora-recovery-file",
                                         package / ".velmora-recovery-inside"};
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(findPrivateRecoveryFolders(scratch / "absent" / "x.vlmp").empty());
}

} // namespace
} // namespace velmora
