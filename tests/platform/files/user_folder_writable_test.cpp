// Whether Velmora's settings folder takes a file decides, once per session, whether
// recovery, history and the user's settings are kept. It must say no wherever writing
// fails, for the administrator too, and yes only where a file really can be made.

#include "platform/files/user_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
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
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/inode_marks.h"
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

bool setMark(const fs::path& path, int flag, bool on)
{
    return tests::setInodeMark(path, flag, on);
}

// Each place Velmora writes in its settings folder is a file it replaces whole, a folder
// it writes in, or a package folder it moves: what stands there, and the marks no one
// passes, are said in words, and nothing is made or changed by asking.
TEST(UserFolderWritable, EachSettingsPlaceSaysWhyItCannotBeUsed)
{
    tests::PrivateUserFolders user;
    const auto base = user.home / "places";
    fs::create_directories(base / "folder");
    std::ofstream(base / "file") << "{}";
    std::ofstream(base / "read-only") << "{}";
    fs::permissions(base / "read-only", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_EQ(::mkfifo((base / "pipe").c_str(), 0600), 0);
    fs::create_symlink("file", base / "link to a file");
    fs::create_symlink("nowhere", base / "link to nothing");
    fs::create_directory_symlink("folder", base / "link to a folder");
    std::ofstream(base / "immutable") << "{}";
    std::ofstream(base / "append-only") << "{}";
    fs::create_directories(base / "immutable folder");
    fs::create_directories(base / "immutable package");
    const bool marked = setMark(base / "immutable", FS_IMMUTABLE_FL, true)
        && setMark(base / "append-only", FS_APPEND_FL, true)
        && setMark(base / "immutable folder", FS_IMMUTABLE_FL, true)
        && setMark(base / "immutable package", FS_IMMUTABLE_FL, true);
    using Kind = SettingsEntry;
    struct Case {
        const char* name;
        fs::path path;
        Kind kind;
        std::string reason;
        bool needsMarks = false;
    };
    const char* immutable = "it is marked immutable, so no one may change it";
    const std::vector<Case> cases = {
        {"a missing file is made when needed", base / "RecentProjects.json", Kind::file, ""},
        {"a missing folder is made when needed", base / "Project History", Kind::folder, ""},
        {"a missing package is made when needed", base / "Recovery.vlmp", Kind::package, ""},
        {"a file", base / "file", Kind::file, ""},
        {"a folder where a file belongs", base / "folder", Kind::file, "it is a folder, not a file"},
        {"neither file nor folder", base / "pipe", Kind::file, "it is not a file"},
        {"a path under a file", base / "file/Session.json", Kind::file,
         "a file stands where a folder above it belongs"},
        {"a read-only file", base / "read-only", Kind::file, "it is read-only"},
        {"a link to a file kept elsewhere", base / "link to a file", Kind::file, ""},
        {"a link to nothing is replaced", base / "link to nothing", Kind::file, ""},
        {"a folder", base / "folder", Kind::folder, ""},
        {"a file where a folder belongs", base / "file", Kind::folder, "it is a file, not a folder"},
        {"a link where a folder belongs", base / "link to a folder", Kind::folder,
         "it is a symbolic link, not a folder"},
        {"a package", base / "folder", Kind::package, ""},
        {"a file where a package belongs", base / "file", Kind::package, "it is a file, not a folder"},
        {"a link where a package belongs", base / "link to a folder", Kind::package,
         "it is a symbolic link, not a folder"},
        {"an immutable file", base / "immutable", Kind::file, immutable, true},
        {"an append-only file", base / "append-only", Kind::file, "it is marked append-only, so no one may replace it",
         true},
        {"an immutable folder", base / "immutable folder", Kind::folder, immutable, true},
        {"an immutable package", base / "immutable package", Kind::package, immutable, true},
    };
    if (!marked)
        std::cout << "This user or file system cannot mark files immutable: those cases did not run.\n";
    for (const Case& c : cases) {
        if (c.needsMarks && !marked)
            continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unusableSettingsEntryReason(c.path, c.kind), c.reason);
    }
    for (const char* name : {"immutable", "append-only", "immutable folder", "immutable package"})
        setMark(base / name, name == std::string("append-only") ? FS_APPEND_FL : FS_IMMUTABLE_FL, false);
    EXPECT_FALSE(fs::exists(base / "RecentProjects.json"));
    EXPECT_FALSE(fs::exists(base / "Project History"));
    EXPECT_FALSE(fs::exists(base / "Recovery.vlmp"));
    EXPECT_TRUE(fs::is_empty(base / "folder")) << "the check left its file behind";
    EXPECT_TRUE(fs::is_symlink(base / "link to nothing"));
}

// What a start as the administrator with this user's home leaves: the recording folder's
// contents and some settings files are root's. A file Velmora replaces through a rename
// in the user's own folder still serves when it can be read; one it cannot read, and a
// folder or package it must write in, are named as that user's. As root, the check runs
// as "nobody" in a child process, over places root made in a folder of nobody's.
TEST(UserFolderWritable, AnotherUsersSettingsPlaceSaysWhose)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the administrator can leave files of another user";
    std::string made = "/tmp/velmora-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    const fs::path base = made;
    const auto everyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
        | fs::perms::others_exec;
    fs::permissions(base, everyone);
    const auto settings = base / "Velmora";
    fs::create_directories(settings / "Recording/Project History");
    fs::create_directories(settings / "Recording/Recovery.vlmp");
    std::ofstream(settings / "Session.json") << "{}";
    std::ofstream(settings / "RecentProjects.json") << "{}";
    fs::permissions(settings / "RecentProjects.json", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(base / "shared");
    fs::permissions(base / "shared", fs::perms::all | fs::perms::sticky_bit);
    std::ofstream(base / "shared/WorkspaceLayout.json") << "{}";
    // The user's folders are the user's; what is in them, root's.
    ASSERT_EQ(::chown(settings.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((settings / "Recording").c_str(), 65534, 65534), 0);
    struct Case {
        const char* name;
        fs::path path;
        SettingsEntry kind;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a readable file of root's in the user's folder", settings / "Session.json", SettingsEntry::file, ""},
        {"a file of root's the user may not read", settings / "RecentProjects.json", SettingsEntry::file,
         "it belongs to the user root, and this user may not read it"},
        {"a file of root's in a shared folder with the sticky bit", base / "shared/WorkspaceLayout.json",
         SettingsEntry::file, "it belongs to the user root, and this user may not replace it"},
        {"a folder of root's", settings / "Recording/Project History", SettingsEntry::folder,
         "it belongs to the user root, and this user may not write in it"},
        {"a package of root's", settings / "Recording/Recovery.vlmp", SettingsEntry::package,
         "it belongs to the user root, and this user may not write in it"},
        {"the user's own folder", settings / "Recording", SettingsEntry::folder, ""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const int result = inChild([&] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                return unavailable;
            const auto reason = unusableSettingsEntryReason(c.path, c.kind);
            if (reason != c.reason)
                std::cerr << "said: \"" << reason << "\"\n";
            return reason == c.reason ? 1 : 0;
        });
        ASSERT_NE(result, unavailable) << "could not become the user nobody";
        EXPECT_EQ(result, 1);
    }
    EXPECT_TRUE(fs::is_empty(settings / "Recording/Project History")) << "the check left its file behind";
    fs::remove_all(base);
}

} // namespace
} // namespace velmora
