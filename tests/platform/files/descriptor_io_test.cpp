/*
 * Runs the descriptor helpers against real kernel objects: a pipe, the full device and files in a
 * scratch folder. The tests check returned counts and errno as well as the bytes themselves, which
 * come from a repeating pattern. Reads that use the descriptor's own position are compared with
 * reads at an explicit offset, which must leave that position alone.
 */
#include "platform/files/files.h"
#include "tests/platform/platform_test_support.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora {
namespace {

using tests::readWholeFile;
using tests::ScratchFolder;

std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    // The letters run from a to w and repeat every 23 bytes. 4096 is not a multiple of 23, so a
    // lost or repeated chunk of that size shifts the letters and shows up in a comparison.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
}

// A pipe takes at most its buffer per write, so a large writeAll goes through
// many partial writes while a slow reader drains it.
TEST(DescriptorIo, WriteAllRepeatsPartialWritesUntilEveryByteIsOut)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueDescriptor reader(ends[0]);
    UniqueDescriptor writer(ends[1]);
    const std::string sent = pattern(1 << 20);

    std::string received;
    // The drain must run before writeAll starts, since a full pipe blocks the writer until someone
    // reads.
    std::thread drain([&] {
        std::vector<char> chunk(4096);
        for (;;) {
            const ssize_t got = ::read(reader.get(), chunk.data(), chunk.size());
            // A read returns 0 only once the write end is closed and the pipe is empty; an error
            // also ends the loop.
            if (got <= 0)
                break;
            received.append(chunk.data(), static_cast<std::size_t>(got));
        }
    });
    const int result = writeAll(writer.get(), sent.data(), sent.size());
    // Closing the write end gives the drain its end of file. Without it the join would wait
    // forever. After the join, received can be read without a lock.
    writer.reset();
    drain.join();

    EXPECT_EQ(result, 0);
    EXPECT_TRUE(received == sent);
}

TEST(DescriptorIo, WriteAllReportsAFullDevice)
{
    // Every write of data to this device fails with ENOSPC, so the error path needs no disk that
    // is really full.
    UniqueDescriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.valid());
    const std::string bytes = pattern(100);
    errno = 0;
    EXPECT_EQ(writeAll(full.get(), bytes.data(), bytes.size()), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(writeAll(full.get(), bytes.data(), 0), 0); // nothing to write succeeds
}

TEST(DescriptorIo, ReadAllStopsAtTheEndAndSeekRewinds)
{
    ScratchFolder folder;
    const std::string stored = pattern(70000);
    UniqueDescriptor file(openRegularFile(folder / "data", open_flags::readWrite | open_flags::create));
    ASSERT_TRUE(file.valid());
    ASSERT_EQ(writeAll(file.get(), stored.data(), stored.size()), 0);

    struct Case {
        std::int64_t offset;
        std::size_t request;
        std::int64_t expected;
    };
    // Offset 69990 leaves 10 of the 70000 stored bytes, so a request for 100 returns 10. Starting
    // exactly at the end returns 0, not an error.
    const Case cases[] = {
        {0, stored.size(), static_cast<std::int64_t>(stored.size())},
        {0, stored.size() + 10, static_cast<std::int64_t>(stored.size())}, // short only at the end
        {69990, 100, 10},
        {static_cast<std::int64_t>(stored.size()), 1, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(seekDescriptor(file.get(), c.offset), 0);
        // Both buffers start as zeros and are later compared whole, so the two reads must also
        // agree on the part past the end of the file.
        std::string bytes(c.request, '\0');
        const std::int64_t got = readAll(file.get(), bytes.data(), bytes.size());
        EXPECT_EQ(got, c.expected) << c.offset << " " << c.request;
        if (got > 0)
            EXPECT_TRUE(bytes.compare(0, static_cast<std::size_t>(got), stored, static_cast<std::size_t>(c.offset),
                                      static_cast<std::size_t>(got))
                        == 0);

        // The positional form reads the same and leaves the position where it was.
        ASSERT_EQ(seekDescriptor(file.get(), 5), 0);
        std::string at(c.request, '\0');
        EXPECT_EQ(readAllAt(file.get(), at.data(), at.size(), c.offset), c.expected);
        EXPECT_EQ(at, bytes);
        // The next ordinary read must deliver byte 5, the letter f. Any other result means the
        // positional read moved the shared position.
        char next = 0;
        ASSERT_EQ(readAll(file.get(), &next, 1), 1);
        EXPECT_EQ(next, stored[5]);
    }
    errno = 0;
    char unused = 0;
    EXPECT_EQ(readAllAt(file.get(), &unused, 1, -1), -1);
    EXPECT_EQ(errno, EINVAL);

    errno = 0;
    EXPECT_EQ(seekDescriptor(file.get(), -1), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(DescriptorIo, UsualFileModeFollowsTheUmaskWhichReadingLeavesUnchanged)
{
    ScratchFolder folder;
    // The expected modes are 0644, 0640 and 0600. The umask belongs to the whole process, so each
    // pass puts the previous one back.
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
        const mode_t previous = ::umask(mask);
        EXPECT_EQ(currentUmask(), mask);
        EXPECT_EQ(currentUmask(), mask); // reading did not change it

        // Creating with 0600 gives group and others nothing, so any bits they have later come from
        // grantUsualFileMode. The mask in the name gives each pass a new file.
        UniqueDescriptor file(openRegularFile(folder / ("kept" + std::to_string(mask)),
                                              open_flags::writeOnly | open_flags::create, 0600));
        ASSERT_TRUE(file.valid());
        EXPECT_EQ(grantUsualFileMode(file.get()), 0);
        struct stat status {};
        ASSERT_EQ(::fstat(file.get(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
        ::umask(previous);
    }
}

TEST(DescriptorIo, CloseReportsAndReleases)
{
    ScratchFolder folder;
    UniqueDescriptor file(openRegularFile(folder / "closed", open_flags::writeOnly | open_flags::create));
    ASSERT_TRUE(file.valid());
    // close both reports its result and gives up the descriptor, so the second call below finds
    // nothing left to close.
    EXPECT_EQ(file.close(), 0);
    EXPECT_FALSE(file.valid());
    EXPECT_EQ(file.close(), 0); // closing nothing is not a failure
    EXPECT_EQ(readWholeFile(folder / "closed"), "");
}

} // namespace
} // namespace velmora
