/*
 * Turns the system's stat record into a FileStatus, from an open descriptor or from a path,
 * through one shared conversion. Both entry points fill the caller's record only after the system
 * call succeeded, so a failure leaves its old values in place.
 */
#include "platform/files/file_status.h"

#include "platform/files/paths.h"

#include <cerrno>
#include <sys/stat.h>

namespace velmora {

namespace {

void fillStatus(const struct stat& info, FileStatus& status) noexcept
{
    status.device = static_cast<std::uint64_t>(info.st_dev);
    status.inode = static_cast<std::uint64_t>(info.st_ino);
    status.size = static_cast<std::int64_t>(info.st_size);
    // Permission bits are dropped here, so a regular file with mode 0100644 is stored as 0100000,
    // which equals fileTypeRegular.
    status.mode = static_cast<std::int32_t>(info.st_mode & S_IFMT);
    status.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    status.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    status.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
    status.changedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
}

} // namespace

int statDescriptor(int descriptor, FileStatus& status) noexcept
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0)
        return -1;
    fillStatus(info, status);
    return 0;
}

int statPathNoFollow(const std::filesystem::path& path, FileStatus& status) noexcept
{
    const auto resolved = resolveWindowsPath(path);
    if (resolved.empty())
        return -1;
    struct stat info {};
    // A symbolic link is described itself, so a dangling one still succeeds.
    if (::lstat(resolved.c_str(), &info) != 0)
        return -1;
    fillStatus(info, status);
    return 0;
}

} // namespace velmora
