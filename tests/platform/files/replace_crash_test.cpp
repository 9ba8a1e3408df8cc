#include "platform/files/files.h"
#include "platform/files/temporary_names.h"
#include "tests/platform/platform_test_support.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace {

// Two contents whose every byte tells which one it came from, large enough that
// writing one takes many system calls.
std::string content(char fill)
{
    return std::string(512 * 1024, fill);
}

// Child: replaces the target again and again through private siblings, until
// killed, writing one byte to the pipe after each completed replacement.
[[noreturn]] void replaceForever(const std::filesystem::path& folder, const std::filesystem::path& target, int progress)
{
    const std::string contents[] = {content('A'), content('B')};
    for (unsigned round = 1;; ++round) {
        std::string name = (folder / ".target-XXXXXX").string();
        const int descriptor = makeTemporaryFile(name);
        if (descriptor < 0)
            ::_exit(2);
        const std::string& bytes = contents[round % 2];
        // Written in small pieces, so that a kill can land in the middle.
        for (std::size_t offset = 0; offset < bytes.size(); offset += 4096)
            if (::write(descriptor, bytes.data() + offset, 4096) != 4096)
                ::_exit(3);
        if (flushDescriptor(descriptor) != 0 || ::close(descriptor) != 0)
            ::_exit(4);
        if (replaceFile(name, target) != 0)
            ::_exit(5);
        if (::write(progress, "r", 1) != 1)
            ::_exit(6);
    }
}

TEST(ReplaceFileCrash, AKilledWriterLeavesTheOldOrTheNewContentWhole)
{
    tests::ScratchFolder folder;
    const auto target = folder / "document";
    const std::string old = content('A');
    const std::string fresh = content('B');
    tests::writeWholeFile(target, old);

    int sawOld = 0, sawNew = 0;
    for (int iteration = 0; iteration < 50; ++iteration) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            replaceForever(folder.path, target, progress[1]);
        }
        ::close(progress[1]);
        // After the first completed replacement, the kill lands at a random point
        // within about two more rounds: while writing, flushing or renaming.
        char done = 0;
        ASSERT_EQ(::read(progress[0], &done, 1), 1);
        const auto round =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        unsigned char random[4];
        ASSERT_TRUE(fillRandomBytes(random, sizeof random));
        const auto span = static_cast<std::uint32_t>(std::max<std::int64_t>(1, 2 * round.count()));
        const std::uint32_t draw =
            random[0] | (random[1] << 8) | (random[2] << 16) | (static_cast<std::uint32_t>(random[3]) << 24);
        ::usleep(draw % span);
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        ::close(progress[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);

        const std::string now = tests::readWholeFile(target);
        ASSERT_TRUE(now == old || now == fresh) << "iteration " << iteration << ": " << now.size() << " bytes";
        (now == old ? sawOld : sawNew)++;

        // Siblings the killed child left behind are private and never the target.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path))
            if (entry.path() != target) {
                EXPECT_EQ(tests::permissionBits(entry.path()), 0600u);
                std::filesystem::remove(entry.path());
            }
    }
    RecordProperty("old", sawOld);
    RecordProperty("new", sawNew);
}

} // namespace
} // namespace velmora
