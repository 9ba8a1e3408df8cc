#pragma once

#include <cstdint>
#include <filesystem>

namespace velmora {

// Identity, size, type and times of one file. Identity is (device, inode).
// All fields are written on success.
struct FileStatus {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    // Type bits only (mask with fileTypeMask): fileTypeLink, fileTypeDirectory,
    // fileTypeRegular, or the other POSIX type bits for pipes, devices and sockets.
    std::int32_t mode = 0;
    // Seconds and nanoseconds since the Unix epoch; only ever compared for equality.
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
};

inline constexpr std::int32_t fileTypeMask = 0xF000;
inline constexpr std::int32_t fileTypeLink = 0xA000;
inline constexpr std::int32_t fileTypeDirectory = 0x4000;
inline constexpr std::int32_t fileTypeRegular = 0x8000;

inline bool isRegularFile(const FileStatus& status) noexcept
{
    return (status.mode & fileTypeMask) == fileTypeRegular;
}
inline bool isDirectory(const FileStatus& status) noexcept
{
    return (status.mode & fileTypeMask) == fileTypeDirectory;
}
inline bool isLink(const FileStatus& status) noexcept
{
    return (status.mode & fileTypeMask) == fileTypeLink;
}

// Same device and inode.
inline bool sameFileIdentity(const FileStatus& a, const FileStatus& b) noexcept
{
    return a.device == b.device && a.inode == b.inode;
}

// Both regular, same identity, size and both time stamps: the same unchanged file.
inline bool sameUnchangedFile(const FileStatus& a, const FileStatus& b) noexcept
{
    return isRegularFile(a) && isRegularFile(b) && sameFileIdentity(a, b) && a.size == b.size
        && a.modifiedSeconds == b.modifiedSeconds && a.modifiedNanoseconds == b.modifiedNanoseconds
        && a.changedSeconds == b.changedSeconds && a.changedNanoseconds == b.changedNanoseconds;
}

// Status of an open descriptor (fstat). 0, or -1 with errno.
int statDescriptor(int descriptor, FileStatus& status) noexcept;

// Status of the path itself, not of a link target (lstat). 0, or -1 with errno.
int statPathNoFollow(const std::filesystem::path& path, FileStatus& status) noexcept;

} // namespace velmora
