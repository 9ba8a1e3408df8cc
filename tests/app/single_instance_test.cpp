#include "app/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <cstdlib>
#include <mutex>
#include <optional>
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
    // A first copy's callback: keeps each command line and says it took it.
    std::function<void(std::string, SingleInstance::Confirm)> keeper()
    {
        return [this](std::string text, SingleInstance::Confirm confirm) {
            add(std::move(text));
            confirm();
        };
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
        SingleInstance first("", received.keeper(), folder.path);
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

// A later start ends only once the first copy took its command line, which that copy may do
// later, from another thread; one that drops it untaken (it is ending) makes the later start
// fail, saying so, instead of ending as if its song opened.
TEST(SingleInstance, ALaterStartEndsOnlyOnceTheFirstCopyTookItsCommandLine)
{
    tests::ScratchFolder folder;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<SingleInstance::Confirm> held;
    SingleInstance first(
        "",
        [&](std::string, SingleInstance::Confirm confirm) {
            std::lock_guard lock(mutex);
            held.push_back(std::move(confirm));
            changed.notify_all();
        },
        folder.path);
    ASSERT_EQ(first.role(), SingleInstance::Role::first);
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "taken" : "dropped");
        std::atomic<bool> ended{false};
        std::optional<SingleInstance::Role> role;
        std::string failure;
        std::thread later([&] {
            try {
                role = SingleInstance("\"/home/me/My Songs/a.vlmp\"", {}, folder.path).role();
            } catch (const std::runtime_error& refused) {
                failure = refused.what();
            }
            ended.store(true, std::memory_order_release);
        });
        SingleInstance::Confirm confirm;
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, tests::eventDeadline, [&] { return !held.empty(); }));
            confirm = std::move(held.back());
            held.clear();
        }
        EXPECT_FALSE(ended.load(std::memory_order_acquire)) << "it ended before its command line was taken";
        if (taken) {
            std::thread([confirm = std::move(confirm)] { confirm(); }).join();
        } else {
            confirm = {}; // the last copy: the connection closes
        }
        later.join();
        if (taken) {
            EXPECT_EQ(role, SingleInstance::Role::handedOff);
            EXPECT_EQ(failure, "");
        } else {
            EXPECT_FALSE(role.has_value());
            EXPECT_EQ(failure,
                      "Velmora could not hand \"/home/me/My Songs/a.vlmp\" over to the copy of Velmora that already "
                      "runs for this user: that copy did not take it (it may be closing). Try again once that copy "
                      "has closed or answers.");
        }
    }
}

// Sets an environment variable for a scope, and puts it back.
struct EnvironmentValue {
    const char* name;
    std::optional<std::string> kept;
    EnvironmentValue(const char* name_, const char* value) : name(name_)
    {
        if (const char* old = std::getenv(name))
            kept = old;
        if (value == nullptr)
            ::unsetenv(name);
        else
            ::setenv(name, value, 1);
    }
    ~EnvironmentValue()
    {
        if (kept)
            ::setenv(name, kept->c_str(), 1);
        else
            ::unsetenv(name);
    }
};

TEST(SingleInstance, TheFolderIsTheRuntimeFolderOrAPrivateOneInTheTemporaryFolder)
{
    tests::ScratchFolder folder;
    {
        EnvironmentValue runtime("XDG_RUNTIME_DIR", nullptr);
        EnvironmentValue temporary("TMPDIR", folder.path.c_str());
        const auto chosen = SingleInstance::defaultFolder();
        struct stat info {};
        ASSERT_EQ(::lstat(chosen.c_str(), &info), 0);
        EXPECT_EQ(chosen.parent_path(), folder.path);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(SingleInstance::defaultFolder(), chosen); // found again
    }
    {
        // $XDG_RUNTIME_DIR wins when it names a folder, and only then.
        EnvironmentValue runtime("XDG_RUNTIME_DIR", folder.path.c_str());
        EXPECT_EQ(SingleInstance::defaultFolder(), folder.path);
        const auto file = folder / "file";
        std::ofstream(file) << "not a folder";
        EnvironmentValue notFolder("XDG_RUNTIME_DIR", file.c_str());
        EnvironmentValue temporary("TMPDIR", folder.path.c_str());
        EXPECT_EQ(SingleInstance::defaultFolder(), folder / ("velmora-" + std::to_string(::geteuid())));
    }
}

// Where the lock file, its socket or their folder cannot be used (another user's, a folder,
// a link, a folder others may write in), the first copy still runs and is still found by
// every later start, whether the place broke before it started or while it ran, and
// after the place is repaired; it says what it found and the command that mends it, and
// leaves the place as it was. Another user's folder (the administrator's run with this
// user's environment) is left without a file of its own and without a word.
TEST(SingleInstance, APlaceItCannotUseLeavesTheHandOffWorkingAndIsNamed)
{
    namespace fs = std::filesystem;
    const bool administrator = ::geteuid() == 0;
    const uid_t other = 65534;
    struct Case {
        const char* name;
        bool needsAdministrator;
        bool whileRunning; // broken after the first copy started
        const char* place; // in the folder: what is broken
        std::function<void(const fs::path&)> breakIt;
        std::function<void(const fs::path&)> repair;
        const char* found; // in the notice, after the folder's path
        const char* remedy;
    };
    const auto lock = [](const fs::path& folder) { return folder / "velmora.lock"; };
    const Case cases[] = {
        {"another user's lock file, mode 600", true, false, "velmora.lock",
         [&](const fs::path& folder) {
             std::ofstream(lock(folder)) << "";
             ASSERT_EQ(::chown(lock(folder).c_str(), other, other), 0);
             fs::permissions(lock(folder), fs::perms::owner_read | fs::perms::owner_write);
         },
         [&](const fs::path& folder) { fs::remove(lock(folder)); },
         "/velmora.lock: it belongs to the user nobody (mode 600).", "To remove it, run: rm -f "},
        {"another user's lock file left while the first copy runs",
         true,
         true,
         "velmora.lock",
         [&](const fs::path& folder) {
             fs::remove(lock(folder));
             std::ofstream(lock(folder)) << "";
             ASSERT_EQ(::chown(lock(folder).c_str(), other, other), 0);
         },
         {},
         nullptr,
         nullptr},
        {"a folder", false, false, "velmora.lock",
         [&](const fs::path& folder) { fs::create_directories(lock(folder) / "inside"); },
         [&](const fs::path& folder) { fs::remove_all(lock(folder)); }, "/velmora.lock: it is a folder.",
         "To remove it, run: rm -r "},
        {"a symbolic link", false, false, "velmora.lock",
         [&](const fs::path& folder) {
             std::ofstream(folder / "elsewhere") << "";
             fs::create_symlink("elsewhere", lock(folder));
         },
         [&](const fs::path& folder) { fs::remove(lock(folder)); }, "/velmora.lock: it is a symbolic link.",
         "To remove it, run: rm -f "},
        {"the socket's place, a folder of another user's with a file in it", true, false, "velmora.socket",
         [&](const fs::path& folder) {
             fs::create_directories(folder / "velmora.socket");
             std::ofstream(folder / "velmora.socket/kept") << "";
             ASSERT_EQ(::chown((folder / "velmora.socket").c_str(), other, other), 0);
         },
         [&](const fs::path& folder) { fs::remove_all(folder / "velmora.socket"); },
         "/velmora.socket: it is a folder of the user nobody.", "To remove it, run: sudo rm -r "},
        {"the folder, another user's", true, false, ".",
         [&](const fs::path& folder) { ASSERT_EQ(::chown(folder.c_str(), other, other), 0); },
         [&](const fs::path& folder) { ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), ::getegid()), 0); }, nullptr,
         nullptr},
        {"the folder, writable by others", false, false, ".",
         [&](const fs::path& folder) { fs::permissions(folder, fs::perms::all); },
         [&](const fs::path& folder) { fs::permissions(folder, fs::perms::owner_all); },
         " for its lock file: other users may write in it (mode 777).", "To keep them out, run: chmod go-w "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsAdministrator && !administrator)
            continue; // only the administrator can make another user's files
        tests::ScratchFolder scratch;
        const auto folder = scratch / "run";
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::owner_all);
        if (!c.whileRunning)
            c.breakIt(folder);
        if (::testing::Test::HasFatalFailure())
            return;
        const auto state = [&] {
            struct stat status {};
            ::lstat((folder / c.place).c_str(), &status);
            return std::to_string(status.st_mode) + ":" + std::to_string(status.st_uid);
        };
        const auto before = state();
        Received received;
        {
            SingleInstance first("", received.keeper(), folder);
            ASSERT_EQ(first.role(), SingleInstance::Role::first);
            if (c.whileRunning) {
                EXPECT_EQ(first.notice(), "");
                c.breakIt(folder);
            } else if (c.found == nullptr) {
                EXPECT_EQ(first.notice(), "");
                EXPECT_FALSE(fs::exists(fs::symlink_status(lock(folder))));
            } else {
                const std::string expected = "Velmora cannot use ";
                EXPECT_EQ(first.notice().rfind(expected, 0), 0u) << first.notice();
                EXPECT_NE(first.notice().find(folder.string() + c.found), std::string::npos) << first.notice();
                EXPECT_NE(first.notice().find("a later start still hands its song to this one."), std::string::npos)
                    << first.notice();
                EXPECT_NE(first.notice().find(std::string(c.remedy) + folder.string()), std::string::npos)
                    << first.notice();
            }
            std::vector<std::string> lines = {"a.vlmp"};
            {
                SingleInstance later(lines.back(), {}, folder);
                EXPECT_EQ(later.role(), SingleInstance::Role::handedOff);
                EXPECT_EQ(later.notice(), "");
            }
            if (c.repair) {
                // Mended as the notice says, while the first copy runs: still found.
                EXPECT_EQ(state(), before) << "the place was changed";
                c.repair(folder);
                lines.push_back("b.vlmp");
                SingleInstance later(lines.back(), {}, folder);
                EXPECT_EQ(later.role(), SingleInstance::Role::handedOff);
            }
            EXPECT_EQ(received.waitFor(lines.size()), lines);
        }
        // Once the first copy ended, the next start is the first again.
        SingleInstance next("", {}, folder);
        EXPECT_EQ(next.role(), SingleInstance::Role::first);
    }
}

// A program of another user's that holds the socket of this user's name receives nothing:
// the lock file does the check alone. With the lock file unusable too, the check cannot be
// made, and the start fails closed with a sentence that says why and how to mend it.
TEST(SingleInstance, WithNoUsableWayTheStartFailsClosedSayingWhy)
{
    if (::geteuid() != 0) {
        std::cout << "Not the administrator: no program of another user can hold the name, so this did not run.\n";
        return;
    }
    tests::ScratchFolder scratch;
    const auto folder = scratch.path;
    const std::string name = SingleInstance::abstractSocketName(folder);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    int ready[2];
    int hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t squatter = ::fork();
    ASSERT_GE(squatter, 0);
    if (squatter == 0) {
        // Only what is safe after a fork in a program with threads.
        ::close(ready[0]);
        ::close(hold[1]);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        char held = 0;
        if (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0 && fd >= 0
            && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(fd, 8) == 0)
            held = 1;
        [[maybe_unused]] const auto written = ::write(ready[1], &held, 1);
        char ignored = 0;
        [[maybe_unused]] const auto read = ::read(hold[0], &ignored, 1); // until the test closes it
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(held, 1);
    {
        Received received;
        SingleInstance first("", received.keeper(), folder);
        EXPECT_EQ(first.role(), SingleInstance::Role::first);
        EXPECT_EQ(first.notice(), "");
        SingleInstance later("a.vlmp", {}, folder);
        EXPECT_EQ(later.role(), SingleInstance::Role::handedOff);
        EXPECT_EQ(received.waitFor(1), std::vector<std::string>{"a.vlmp"});
    }
    std::filesystem::remove(folder / "velmora.lock");
    std::filesystem::create_directory(folder / "velmora.lock");
    try {
        SingleInstance refused("a.vlmp", {}, folder);
        ADD_FAILURE() << "a start went on without any check";
    } catch (const std::runtime_error& failure) {
        const std::string expected =
            "Velmora did not start: it cannot tell whether it already runs for this user, and a second copy would "
            "share the first one's settings and crash recovery. It cannot use its lock file "
            + (folder / "velmora.lock").string() + ": it is a folder, nor its socket @" + name
            + ": a program of the user nobody listens there. To remove it, run: rm -r "
            + (folder / "velmora.lock").string();
        EXPECT_EQ(failure.what(), expected);
    }
    ::close(hold[1]);
    ::waitpid(squatter, nullptr, 0);
}

} // namespace
} // namespace velmora
