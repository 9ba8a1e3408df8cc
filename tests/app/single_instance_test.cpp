#include "app/single_instance.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_folder.h"
#include "tests/support/waits.h"

namespace velmora {
namespace {

struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;

    void add(std::string text)
    {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(text));
        changed.notify_all();
    }
    std::vector<std::string> waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, tests::eventDeadline, [&] { return lines.size() >= count; });
        return lines;
    }
};

TEST(SingleInstance, ALaterStartHandsItsCommandLineToTheFirst)
{
    tests::ScratchFolder folder;
    Received received;
    {
        SingleInstance first(
            "", [&](std::string text) { received.add(std::move(text)); }, folder.path);
        EXPECT_EQ(first.role(), SingleInstance::Role::first);
        struct stat info {};
        ASSERT_EQ(::stat((folder.path / "velmora.socket").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        const std::vector<std::string> lines = {"a.vlmp", "\"/home/me/My Songs/b.vlmp\"", ""};
        for (const auto& line : lines) {
            SingleInstance later(line, {}, folder.path);
            EXPECT_EQ(later.role(), SingleInstance::Role::handedOff) << line;
        }
        EXPECT_EQ(received.waitFor(lines.size()), lines);
    }
    // Once the first copy ended, the next start is the first again, despite any leftovers.
    SingleInstance next("", {}, folder.path);
    EXPECT_EQ(next.role(), SingleInstance::Role::first);
}

TEST(SingleInstance, TheFallbackFolderIsPrivateToTheUser)
{
    tests::ScratchFolder folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string keptRuntime = runtime != nullptr ? runtime : "";
    const char* temporary = std::getenv("TMPDIR");
    const std::string keptTemporary = temporary != nullptr ? temporary : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", folder.path.c_str(), 1);

    const auto chosen = SingleInstance::defaultFolder();
    struct stat info {};
    ASSERT_EQ(::lstat(chosen.c_str(), &info), 0);
    EXPECT_EQ(chosen.parent_path(), folder.path);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(SingleInstance::defaultFolder(), chosen); // found again, not refused

    // A folder of that name that others may enter is not used.
    ::chmod(chosen.c_str(), 0755);
    EXPECT_THROW(SingleInstance::defaultFolder(), std::runtime_error);
    ::chmod(chosen.c_str(), 0700);

    // $XDG_RUNTIME_DIR wins when it names a folder.
    ::setenv("XDG_RUNTIME_DIR", folder.path.c_str(), 1);
    EXPECT_EQ(SingleInstance::defaultFolder(), folder.path);

    if (keptRuntime.empty())
        ::unsetenv("XDG_RUNTIME_DIR");
    else
        ::setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
    if (keptTemporary.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", keptTemporary.c_str(), 1);
}

} // namespace
} // namespace velmora
