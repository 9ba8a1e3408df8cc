/*
 * Pins down the fingerprints that recovery uses to notice changed files. describeFileStatus turns
 * a status into text, inspectProjectFile adds a digest of the bytes, and fingerprintRecoveryTree
 * covers a file or a whole folder, with or without content digests. The tests build files in
 * scratch folders, alter them in small ways and compare the texts before and after. Links are
 * reported or refused throughout, never followed.
 */
#include "platform/text/sha256.h"
#include "persistence/save_conflict.h"
#include "persistence/recovery/file_versions.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <system_error>
#include <functional>

namespace velmora {
namespace {

using tests::refusalOf;
namespace fs = std::filesystem;

void writeBytes(const fs::path& file, const std::string& bytes)
{
    // Truncating rewrites an existing file in place, so it keeps its inode. The digest test at the
    // end relies on this to get equal identity with new times.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Moves the modification time on, as a program that touches a file would.
void touch(const fs::path& path)
{
    // Adding to the stored time, not reading the clock, gives a different value even when
    // everything runs within one clock tick.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
}

TEST(FileVersions, StatusTextListsIdentitySizeAndBothTimes)
{
    FileStatus status;
    status.device = 2049;
    status.inode = 77;
    status.size = 12;
    status.modifiedSeconds = 1700000000;
    status.modifiedNanoseconds = 500;
    status.changedSeconds = -3;
    status.changedNanoseconds = 0;
    // The flag selects the short form, device and inode only. That suits folders, whose size and
    // times move whenever an entry comes or goes.
    EXPECT_EQ(describeFileStatus(status, true), "2049:77");
    // The order is device, inode, size, modified seconds and nanoseconds, changed seconds and
    // nanoseconds. Nothing is padded, and a negative time keeps its sign.
    EXPECT_EQ(describeFileStatus(status, false), "2049:77:12:1700000000:500:-3:0");
}

TEST(FileVersions, VersionTextIsStatusAndDigestOfTheBytes)
{
    tests::ScratchFolder scratch;
    const auto file = scratch / "Song.vlm";
    writeBytes(file, "VELMORA_PROJECT 13\n");

    // The buffer starts filled to show that the file's bytes replace earlier content and are not
    // appended to it.
    std::string buffer = "stale";
    const std::string version = inspectProjectFile(file, 1024, &buffer);
    FileStatus status;
    // The status is taken again after the inspection; the texts can agree because reading the file
    // alters none of the listed fields.
    ASSERT_EQ(statPathNoFollow(file, status), 0);
    EXPECT_EQ(version, describeFileStatus(status, false) + ":" + sha256Hex(std::string("VELMORA_PROJECT 13\n")));
    EXPECT_EQ(buffer, "VELMORA_PROJECT 13\n");
    EXPECT_EQ(versionDigest(version), sha256Hex(std::string("VELMORA_PROJECT 13\n")));

    // An empty file has size 0 and the digest of no bytes.
    const auto empty = scratch / "Empty.vlm";
    writeBytes(empty, "");
    // A limit of 0 still admits an empty file, since its size does not exceed the limit.
    const std::string emptyVersion = inspectProjectFile(empty, 0);
    EXPECT_EQ(versionDigest(emptyVersion), sha256Hex(std::string()));
    EXPECT_NE(emptyVersion.find(":0:"), std::string::npos);
}

TEST(FileVersions, RefusesWhatIsNotARegularFileWithinItsLimit)
{
    tests::ScratchFolder scratch;
    writeBytes(scratch / "ten.vlm", "0123456789");
    fs::create_directory(scratch / "folder");
    fs::create_symlink(scratch / "ten.vlm", scratch / "link.vlm");

    EXPECT_EQ(inspectProjectFile(scratch / "absent.vlm", 100), "missing");
    EXPECT_NE(inspectProjectFile(scratch / "ten.vlm", 10), "missing"); // exactly at the limit
    // Ten bytes against a limit of 9 are refused, whereas an absent file gives the text "missing"
    // without any exception.
    EXPECT_EQ(refusalOf([&] { inspectProjectFile(scratch / "ten.vlm", 9); }),
              "The project file must be a regular file within its supported size limit.");
    // A folder and a link fail with a system error, not with the size refusal above. The link's
    // target would be acceptable, so following it would show up here as a read.
    for (const char* name : {"folder", "link.vlm"}) {
        try {
            inspectProjectFile(scratch / name, 100);
            ADD_FAILURE() << name << " was read";
        } catch (const std::system_error& error) {
            EXPECT_NE(std::string(error.what()).find("Inspect project file"), std::string::npos) << name;
        }
    }
}

TEST(FileVersions, EntryStatusNeverFollowsLinks)
{
    tests::ScratchFolder scratch;
    writeBytes(scratch / "file", "x");
    fs::create_directory(scratch / "folder");
    fs::create_directory_symlink(scratch / "folder", scratch / "link");
    EXPECT_EQ(recoveryEntryStatus(scratch / "file"), RecoveryEntryType::regularFile);
    EXPECT_EQ(recoveryEntryStatus(scratch / "folder"), RecoveryEntryType::directory);
    EXPECT_EQ(recoveryEntryStatus(scratch / "link"), RecoveryEntryType::link);
    EXPECT_EQ(recoveryEntryStatus(scratch / "absent"), RecoveryEntryType::notFound);
}

TEST(FileVersions, TreeFingerprintChangesWithAnyEntryButNotWithoutOne)
{
    tests::ScratchFolder scratch;
    const auto root = scratch / "tree";
    fs::create_directories(root / "Media");
    writeBytes(root / "Project.vlm", "manifest");
    writeBytes(root / "Media" / "a.pcm", std::string(100, 'p'));

    const auto first = fingerprintRecoveryTree(root, false);
    EXPECT_EQ(first, fingerprintRecoveryTree(root, false));
    // "manifest" has 8 bytes and the media file 100, so the total is 108: folders add nothing to
    // it.
    EXPECT_EQ(first.bytes, 108u);

    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    // The order matters: "remove a file" deletes the one that the step before it added, and each
    // step works on the tree the last one left.
    const Change changes[] = {
        {"touch a file", [&] { touch(root / "Media" / "a.pcm"); }},
        {"add a file", [&] { writeBytes(root / "extra", "e"); }},
        {"remove a file", [&] { fs::remove(root / "extra"); }},
        {"rename a file", [&] { fs::rename(root / "Media" / "a.pcm", root / "Media" / "b.pcm"); }},
    };
    auto previous = first;
    for (const auto& change : changes) {
        change.apply();
        const auto now = fingerprintRecoveryTree(root, false);
        EXPECT_NE(now.text, previous.text) << change.name;
        // Each step is compared with the one before it, not with the first state, so each change
        // has to show by itself.
        previous = now;
    }

    // The link is tried inside the tree and then as the root itself; neither may be fingerprinted,
    // with digests or without.
    fs::create_symlink(root / "Project.vlm", root / "Media" / "link");
    EXPECT_EQ(refusalOf([&] { fingerprintRecoveryTree(root, false); }), "Unmanaged recovery file type.");
    EXPECT_EQ(refusalOf([&] { fingerprintRecoveryTree(root / "Media" / "link", true); }),
              "Unmanaged recovery file type.");
}

TEST(FileVersions, DigestFingerprintOfAFileFollowsItsContentNotItsTimes)
{
    tests::ScratchFolder scratch;
    const auto file = scratch / "Checkpoint.vlm";
    writeBytes(file, "same bytes");
    const auto withDigest = fingerprintRecoveryTree(file, true);
    const auto plain = fingerprintRecoveryTree(file, false);

    // Rewritten in place with equal content: same identity, new times.
    touch(file);
    writeBytes(file, "same bytes");
    EXPECT_EQ(fingerprintRecoveryTree(file, true), withDigest);
    EXPECT_NE(fingerprintRecoveryTree(file, false), plain);

    // "other byte" is as long as "same bytes", 10 characters, so the size cannot reveal the
    // change; only the digest can.
    writeBytes(file, "other byte");
    EXPECT_NE(fingerprintRecoveryTree(file, true), withDigest);
}

} // namespace
} // namespace velmora
