/*
 * Covers path resolution first, then opening, reading and identifying files through the helpers
 * that accept regular files only. The RegularOpen fixture builds a fresh folder for each test with
 * a file, a folder, a link and a fifo, and the tests open these by name with different flags.
 * Failures are checked by return value and errno together, so errno is cleared before such calls
 * to keep a stale value from passing.
 */
#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "tests/platform/platform_test_support.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

using tests::ScratchFolder;

TEST(PathResolution, RefusesEmptyPathsAndEmbeddedNul)
{
    errno = 0;
    EXPECT_TRUE(resolveWindowsPath({}).empty());
    EXPECT_EQ(errno, EINVAL);

    errno = 0;
    // The explicit length of 8 keeps the NUL and the b after it. Built from the literal alone, the
    // string would end at /tmp/a and be a valid path.
    const std::string withNul("/tmp/a\0b", 8);
    EXPECT_TRUE(resolveWindowsPath(std::filesystem::path(withNul)).empty());
    EXPECT_EQ(errno, EINVAL);

    // This function reports the same error by throwing, where resolveWindowsPath returns an empty
    // path and sets errno.
    try {
        extendedWindowsPath({});
        FAIL() << "an empty path resolved";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::error_code(EINVAL, std::generic_category()));
        EXPECT_NE(std::string(error.what()).find("Resolve filesystem path"), std::string::npos);
    }
}

TEST(PathResolution, MakesPathsAbsoluteAndLexicallyNormal)
{
    struct Case {
        std::filesystem::path input;
        std::filesystem::path expected;
    };
    const auto current = std::filesystem::current_path();
    // Dots are resolved on the text alone, so none of these paths has to exist: ./y/../z becomes z
    // in the current folder even without a y. Relative inputs are taken from the current folder.
    const Case cases[] = {
        {"/a/b/../c/./d", "/a/c/d"},
        {"//a///b", "/a/b"},
        {"relative/x", current / "relative/x"},
        {"./y/../z", current / "z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolveWindowsPath(c.input), c.expected.lexically_normal()) << c.input;
        EXPECT_EQ(plainWindowsPath(c.input), c.expected.lexically_normal()) << c.input;
    }
}

// Gives each test one entry of every kind it needs. The file holds the 7 bytes of "content", which
// the tests below count on for sizes, offsets and read lengths.
class RegularOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        tests::writeWholeFile(folder / "file", "content");
        std::filesystem::create_directory(folder / "folder");
        std::filesystem::create_symlink(folder / "file", folder / "link");
        ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    }

    ScratchFolder folder;
};

TEST_F(RegularOpen, OpensOnlyRegularFiles)
{
    struct Case {
        const char* name;
        int flags;
        int expectedErrno; // 0: opens
    };
    // Each row pairs an entry of the fixture with flags and the errno they must give. Folders give
    // EACCES, while a fifo, or a link under no-follow, gives EINVAL, so callers can tell these
    // apart from a missing file.
    const Case cases[] = {
        {"file", open_flags::readOnly, 0},
        {"file", open_flags::readWrite | open_flags::noFollow, 0},
        {"link", open_flags::readOnly, 0}, // a link is followed without the no-follow bit
        {"link", open_flags::readOnly | open_flags::noFollow, EINVAL},
        {"link", 0x50000000, EINVAL}, // the read-only no-follow open of private media
        {"folder", open_flags::readOnly, EACCES},
        {"folder", open_flags::writeOnly, EACCES},
        {"fifo", open_flags::readOnly, EINVAL}, // never blocks waiting for a writer
        {"fifo", open_flags::writeOnly, EINVAL},
        {"fifo", open_flags::readWrite | open_flags::create | open_flags::truncate, EINVAL},
        {"missing", open_flags::readOnly, ENOENT},
    };
    for (const auto& c : cases) {
        errno = 0;
        const int descriptor = openRegularFile(folder / c.name, c.flags);
        if (c.expectedErrno == 0) {
            EXPECT_GE(descriptor, 0) << c.name;
            if (descriptor >= 0) {
                // The caller must get an ordinary blocking descriptor, even though opening a fifo
                // has to fail without waiting.
                EXPECT_EQ(::fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0) << c.name;
                // Close-on-exec keeps the descriptor from leaking into programs that this process
                // starts.
                EXPECT_NE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0) << c.name;
            }
            closeDescriptor(descriptor);
        } else {
            EXPECT_EQ(descriptor, -1) << c.name;
            EXPECT_EQ(errno, c.expectedErrno) << c.name << " flags " << c.flags;
        }
    }
}

TEST_F(RegularOpen, DevicesAreNotRegularFiles)
{
    errno = 0;
    // Create and truncate do not change the answer: a character device is refused like a fifo.
    EXPECT_EQ(openRegularFile("/dev/null", open_flags::readWrite | open_flags::create | open_flags::truncate), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(RegularOpen, CreateTruncateAndExclusive)
{
    const auto file = folder / "file";
    const int truncated = openRegularFile(file, open_flags::writeOnly | open_flags::create | open_flags::truncate);
    ASSERT_GE(truncated, 0);
    closeDescriptor(truncated);
    EXPECT_EQ(std::filesystem::file_size(file), 0u);

    // The truncating open above emptied the file, so it is filled again to show that the refused
    // open leaves its content alone.
    tests::writeWholeFile(file, "kept");
    errno = 0;
    EXPECT_EQ(openRegularFile(file, 0x50000501), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(tests::readWholeFile(file), "kept");

    // Exclusive creation never follows a link, even a dangling one.
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling");
    errno = 0;
    EXPECT_EQ(openRegularFile(folder / "dangling", open_flags::writeOnly | open_flags::create | open_flags::exclusive),
              -1);
    EXPECT_EQ(errno, EEXIST);
    // exists follows the link, so this proves that no file was created at the place the link
    // points to.
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));

    // The mode argument applies to a newly created file; the check below expects exactly these
    // bits.
    const int created =
        openRegularFile(folder / "new", open_flags::readWrite | open_flags::create | open_flags::exclusive, 0600);
    ASSERT_GE(created, 0);
    closeDescriptor(created);
    EXPECT_EQ(tests::permissionBits(folder / "new"), 0600u);

    // Open or create without truncation keeps the content.
    const int opened = openRegularFile(file, open_flags::readWrite | open_flags::create);
    ASSERT_GE(opened, 0);
    closeDescriptor(opened);
    EXPECT_EQ(tests::readWholeFile(file), "kept");
}

TEST_F(RegularOpen, PositionalReads)
{
    const int descriptor = openRegularFile(folder / "file", open_flags::readOnly);
    ASSERT_GE(descriptor, 0);
    char buffer[16] = {};
    // Offset 3 of "content" is its second half, "tent".
    EXPECT_EQ(readAtOffset(descriptor, buffer, 4, 3), 4);
    EXPECT_EQ(std::string(buffer, 4), "tent");
    EXPECT_EQ(::lseek(descriptor, 0, SEEK_CUR), 0); // the shared position did not move
    // From offset 4 only "ent" is left, so 3 of the 16 bytes asked for come back. A short count is
    // not an error.
    EXPECT_EQ(readAtOffset(descriptor, buffer, 16, 4), 3);
    EXPECT_EQ(readAtOffset(descriptor, buffer, 16, 7), 0); // at the end
    EXPECT_EQ(readAtOffset(descriptor, buffer, 16, 100), 0); // beyond it
    errno = 0;
    EXPECT_EQ(readAtOffset(descriptor, buffer, 1, -1), -1);
    EXPECT_EQ(errno, EINVAL);
    closeDescriptor(descriptor);
}

TEST_F(RegularOpen, StatusByIdentity)
{
    FileStatus ofPath, ofLink, ofDescriptor, ofFolder;
    ASSERT_EQ(statPathNoFollow(folder / "file", ofPath), 0);
    ASSERT_EQ(statPathNoFollow(folder / "link", ofLink), 0);
    ASSERT_EQ(statPathNoFollow(folder / "folder", ofFolder), 0);
    // Opened without no-follow, so this descriptor belongs to the target. statPathNoFollow above
    // described the link itself, which is why ofLink has a different identity from ofPath.
    const int descriptor = openRegularFile(folder / "link", open_flags::readWrite);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(statDescriptor(descriptor, ofDescriptor), 0);

    EXPECT_TRUE(isRegularFile(ofPath));
    EXPECT_EQ(ofPath.size, 7);
    EXPECT_TRUE(isLink(ofLink));
    EXPECT_FALSE(sameFileIdentity(ofLink, ofPath));
    EXPECT_TRUE(isDirectory(ofFolder));
    EXPECT_TRUE(sameUnchangedFile(ofPath, ofDescriptor)); // the link's target, opened through the link

    // Overwrites one byte in place. The file keeps its identity although its content has changed,
    // so identity alone does not show that a file is untouched.
    ASSERT_EQ(::pwrite(descriptor, "X", 1, 0), 1);
    FileStatus afterWrite;
    ASSERT_EQ(statDescriptor(descriptor, afterWrite), 0);
    EXPECT_TRUE(sameFileIdentity(ofPath, afterWrite));
    closeDescriptor(descriptor);

    FileStatus fifo;
    ASSERT_EQ(statPathNoFollow(folder / "fifo", fifo), 0);
    EXPECT_FALSE(isRegularFile(fifo));

    errno = 0;
    FileStatus missing;
    EXPECT_EQ(statPathNoFollow(folder / "missing", missing), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(RegularOpen, StdioStreams)
{
    errno = 0;
    // A null mode must be refused with EINVAL even though the file exists.
    EXPECT_EQ(openStdioFile(folder / "file", nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    std::FILE* stream = openStdioFile(folder / "file", "rb");
    ASSERT_NE(stream, nullptr);
    // The buffer has 8 zeroed bytes and 7 are read, so the last one still ends the string that is
    // built from it.
    char buffer[8] = {};
    EXPECT_EQ(std::fread(buffer, 1, 7, stream), 7u);
    EXPECT_EQ(std::string(buffer), "content");
    // Streams follow the same close-on-exec rule as plain descriptors.
    EXPECT_NE(::fcntl(::fileno(stream), F_GETFD) & FD_CLOEXEC, 0);
    std::fclose(stream);
}

} // namespace
} // namespace velmora
