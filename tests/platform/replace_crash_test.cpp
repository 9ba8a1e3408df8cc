#include "platform/files.h"
#include "platform/temporary_names.h"
#include "tests/platform/platform_test_support.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace {

// Two contents whose every byte tells which one it came from, large enough that
// writing one takes many system calls.
std::string content (char fill) { return std::string (512 * 1024, fill); }

// Child: replaces the target again and again through private siblings, until killed.
[[noreturn]] void replaceForever (const std::filesystem::path& folder, const std::filesystem::path& target)
{
    const std::string contents[] = { content ('A'), content ('B') };
    for (unsigned round = 0;; ++round)
    {
        std::string name = (folder / ".target-XXXXXX").string();
        const int descriptor = makeTemporaryFile (name);
        if (descriptor < 0)
            ::_exit (2);
        const std::string& bytes = contents[round % 2];
        // Written in small pieces, so that a kill can land in the middle.
        for (std::size_t offset = 0; offset < bytes.size(); offset += 4096)
            if (::write (descriptor, bytes.data() + offset, 4096) != 4096)
                ::_exit (3);
        if (flushDescriptor (descriptor) != 0 || ::close (descriptor) != 0)
            ::_exit (4);
        if (replaceFile (name, target) != 0)
            ::_exit (5);
    }
}

TEST (ReplaceFileCrash, AKilledWriterLeavesTheOldOrTheNewContentWhole)
{
    tests::ScratchFolder folder;
    const auto target = folder / "document";
    const std::string old = content ('A');
    const std::string fresh = content ('B');
    tests::writeWholeFile (target, old);

    int sawOld = 0, sawNew = 0;
    for (int iteration = 0; iteration < 50; ++iteration)
    {
        unsigned char random[2];
        ASSERT_TRUE (fillRandomBytes (random, sizeof random));
        const int delayMicroseconds = 200 + (random[0] | (random[1] << 8)) % 4000;

        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
            replaceForever (folder.path, target);
        ::usleep (static_cast<useconds_t> (delayMicroseconds)); // the random kill point
        ASSERT_EQ (::kill (child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFSIGNALED (status)) << "the child stopped by itself with " << WEXITSTATUS (status);

        const std::string now = tests::readWholeFile (target);
        ASSERT_TRUE (now == old || now == fresh) << "iteration " << iteration << ": " << now.size() << " bytes";
        (now == old ? sawOld : sawNew)++;

        // Siblings the killed child left behind are private and never the target.
        for (const auto& entry : std::filesystem::directory_iterator (folder.path))
            if (entry.path() != target)
            {
                EXPECT_EQ (tests::permissionBits (entry.path()), 0600u);
                std::filesystem::remove (entry.path());
            }
    }
    RecordProperty ("old", sawOld);
    RecordProperty ("new", sawNew);
}

} // namespace
} // namespace velmora
