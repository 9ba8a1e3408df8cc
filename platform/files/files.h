#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sys/types.h>

// The file primitives the storage code relies on, reported the C way: -1,
// null or false with errno set. Every path is resolved first (paths.h); a
// resolution failure returns its errno without touching the file system.
// Every descriptor created here is close-on-exec.

namespace velmora {

// Flag bits of openRegularFile; callers combine them and may pass other bits,
// which are ignored.
namespace open_flags {
inline constexpr int readOnly = 0x0;
inline constexpr int writeOnly = 0x1;
inline constexpr int readWrite = 0x2; // wins over writeOnly
inline constexpr int create = 0x100;
inline constexpr int truncate = 0x200;
inline constexpr int exclusive = 0x400; // only together with create: EEXIST when present
inline constexpr int noFollow = 0x40000000; // a final symbolic link is refused (EINVAL)
} // namespace open_flags

// Opens a regular file. Pipes, FIFOs, devices and sockets are never opened as
// regular files: the open is non-blocking, the type is checked, then the flag
// is cleared. Refusals: a directory gives EACCES; a link (with noFollow) or
// any other non-regular file gives EINVAL. A file created here gets createMode
// (masked by the umask). Truncation happens only after the type check.
int openRegularFile(const std::filesystem::path& path, int flags, mode_t createMode = 0666) noexcept;

// Positional read that does not move the descriptor's position: bytes read,
// 0 at end of file, -1 with errno. A negative offset gives EINVAL; requests
// longer than 2,147,483,647 bytes are cut to that length (callers loop).
std::int64_t readAtOffset(int descriptor, void* buffer, std::size_t length, std::int64_t offset) noexcept;

// One write at the descriptor's position: bytes written, or -1 with errno.
// Requests longer than 2,147,483,647 bytes are cut to that length (callers loop).
std::int64_t writeDescriptor(int descriptor, const void* buffer, std::size_t length) noexcept;

// Writes every byte at the descriptor's position, repeating partial and
// interrupted writes. 0, or -1 with errno; a write that makes no progress
// gives ENOSPC.
[[nodiscard]] int writeAll(int descriptor, const void* buffer, std::size_t length) noexcept;

// Reads up to length bytes from the descriptor's position, repeating partial
// and interrupted reads: the bytes read (fewer only at end of file), or -1
// with errno.
std::int64_t readAll(int descriptor, void* buffer, std::size_t length) noexcept;

// The same from a position, without moving the descriptor's: the bytes read
// (fewer only at end of file), or -1 with errno.
std::int64_t readAllAt(int descriptor, void* buffer, std::size_t length, std::int64_t offset) noexcept;

// Moves the descriptor's position to offset bytes from the start. 0, or -1 with errno.
int seekDescriptor(int descriptor, std::int64_t offset) noexcept;

// The process's file-creation mask, read without changing it: umask(2) would
// briefly widen it for every other thread. 022 when Linux does not report it.
mode_t currentUmask() noexcept;

// Gives a file the user keeps the usual mode, 0666 under the umask, where the
// file layer created it private. 0, or -1 with errno.
int grantUsualFileMode(int descriptor) noexcept;

// This process's identity, for names that must differ between processes.
std::int64_t currentProcessId() noexcept;

// Flushes the file's data to disk (fsync). 0, or -1 with errno.
int flushDescriptor(int descriptor) noexcept;

// Cuts or extends an open file to length bytes (ftruncate). 0, or -1 with errno.
int resizeDescriptor(int descriptor, std::uint64_t length) noexcept;

// Flushes a folder's entries to disk (fsync of the folder). 0, or -1 with errno.
int syncFolder(const std::filesystem::path& folder) noexcept;

// Rename that replaces an existing destination, then syncs the parent folder(s):
// returns only after the move is on disk. 0, or -1 with errno.
int replaceFile(const std::filesystem::path& source, const std::filesystem::path& destination) noexcept;

// Rename that fails with EEXIST when the destination exists (files and folders),
// then syncs the parent folder(s). Where the file system refuses the no-replace
// flag, files fall back to link + unlink, folders to an exclusive mkdir of the
// name that the rename then takes the place of.
int renameWithoutReplace(const std::filesystem::path& source, const std::filesystem::path& destination) noexcept;

// Tests stand in for a file system that refuses the no-replace flag: while set,
// renameWithoutReplace behaves as it does there.
void refuseNoReplaceFlagForTests(bool refused) noexcept;

// Second name for an existing file (never follows a link); syncs the new parent.
int createHardLink(const std::filesystem::path& existing, const std::filesystem::path& newLink) noexcept;

// Removes a file (unlink) / an empty folder (rmdir). 0, or -1 with errno.
int deleteFile(const std::filesystem::path& path) noexcept;
int removeEmptyDirectory(const std::filesystem::path& path) noexcept;

// Opens or creates (0600, never through a link) an empty regular file and locks
// it exclusively; -1 with EACCES when another opener holds it, EINVAL when the
// file is not an empty regular file. The file is removed when the descriptor is
// closed through closeDescriptor, and only while the path still names it.
int openDeleteOnCloseFile(const std::filesystem::path& path) noexcept;

// C stream on a resolved path; null with errno (EINVAL for a null mode). The
// stream is close-on-exec.
std::FILE* openStdioFile(const std::filesystem::path& path, const char* mode) noexcept;

// Closes the descriptor unless it is negative (and completes a delete-on-close file).
void closeDescriptor(int descriptor) noexcept;

// Closes the descriptor and reports whether the close succeeded: 0, or -1 with
// errno. The descriptor is gone either way (an interrupted close counts as done).
int closeReportingErrors(int descriptor) noexcept;

// Move-only owner of one descriptor; closes it with closeDescriptor.
class UniqueDescriptor {
public:
    UniqueDescriptor() noexcept = default;
    explicit UniqueDescriptor(int descriptor) noexcept : fd(descriptor) {}
    UniqueDescriptor(UniqueDescriptor&& other) noexcept : fd(other.release()) {}
    UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueDescriptor(const UniqueDescriptor&) = delete;
    UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;
    ~UniqueDescriptor() { reset(); }

    int get() const noexcept { return fd; }
    bool valid() const noexcept { return fd >= 0; }
    int release() noexcept
    {
        const int result = fd;
        fd = -1;
        return result;
    }
    void reset(int descriptor = -1) noexcept
    {
        closeDescriptor(fd);
        fd = descriptor;
    }
    // Closes now and reports the close (closeReportingErrors): 0, or -1 with
    // errno. Not for delete-on-close files.
    int close() noexcept { return closeReportingErrors(release()); }

private:
    int fd = -1;
};

// A second, read-only descriptor of the same file that keeps writers out as far
// as Linux allows: a read lease (refused while anyone has the file open for
// writing), or where leases are not allowed an open-file-description read lock.
// Failure throws std::system_error (system category) "Cannot preserve live
// audio while another application is writing it".
UniqueDescriptor requireExclusiveReader(int descriptor);

} // namespace velmora
