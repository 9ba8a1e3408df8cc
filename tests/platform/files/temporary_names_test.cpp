/*
 * Checks the making of temporary names, files and folders from templates ending in six X, and the
 * random bytes helper. The tests go from refused templates, through the names alone, to what is
 * really created on disk with its permissions.
 */
#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "platform/files/temporary_names.h"
#include "tests/platform/platform_test_support.h"

#include <cerrno>
#include <set>

namespace velmora {
namespace {

using tests::ScratchFolder;

// A directory iterator equals the default one once no entries are left, so a fresh iterator that
// does so means an empty folder.
bool folderIsEmpty(const std::filesystem::path& folder)
{
    return std::filesystem::directory_iterator(folder) == std::filesystem::directory_iterator();
}

TEST(TemporaryNames, RefusesTemplatesWithoutSixFinalX)
{
    ScratchFolder folder;
    // Five X, X at the front, X before a suffix, five X as the whole file name, and an empty
    // template.
    const std::string badTails[] = {"nameXXXXX", "XXXXXXname", "XXXXXX.tmp", "XXXXX", ""};
    for (const auto& tail : badTails) {
        std::string name = (folder.path / tail).string();
        // Joining an empty tail would give the folder's path with a trailing slash, so the string
        // is cleared to test a truly empty template.
        if (tail.empty())
            name.clear();
        const std::string before = name;

        errno = 0;
        EXPECT_FALSE(fillTemporaryName(name)) << tail;
        EXPECT_EQ(errno, EINVAL) << tail;
        // A refused template stays unchanged, which also lets the two calls below start from the
        // same bad name.
        EXPECT_EQ(name, before);

        errno = 0;
        EXPECT_EQ(makeTemporaryFile(name), -1) << tail;
        EXPECT_EQ(errno, EINVAL) << tail;

        errno = 0;
        EXPECT_FALSE(makeTemporaryDirectory(name)) << tail;
        EXPECT_EQ(errno, EINVAL) << tail;
    }
    // No refused call may have left a file or folder behind.
    EXPECT_TRUE(folderIsEmpty(folder.path));
}

TEST(TemporaryNames, NamesDifferOnlyInTheirLastSixCharactersDrawnFromTheAlphabet)
{
    std::set<char> seen;
    for (int i = 0; i < 2000; ++i) {
        std::string name = "pre-XXXXXX";
        ASSERT_TRUE(fillTemporaryName(name));
        // "pre-" and six drawn characters make 10, so the name is filled in place and does not
        // grow.
        ASSERT_EQ(name.size(), 10u);
        EXPECT_EQ(name.substr(0, 4), "pre-");
        for (char c : name.substr(4)) {
            EXPECT_NE(temporaryNameAlphabet.find(c), std::string_view::npos) << c;
            seen.insert(c);
        }
    }
    // 12,000 draws: every one of the 62 characters turns up, both ends included.
    EXPECT_EQ(seen.size(), temporaryNameAlphabet.size());
    // A template of exactly six X is a name of its own.
    std::string bare = "XXXXXX";
    EXPECT_TRUE(fillTemporaryName(bare));
    EXPECT_NE(bare, "XXXXXX");
}

TEST(TemporaryNames, CreatesPrivateFilesAndFolders)
{
    ScratchFolder folder;
    const std::string pattern = (folder.path / "velmora-pcm-XXXXXX").string();

    std::string fileName = pattern;
    const int descriptor = makeTemporaryFile(fileName);
    ASSERT_GE(descriptor, 0);
    // Only the last six characters may differ from the template; the folder and the prefix must
    // stay as given.
    EXPECT_EQ(fileName.substr(0, pattern.size() - 6), pattern.substr(0, pattern.size() - 6));
    EXPECT_NE(fileName, pattern);
    FileStatus status;
    ASSERT_EQ(statDescriptor(descriptor, status), 0);
    EXPECT_TRUE(isRegularFile(status));
    EXPECT_EQ(status.size, 0);
    EXPECT_EQ(tests::permissionBits(fileName), 0600u);
    EXPECT_EQ(::write(descriptor, "rw", 2), 2); // opened read-write
    closeDescriptor(descriptor);

    std::string folderName = (folder.path / ".velmora-recovery-XXXXXX").string();
    char* made = makeTemporaryDirectory(folderName.data());
    // This form writes into the caller's buffer and returns that same pointer, so folderName now
    // holds the finished name.
    ASSERT_EQ(made, folderName.data());
    EXPECT_TRUE(std::filesystem::is_directory(folderName));
    EXPECT_EQ(tests::permissionBits(folderName), 0700u);

    // A missing parent ends the call at once with its own error.
    std::string orphan = (folder.path / "missing" / "x-XXXXXX").string();
    errno = 0;
    EXPECT_EQ(makeTemporaryFile(orphan), -1);
    EXPECT_EQ(errno, ENOENT);
    // Set again from the template, so that the folder call gets six final X whatever the failed
    // file call left in the string.
    orphan = (folder.path / "missing" / "x-XXXXXX").string();
    errno = 0;
    EXPECT_FALSE(makeTemporaryDirectory(orphan));
    EXPECT_EQ(errno, ENOENT);
}

TEST(TemporaryNames, RandomBytesFillTheWholeBuffer)
{
    // The last 16 KiB of random bytes: all 256 values appear with overwhelming likelihood,
    // which a short read or an unfilled tail would prevent.
    std::vector<unsigned char> bytes(1 << 16, 0);
    ASSERT_TRUE(fillRandomBytes(bytes.data(), bytes.size()));
    // These are offsets 49152 to 65535, with each value expected about 64 times.
    std::set<unsigned char> values(bytes.end() - 16384, bytes.end());
    EXPECT_EQ(values.size(), 256u);
}

} // namespace
} // namespace velmora
