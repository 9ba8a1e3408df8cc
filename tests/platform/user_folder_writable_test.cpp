// Whether Velmora's settings folder takes a file decides, once per session, whether
// recovery, history and the user's settings are kept. It must say no wherever writing
// fails, for the administrator too, and yes only where a file really can be made.

#include "platform/user_folder.h"

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/private_user_folders.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr int unavailable = 77;

// `body`'s answer from a child process, which may change what this process may not.
int inChild(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int answer(bool writable)
{
    return writable ? 1 : 0;
}

TEST(UserFolderWritable, OnlyAFolderThatTakesAFileCounts)
{
    struct Case {
        const char* name;
        std::function<void(const tests::PrivateUserFolders&)> arrange; // sets XDG_CONFIG_HOME or ~/.config
        bool writable;
    };
    const auto file = [](const fs::path& path) { std::ofstream(path) << "not a folder"; };
    const Case cases[] = {
        {"a fresh settings location", [](const auto&) {}, true},
        {"XDG_CONFIG_HOME names a file",
         [&](const auto& user) {
             file(user.home / "config-file");
             ::setenv("XDG_CONFIG_HOME", (user.home / "config-file").c_str(), 1);
         },
         false},
        {"XDG_CONFIG_HOME lies under a file",
         [&](const auto& user) {
             file(user.home / "config-file");
             ::setenv("XDG_CONFIG_HOME", (user.home / "config-file" / "config").c_str(), 1);
         },
         false},
        {"~/.config is a file",
         [&](const auto& user) {
             fs::remove(user.config);
             file(user.config);
             ::unsetenv("XDG_CONFIG_HOME");
         },
         false},
        {"Velmora's own name is a file", [&](const auto& user) { file(user.config / "Velmora"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tests::PrivateUserFolders user;
        c.arrange(user);
        EXPECT_EQ(userVelmoraFolderWritable(), c.writable);
        if (c.writable) {
            EXPECT_TRUE(fs::is_directory(userVelmoraFolder()));
            EXPECT_TRUE(fs::is_empty(userVelmoraFolder())) << "the check left its file behind";
        }
    }
}

// A read-only file system stops the administrator as well as any user.
TEST(UserFolderWritable, AReadOnlyFileSystemIsNotWritable)
{
    tests::PrivateUserFolders user;
    fs::create_directories(user.config / "Velmora");
    const int result = inChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount(user.config.c_str(), user.config.c_str(), nullptr, MS_BIND, nullptr) != 0
            || ::mount(nullptr, user.config.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return unavailable;
        return answer(userVelmoraFolderWritable());
    });
    if (result == unavailable && ::geteuid() != 0) {
        // Without the right to mount, permission bits stand in for a read-only mount.
        fs::permissions(user.config / "Velmora", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(userVelmoraFolderWritable());
        fs::permissions(user.config / "Velmora", fs::perms::owner_all);
        return;
    }
    ASSERT_NE(result, unavailable) << "the administrator could not mount a folder read-only";
    EXPECT_EQ(result, 0);
}

// Permission bits stop a user who is not the administrator: as root, the check runs as
// "nobody" in a child process.
TEST(UserFolderWritable, AFolderTheUserMayNotWriteIsNotWritable)
{
    tests::PrivateUserFolders user;
    // "nobody" reaches only a folder that everyone may enter.
    std::string base = "/tmp/velmora-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    const fs::path shared = base;
    fs::permissions(shared,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                        | fs::perms::others_exec);
    fs::create_directories(shared / "read-only");
    fs::create_directories(shared / "open");
    fs::permissions(shared / "read-only",
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
                        | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(shared / "open", fs::perms::all);
    const int result = inChild([&] {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            return unavailable;
        ::setenv("XDG_CONFIG_HOME", (shared / "open").c_str(), 1);
        if (!userVelmoraFolderWritable())
            return 2;
        ::setenv("XDG_CONFIG_HOME", (shared / "read-only").c_str(), 1);
        return answer(userVelmoraFolderWritable());
    });
    fs::remove_all(shared);
    ASSERT_NE(result, unavailable) << "could not become the user nobody";
    ASSERT_NE(result, 2) << "a folder everyone may write was refused";
    EXPECT_EQ(result, 0);
}

} // namespace
} // namespace velmora
