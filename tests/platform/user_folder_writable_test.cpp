// Whether Velmora's settings folder takes a file decides, once per session, whether
// recovery, history and the user's settings are kept. It must say no wherever writing
// fails, for the administrator too, and yes only where a file really can be made.

#include "platform/user_folder.h"

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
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

// The one check for every folder Velmora keeps files in says why it cannot take them, in
// the user's words, and calls a link a link only when it is one.
TEST(UserFolderWritable, AnUnusableFolderSaysWhyInWords)
{
    tests::PrivateUserFolders user;
    const auto base = user.home / "folders";
    fs::create_directories(base / "elsewhere");
    std::ofstream(base / "file") << "not a folder";
    fs::create_directory_symlink("elsewhere", base / "link");
    fs::create_directory_symlink("nowhere", base / "dangling");
    ASSERT_EQ(::mkfifo((base / "pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        fs::path folder;
        bool linkAllowed;
        std::string reason;
    };
    const Case cases[] = {
        {"a missing folder is made", base / "new/Recording", false, ""},
        {"a folder", base / "elsewhere", false, ""},
        {"a file", base / "file", false, "it is a file, not a folder"},
        {"neither file nor folder", base / "pipe", false, "it is not a folder"},
        {"a path under a file", base / "file/Recording", false, "a file stands where a folder above it belongs"},
        {"a link where none may be", base / "link", false, "it is a symbolic link, not a folder"},
        {"a link to a folder where one may be", base / "link", true, ""},
        {"a link to nothing", base / "dangling", true, "it is a symbolic link to nothing"},
        {"a link to nothing where none may be", base / "dangling", false, "it is a symbolic link, not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unusableFolderReason(c.folder, c.linkAllowed), c.reason);
        if (c.reason.empty())
            EXPECT_TRUE(fs::is_directory(c.folder) && fs::is_empty(c.folder)) << "the check left its file behind";
    }
    EXPECT_TRUE(fs::is_regular_file(base / "file"));
    EXPECT_TRUE(fs::is_symlink(base / "dangling"));
}

// A folder another user made (Velmora once run as the administrator with this user's
// home) is named as that user's; one's own folder without the write bit is this user's.
// As root, the check runs as "nobody" in a child process.
TEST(UserFolderWritable, AFolderTheUserMayNotWriteSaysWhose)
{
    std::string base = "/tmp/velmora-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    const fs::path shared = base;
    const auto everyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
        | fs::perms::others_exec;
    fs::permissions(shared, everyone);
    fs::create_directories(shared / "theirs");
    fs::permissions(shared / "theirs", everyone);
    fs::create_directories(shared / "mine");
    const bool administrator = ::geteuid() == 0;
    if (!administrator)
        fs::permissions(shared / "mine", fs::perms::owner_read | fs::perms::owner_exec);
    const std::string owner = ::getpwuid(::geteuid()) != nullptr ? ::getpwuid(::geteuid())->pw_name : "";
    const int result = inChild([&] {
        if (administrator && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            return unavailable;
        const std::string expected = administrator
            ? "it belongs to the user " + owner + ", and this user may not write in it"
            : "this user may not write in it";
        const auto folder = administrator ? shared / "theirs" : shared / "mine";
        return unusableFolderReason(folder, false) == expected ? 1 : 0;
    });
    fs::permissions(shared / "mine", fs::perms::owner_all);
    fs::remove_all(shared);
    ASSERT_NE(result, unavailable) << "could not become the user nobody";
    EXPECT_EQ(result, 1);
}

} // namespace
} // namespace velmora
