#pragma once

// A folder made unwritable for this process and the programs it starts, by a way that
// stops this user: its write bits taken away (a user who is not the administrator), else
// its immutable attribute (the administrator, where the file system has one), else a
// read-only bind mount in a mount namespace of this process's own. Undone at the end,
// so the test's scratch folder can go.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/inode_marks.h"

namespace velmora::tests {

class UnwritableFolder {
public:
    explicit UnwritableFolder(std::filesystem::path folder_) : folder(std::move(folder_))
    {
        if (::geteuid() != 0) {
            std::error_code error;
            std::filesystem::permissions(folder,
                                         std::filesystem::perms::owner_write | std::filesystem::perms::group_write
                                             | std::filesystem::perms::others_write,
                                         std::filesystem::perm_options::remove, error);
            if (!error)
                way = "its write permission taken away";
            return;
        }
        if (setImmutable(true)) {
            way = "immutable";
            return;
        }
        if (::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0) {
            mounted = true;
            if (::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0)
                way = "on a read-only file system";
        }
    }
    ~UnwritableFolder()
    {
        if (way == "immutable")
            setImmutable(false);
        if (mounted)
            ::umount2(folder.c_str(), MNT_DETACH);
        std::error_code ignored;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    // Empty when no way worked.
    const std::string& how() const noexcept { return way; }

private:
    bool setImmutable(bool on) { return setInodeMark(folder, FS_IMMUTABLE_FL, on); }

    std::filesystem::path folder;
    std::string way;
    bool mounted = false;
};

} // namespace velmora::tests
