/*
 * Checks the calls that move, link, delete and lock files against a real scratch folder, judging
 * each by its return value, by errno and by what is on disk afterwards. The tests share one
 * fixture, which lays out a small tree anew for each of them. Refusals matter as much as
 * successes: after a refused call the tests read the contents back, to show that nothing was lost
 * or half moved.
 */
#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "tests/platform/platform_test_support.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {
namespace {

using tests::readWholeFile;
using tests::ScratchFolder;
using tests::writeWholeFile;

// The contents "new" and "old" tell source and target apart after a move, so reading one file
// shows which of the two now stands under a name.
class Renames : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeWholeFile(folder / "source", "new");
        writeWholeFile(folder / "target", "old");
        std::filesystem::create_directory(folder / "sourceFolder");
        writeWholeFile(folder / "sourceFolder" / "inside", "inside");
        // Left empty on purpose: a plain rename of a folder onto an empty folder succeeds, so this
        // is the target that shows whether the no-replace rule really holds for folders.
        std::filesystem::create_directory(folder / "targetFolder");
    }

    ScratchFolder folder;
};

TEST_F(Renames, ReplaceFileReplacesAnExistingTarget)
{
    ASSERT_EQ(replaceFile(folder / "source", folder / "target"), 0);
    EXPECT_EQ(readWholeFile(folder / "target"), "new");
    EXPECT_FALSE(std::filesystem::exists(folder / "source"));

    // Successful calls need not reset errno, so it is cleared first; the value checked below then
    // comes from this call.
    errno = 0;
    // The first call used up the source, so this one has nothing to move. The failure must leave
    // the target as the first call made it.
    EXPECT_EQ(replaceFile(folder / "source", folder / "target"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(readWholeFile(folder / "target"), "new");
}

TEST_F(Renames, RenameWithoutReplaceRefusesAnExistingTarget)
{
    struct Case {
        const char* source;
        const char* target;
    };
    // Plain rename would carry out the first and third pairs and refuse the mixed ones with EISDIR
    // or ENOTDIR. Here all four combinations of file and folder must give the same EEXIST.
    const Case cases[] = {
        {"source", "target"},
        {"source", "targetFolder"},
        {"sourceFolder", "targetFolder"},
        {"sourceFolder", "target"},
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(renameWithoutReplace(folder / c.source, folder / c.target), -1) << c.source << " to " << c.target;
        EXPECT_EQ(errno, EEXIST) << c.source << " to " << c.target;
    }
    // Everything stayed where it was.
    EXPECT_EQ(readWholeFile(folder / "source"), "new");
    EXPECT_EQ(readWholeFile(folder / "target"), "old");
    EXPECT_EQ(readWholeFile(folder / "sourceFolder" / "inside"), "inside");
    EXPECT_TRUE(std::filesystem::is_empty(folder / "targetFolder"));
}

TEST_F(Renames, RenameWithoutReplaceMovesFilesAndFolders)
{
    FileStatus before, after;
    // Taken before the move, because the old name is gone afterwards. An equal identity under the
    // new name shows that the file itself moved and was not copied.
    ASSERT_EQ(statPathNoFollow(folder / "source", before), 0);
    ASSERT_EQ(renameWithoutReplace(folder / "source", folder / "published"), 0);
    ASSERT_EQ(statPathNoFollow(folder / "published", after), 0);
    EXPECT_TRUE(sameFileIdentity(before, after));
    EXPECT_FALSE(std::filesystem::exists(folder / "source"));

    // A folder moves with its contents, and into another folder too, as long as the final name is
    // free.
    ASSERT_EQ(renameWithoutReplace(folder / "sourceFolder", folder / "targetFolder" / "moved"), 0);
    EXPECT_EQ(readWholeFile(folder / "targetFolder" / "moved" / "inside"), "inside");

    errno = 0;
    EXPECT_EQ(renameWithoutReplace(folder / "missing", folder / "elsewhere"), -1);
    EXPECT_EQ(errno, ENOENT);
}

// Where the file system refuses the no-replace flag (some network file systems),
// files and folders still move to a free name and never replace what is there.
TEST_F(Renames, RenameWithoutReplaceHoldsWhereTheFileSystemRefusesTheFlag)
{
    // The refusal is a switch that outlives this test's own objects, so the destructor turns it
    // off on every way out; otherwise later tests in the same process would run with it still on.
    struct Refused {
        Refused() { refuseNoReplaceFlagForTests(true); }
        ~Refused() { refuseNoReplaceFlagForTests(false); }
    } refused;
    // A separate destination for the folder move, so that targetFolder can still be checked for
    // emptiness at the end.
    std::filesystem::create_directory(folder / "emptyFolder");
    struct Case {
        const char* source;
        const char* target;
        int error; // 0: moved
    };
    // The order matters: the two successful moves come last because they use up source and
    // sourceFolder. Were "source" to "published" first, the pair "source" to "target" would give
    // ENOENT instead of EEXIST.
    const Case cases[] = {
        {"source", "target", EEXIST},
        {"source", "targetFolder", EEXIST},
        {"sourceFolder", "targetFolder", EEXIST}, // an empty folder is not replaced either
        {"sourceFolder", "target", EEXIST},
        {"sourceFolder", "sourceFolder/inner", EINVAL}, // into itself
        {"missing", "elsewhere", ENOENT},
        {"source", "published", 0},
        {"sourceFolder", "emptyFolder/moved", 0},
    };
    for (const auto& c : cases) {
        errno = 0;
        const int result = renameWithoutReplace(folder / c.source, folder / c.target);
        EXPECT_EQ(result, c.error == 0 ? 0 : -1) << c.source << " to " << c.target;
        // errno counts only where a failure is expected, since a call that succeeds may still
        // leave a value there. For "published" this compares 0 with 0; for "target" it compares
        // errno with EEXIST.
        EXPECT_EQ(c.error == 0 ? 0 : errno, c.error) << c.source << " to " << c.target;
    }
    EXPECT_EQ(readWholeFile(folder / "published"), "new");
    EXPECT_EQ(readWholeFile(folder / "target"), "old");
    EXPECT_EQ(readWholeFile(folder / "emptyFolder" / "moved" / "inside"), "inside");
    EXPECT_TRUE(std::filesystem::is_empty(folder / "targetFolder"));
    EXPECT_FALSE(std::filesystem::exists(folder / "source"));
    EXPECT_FALSE(std::filesystem::exists(folder / "sourceFolder"));
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
}

TEST_F(Renames, HardLinksShareTheFile)
{
    ASSERT_EQ(createHardLink(folder / "source", folder / "second"), 0);
    FileStatus first, second;
    ASSERT_EQ(statPathNoFollow(folder / "source", first), 0);
    ASSERT_EQ(statPathNoFollow(folder / "second", second), 0);
    // Two names, one file: the identity must match, which a copy with equal contents would not
    // achieve.
    EXPECT_TRUE(sameFileIdentity(first, second));

    errno = 0;
    EXPECT_EQ(createHardLink(folder / "source", folder / "target"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readWholeFile(folder / "target"), "old");

    // Removing one name leaves the contents reachable through the other; a second removal of the
    // same name then finds nothing.
    ASSERT_EQ(deleteFile(folder / "source"), 0);
    EXPECT_EQ(readWholeFile(folder / "second"), "new");
    errno = 0;
    EXPECT_EQ(deleteFile(folder / "source"), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Renames, RemoveEmptyDirectoryOnlyRemovesEmptyOnes)
{
    errno = 0;
    // sourceFolder still holds "inside", so it must be refused rather than emptied.
    EXPECT_EQ(removeEmptyDirectory(folder / "sourceFolder"), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    EXPECT_EQ(removeEmptyDirectory(folder / "targetFolder"), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "targetFolder"));
    EXPECT_EQ(syncFolder(folder.path), 0);
}

TEST_F(Renames, DeleteOnCloseFiles)
{
    // An existing file with content is never taken over.
    errno = 0;
    EXPECT_EQ(openDeleteOnCloseFile(folder / "target"), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(readWholeFile(folder / "target"), "old");

    const auto lockPath = folder / ".lock";
    const int held = openDeleteOnCloseFile(lockPath);
    ASSERT_GE(held, 0);
    EXPECT_TRUE(std::filesystem::exists(lockPath));
    EXPECT_EQ(tests::permissionBits(lockPath), 0600u);

    // No sharing: a second opener is refused while the first holds it.
    errno = 0;
    EXPECT_EQ(openDeleteOnCloseFile(lockPath), -1);
    EXPECT_EQ(errno, EACCES);

    // Closing the descriptor is what removes the name, so the lock file lasts exactly as long as
    // it is held.
    closeDescriptor(held);
    EXPECT_FALSE(std::filesystem::exists(lockPath));

    // A name that meanwhile belongs to another file is left alone.
    const int again = openDeleteOnCloseFile(lockPath);
    ASSERT_GE(again, 0);
    writeWholeFile(folder / "replacement", "someone else's");
    // The rename puts a different file under the lock's name while the descriptor still refers to
    // the first one. Closing must therefore not delete whatever the name now leads to.
    ASSERT_EQ(std::rename((folder / "replacement").c_str(), lockPath.c_str()), 0);
    closeDescriptor(again);
    EXPECT_EQ(readWholeFile(lockPath), "someone else's");
}

TEST_F(Renames, ExclusiveReaderRefusedWhileAWriterHoldsTheFile)
{
    const int reader = openRegularFile(folder / "source", open_flags::readOnly);
    ASSERT_GE(reader, 0);
    // Both descriptors are open before exclusivity is asked for, so the request meets a writer
    // that is already there.
    const int writer = openRegularFile(folder / "source", open_flags::writeOnly);
    ASSERT_GE(writer, 0);
    try {
        auto exclusive = requireExclusiveReader(reader);
        closeDescriptor(writer);
        closeDescriptor(reader);
        // Reached only when the request succeeded despite the writer. The skip returns from the
        // test, so both descriptors are closed before it.
        GTEST_SKIP() << "this file system offers no read leases, so writers are only kept out by locks";
    } catch (const std::system_error& error) {
        // Finding the phrase at position 0 means the message starts with it; the text after it is
        // left open.
        EXPECT_EQ(
            std::string(error.what()).rfind("Cannot preserve live audio while another application is writing it", 0),
            0u)
            << error.what();
        EXPECT_EQ(error.code().category(), std::system_category());
    }
    // The writer has to go before the second request, which would otherwise be refused like the
    // first.
    closeDescriptor(writer);

    // Without a writer it succeeds, and a new writer is refused while it is held.
    auto exclusive = requireExclusiveReader(reader);
    ASSERT_TRUE(exclusive.valid());
    char byte = 0;
    EXPECT_EQ(readAtOffset(exclusive.get(), &byte, 1, 0), 1);
    EXPECT_EQ(byte, 'n');
    errno = 0;
    EXPECT_EQ(openRegularFile(folder / "source", open_flags::writeOnly), -1);
    EXPECT_EQ(errno, EACCES);
    // Giving up exclusivity lets writers in again. The reader's descriptor stays the test's own
    // and is closed separately below.
    exclusive.reset();
    const int laterWriter = openRegularFile(folder / "source", open_flags::writeOnly);
    EXPECT_GE(laterWriter, 0);
    closeDescriptor(laterWriter);
    closeDescriptor(reader);
}

} // namespace
} // namespace velmora
