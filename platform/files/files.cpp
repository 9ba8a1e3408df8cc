/*
 * Wraps the POSIX file calls behind functions that report failure as -1 or null with errno, except
 * requireExclusiveReader, which throws. Paths pass through resolveWindowsPath first, and an empty
 * result ends the call. Opening checks the file type on the descriptor it got, and functions that
 * move or link a name then sync the folders concerned, so their -1 can also mean that the change
 * was made but its sync failed. Delete-on-close files tie openDeleteOnCloseFile to closeDescriptor
 * through one table guarded by a mutex: a descriptor from the first has to be closed by the
 * second, or its name stays.
 */
#include "platform/files/files.h"

#include "platform/files/file_status.h"
#include "platform/files/paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <limits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>

namespace velmora {

namespace {

// Set only by refuseNoReplaceFlagForTests. A refusal by a real file system is not remembered, as
// another folder may lie on one that takes the flag. Relaxed order is enough because no other data
// depends on it.
std::atomic<bool> noReplaceFlagRefused{false};

// A signal can interrupt an open that waits, which is no failure of the file, so it is asked
// again. The mode counts only when the flags create a file.
int openRetrying(const char* path, int flags, mode_t mode) noexcept
{
    int descriptor;
    do
        descriptor = ::open(path, flags, mode);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// For failure paths: close may overwrite errno, and the caller is about to return -1 with the
// errno of the step that failed before.
void closeQuietly(int descriptor) noexcept
{
    const int saved = errno;
    ::close(descriptor);
    errno = saved;
}

int fsyncRetrying(int descriptor) noexcept
{
    int result;
    do
        result = ::fsync(descriptor);
    while (result != 0 && errno == EINTR);
    return result;
}

// Parent of a resolved path ("/" for a top-level entry).
std::filesystem::path parentOf(const std::filesystem::path& resolved)
{
    auto parent = resolved.parent_path();
    return parent.empty() ? std::filesystem::path("/") : parent;
}

// Makes changes to a folder's entries, such as a rename, last through a crash; syncing the file
// alone does not promise that for its name. O_DIRECTORY makes anything but a folder fail.
int syncResolvedFolder(const std::filesystem::path& folder) noexcept
{
    const int descriptor = openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    const int result = fsyncRetrying(descriptor);
    closeQuietly(descriptor);
    return result;
}

// Syncs the parent folders of both ends of a move (once when they are the same).
int syncParents(const std::filesystem::path& source, const std::filesystem::path& destination) noexcept
{
    // Building the parent paths allocates and may throw, which would end the program in a noexcept
    // function, so it becomes ENOMEM.
    try {
        // The destination goes first, so the new name is on disk before the removal of the old one
        // is asked for.
        const auto destinationParent = parentOf(destination);
        if (syncResolvedFolder(destinationParent) != 0)
            return -1;
        const auto sourceParent = parentOf(source);
        if (sourceParent != destinationParent && syncResolvedFolder(sourceParent) != 0)
            return -1;
        return 0;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

// Delete-on-close files: the path and identity behind each such descriptor.
struct DeleteOnClose {
    std::filesystem::path path;
    // The path alone is not enough at close time: another program may have put a different file
    // under that name, and that one must stay.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

struct DeleteOnCloseTable {
    std::mutex mutex;
    std::unordered_map<int, DeleteOnClose> entries;
    // Mirrors entries.size() and is stored under the mutex after each change. closeDescriptor
    // reads it without the mutex, so ordinary closes take no lock while no such file is open.
    std::atomic<std::size_t> count{0};
};

DeleteOnCloseTable& deleteOnCloseTable()
{
    static DeleteOnCloseTable table;
    return table;
}

void ignoreSigioOnce() noexcept
{
    // A read lease announces a writer's open with SIGIO, whose default action
    // ends the process; nothing here wants the signal, so it is ignored when
    // nobody installed a handler.
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL
            && (current.sa_flags & SA_SIGINFO) == 0) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGIO, &ignore, nullptr);
        }
    });
}

} // namespace

// Opens without blocking, examines the descriptor rather than the path, so that a name exchanged
// in between cannot mislead the check, then restores blocking mode and truncates last. Each
// failure after the open closes the descriptor and leaves errno set.
int openRegularFile(const std::filesystem::path& path, int flags, mode_t createMode) noexcept
{
    const auto resolved = resolveWindowsPath(path);
    if (resolved.empty())
        return -1;

    // readWrite wins when both write flags are given, and neither of them means read only.
    const int access = (flags & open_flags::readWrite) != 0 ? O_RDWR
        : (flags & open_flags::writeOnly) != 0              ? O_WRONLY
                                                            : O_RDONLY;
    const bool create = (flags & open_flags::create) != 0;
    // O_EXCL has no defined meaning for a regular file without O_CREAT, so the flag is ignored
    // unless a file may be created. A file made exclusively is new and empty, which is why
    // truncation is dropped for it below.
    const bool exclusive = create && (flags & open_flags::exclusive) != 0;
    const bool truncate = (flags & open_flags::truncate) != 0 && !exclusive;
    const bool noFollow = (flags & open_flags::noFollow) != 0;

    // Non-blocking so that a FIFO or device cannot stall the open; the type is
    // checked before anything is read, written or truncated.
    int systemFlags = access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (create)
        systemFlags |= O_CREAT;
    if (exclusive)
        systemFlags |= O_EXCL;
    if (noFollow)
        systemFlags |= O_NOFOLLOW;

    const int descriptor = openRetrying(resolved.c_str(), systemFlags, createMode);
    if (descriptor < 0) {
        // With noFollow this means the last name is a link. Without it, ELOOP means too many links
        // in the path and is passed on unchanged.
        if (errno == ELOOP && noFollow)
            errno = EINVAL;
        else if (errno == EISDIR)
            errno = EACCES;
        else if (errno == EWOULDBLOCK) // a lease holder keeps writers out
            errno = EACCES;
        else if (errno == ENXIO) // a FIFO without reader, a device without hardware
            errno = EINVAL;
        return -1;
    }

    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        closeQuietly(descriptor);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(descriptor);
        // A folder opened read only gets this far, as the system refuses only opening it for
        // writing. It ends with the same EACCES as that refusal does above.
        errno = S_ISDIR(info.st_mode) ? EACCES : EINVAL;
        return -1;
    }
    // Only O_NONBLOCK is taken out; the other status flags are written back as read.
    const int statusFlags = ::fcntl(descriptor, F_GETFL);
    if (statusFlags < 0 || ::fcntl(descriptor, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
        closeQuietly(descriptor);
        return -1;
    }
    // O_TRUNC is not passed to the open, so a file refused by the checks above keeps its content.
    // An empty file needs no call.
    if (truncate && info.st_size != 0 && ::ftruncate(descriptor, 0) != 0) {
        closeQuietly(descriptor);
        return -1;
    }
    return descriptor;
}

// Reads once and leaves the descriptor's position alone. The count may fall short, and EINTR goes
// to the caller; readAllAt handles both.
std::int64_t readAtOffset(int descriptor, void* buffer, std::size_t length, std::int64_t offset) noexcept
{
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    constexpr std::size_t largestRead = 2147483647;
    if (length > largestRead)
        length = largestRead;
    const ssize_t got = ::pread(descriptor, buffer, length, static_cast<off_t>(offset));
    return got < 0 ? -1 : static_cast<std::int64_t>(got);
}

// Makes one attempt: the count may be smaller than asked, and EINTR is passed on. writeAll is the
// one that repeats.
std::int64_t writeDescriptor(int descriptor, const void* buffer, std::size_t length) noexcept
{
    constexpr std::size_t largestWrite = 2147483647;
    if (length > largestWrite)
        length = largestWrite;
    const ssize_t written = ::write(descriptor, buffer, length);
    return written < 0 ? -1 : static_cast<std::int64_t>(written);
}

// On -1 some of the bytes may already be written and the position moved, without the caller
// learning how many.
int writeAll(int descriptor, const void* buffer, std::size_t length) noexcept
{
    auto* bytes = static_cast<const char*>(buffer);
    while (length > 0) {
        const std::int64_t written = writeDescriptor(descriptor, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing sets no errno and would repeat for ever, so it counts as a
        // full disk.
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return -1;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Reads from the current position and moves it. A count below `length` means the end of the file
// was reached, not an error. When a read fails, the bytes already in the buffer are not counted,
// though the position has passed them.
std::int64_t readAll(int descriptor, void* buffer, std::size_t length) noexcept
{
    constexpr std::size_t largestRead = 2147483647;
    auto* bytes = static_cast<char*>(buffer);
    std::size_t filled = 0;
    while (filled < length) {
        const ssize_t got = ::read(descriptor, bytes + filled, std::min(length - filled, largestRead));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(filled);
}

std::int64_t readAllAt(int descriptor, void* buffer, std::size_t length, std::int64_t offset) noexcept
{
    auto* bytes = static_cast<char*>(buffer);
    std::size_t filled = 0;
    while (filled < length) {
        // With offset 100, length 10 and 4 bytes filled, the next read asks for 6 bytes at 104.
        // readAtOffset caps each request, so longer lengths simply take more rounds.
        const std::int64_t got =
            readAtOffset(descriptor, bytes + filled, length - filled, offset + static_cast<std::int64_t>(filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(filled);
}

int seekDescriptor(int descriptor, std::int64_t offset) noexcept
{
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    return ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0;
}

// umask() can only report the mask by setting a new one, and for that moment files created by
// other threads would get wrong permissions. Reading it from /proc changes nothing; when the file
// or its line cannot be had, the common 022 is assumed.
mode_t currentUmask() noexcept
{
    // Linux reports the mask in /proc/self/status ("Umask:\t0022").
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr)
        return 022;
    mode_t mask = 022;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "Umask:", 6) == 0) {
            char* end = nullptr;
            // Base 8 turns "\t0022" into 022, as strtoul skips the tab. When no digit follows,
            // `end` stays at the start and the default is kept.
            const unsigned long value = std::strtoul(line + 6, &end, 8);
            if (end != line + 6)
                mask = static_cast<mode_t>(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

int grantUsualFileMode(int descriptor) noexcept
{
    // fchmod does not apply the mask by itself, so it is taken off here: 0666 with mask 022 gives
    // 0644. The previous mode is replaced, not extended.
    return ::fchmod(descriptor, 0666 & ~currentUmask());
}

std::int64_t currentProcessId() noexcept
{
    return static_cast<std::int64_t>(::getpid());
}

int flushDescriptor(int descriptor) noexcept
{
    return fsyncRetrying(descriptor);
}

int resizeDescriptor(int descriptor, std::uint64_t length) noexcept
{
    // Beyond this limit the conversion to the signed off_t would not keep the value, so the length
    // is refused first. A length above the present size extends the file with zeros.
    if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EFBIG;
        return -1;
    }
    int result;
    do
        result = ::ftruncate(descriptor, static_cast<off_t>(length));
    while (result != 0 && errno == EINTR);
    return result;
}

int syncFolder(const std::filesystem::path& folder) noexcept
{
    const auto resolved = resolveWindowsPath(folder);
    if (resolved.empty())
        return -1;
    return syncResolvedFolder(resolved);
}

int replaceFile(const std::filesystem::path& source, const std::filesystem::path& destination) noexcept
{
    const auto from = resolveWindowsPath(source);
    if (from.empty())
        return -1;
    const auto to = resolveWindowsPath(destination);
    if (to.empty())
        return -1;
    // rename exchanges the name in one step, so others see either the old destination or the new
    // file, and it fails across file systems. If the sync after it fails, the result is -1
    // although the destination has already been replaced.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return -1;
    return syncParents(from, to);
}

// Asks the kernel for a rename that fails on an existing destination. Where that flag is refused,
// the same rule is kept with calls that never replace a name: mkdir for folders, link for the
// rest.
int renameWithoutReplace(const std::filesystem::path& source, const std::filesystem::path& destination) noexcept
{
    const auto from = resolveWindowsPath(source);
    if (from.empty())
        return -1;
    const auto to = resolveWindowsPath(destination);
    if (to.empty())
        return -1;
    int renamed = -1;
    // EINVAL is what a refusing file system reports, so tests go through the same fallback.
    if (noReplaceFlagRefused.load(std::memory_order_relaxed))
        errno = EINVAL;
    else
        renamed = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (renamed != 0) {
        // Other errors are final, among them EEXIST for a destination that is already there.
        if (errno != EINVAL && errno != ENOSYS)
            return -1;
        // The file system refuses the flag (some network file systems do).
        struct stat info {};
        // lstat, not stat, so that a link to a folder counts as a link and is not handled as a
        // folder.
        if (::lstat(from.c_str(), &info) != 0)
            return -1;
        if (S_ISDIR(info.st_mode)) {
            // A folder has no second name. mkdir claims the name and never
            // replaces anything; a folder renamed onto a folder replaces it only
            // when it is empty, and onto anything else fails. So the rename can
            // take the place of nothing but an empty folder, our claim, and
            // whatever another program put there meanwhile is kept.
            if (::mkdir(to.c_str(), S_IRWXU) != 0)
                return -1;
            if (::rename(from.c_str(), to.c_str()) != 0) {
                // The cleanup may change errno, and the caller needs the reason the rename failed.
                const int saved = errno;
                ::rmdir(to.c_str()); // removes the claim only while it is empty
                errno = saved;
                return -1;
            }
        } else {
            // A second name, then the old one removed. link never replaces, so
            // an existing destination still fails.
            if (::link(from.c_str(), to.c_str()) != 0)
                return -1;
            // Until this succeeds the file has both names. If it fails, the new name is taken
            // back, so that the file stays under its old one.
            if (::unlink(from.c_str()) != 0) {
                const int saved = errno;
                ::unlink(to.c_str());
                errno = saved;
                return -1;
            }
        }
    }
    return syncParents(from, to);
}

void refuseNoReplaceFlagForTests(bool refused) noexcept
{
    noReplaceFlagRefused.store(refused, std::memory_order_relaxed);
}

// An existing `newLink` is never replaced. Only the folder of the new name is synced, as the other
// one has not changed.
int createHardLink(const std::filesystem::path& existing, const std::filesystem::path& newLink) noexcept
{
    const auto from = resolveWindowsPath(existing);
    if (from.empty())
        return -1;
    const auto to = resolveWindowsPath(newLink);
    if (to.empty())
        return -1;
    if (::link(from.c_str(), to.c_str()) != 0)
        return -1;
    try {
        return syncResolvedFolder(parentOf(to));
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

int deleteFile(const std::filesystem::path& path) noexcept
{
    const auto resolved = resolveWindowsPath(path);
    if (resolved.empty())
        return -1;
    // Removes the name, not what a link points to; the content lives on while a descriptor or
    // another hard link holds it. The folder is not synced, so a crash may bring the name back.
    return ::unlink(resolved.c_str());
}

int removeEmptyDirectory(const std::filesystem::path& path) noexcept
{
    const auto resolved = resolveWindowsPath(path);
    if (resolved.empty())
        return -1;
    return ::rmdir(resolved.c_str());
}

// Opens or creates an empty file, locks it, then checks that the name still leads to it before
// recording it for removal. The order matters: what was checked before the lock may have changed
// by the time it is held.
int openDeleteOnCloseFile(const std::filesystem::path& path) noexcept
{
    const auto resolved = resolveWindowsPath(path);
    if (resolved.empty())
        return -1;
    // Without O_EXCL an empty file left from an earlier run is taken over. Mode 0600 keeps a new
    // one to its owner.
    const int descriptor =
        openRetrying(resolved.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (descriptor < 0) {
        if (errno == ELOOP || errno == EISDIR)
            errno = EINVAL;
        return -1;
    }
    // The error is passed in by value before the close, which therefore cannot overwrite it.
    auto refuse = [descriptor](int error) {
        ::close(descriptor);
        errno = error;
        return -1;
    };
    struct stat info {};
    if (::fstat(descriptor, &info) != 0)
        return refuse(errno);
    // A file with content belongs to somebody, and would be deleted at close.
    if (!S_ISREG(info.st_mode) || info.st_size != 0)
        return refuse(EINVAL);
    const int statusFlags = ::fcntl(descriptor, F_GETFL);
    if (statusFlags < 0 || ::fcntl(descriptor, F_SETFL, statusFlags & ~O_NONBLOCK) != 0)
        return refuse(errno);
    // No sharing: a second opener, in this process or another, finds the lock taken.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0)
        return refuse(errno == EWOULDBLOCK ? EACCES : errno);
    // The previous holder may have removed the name between our open and lock.
    struct stat current {};
    // If the previous holder unlinked the file after our open, our lock is on a file without a
    // name: lstat then finds nothing, or a new file with another inode, and either ends in EACCES.
    if (::lstat(resolved.c_str(), &current) != 0 || current.st_dev != info.st_dev || current.st_ino != info.st_ino)
        return refuse(EACCES);
    // The size is read again because someone may have written between the first check and the
    // lock.
    if (::fstat(descriptor, &current) != 0 || current.st_size != 0)
        return refuse(EINVAL);
    try {
        auto& table = deleteOnCloseTable();
        std::lock_guard lock(table.mutex);
        // Keyed by descriptor number, so an entry must go before that number is free for reuse;
        // closeDescriptor sees to that.
        table.entries[descriptor] =
            DeleteOnClose{resolved, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
        table.count.store(table.entries.size());
    } catch (...) {
        ::unlink(resolved.c_str());
        return refuse(ENOMEM);
    }
    return descriptor;
}

std::FILE* openStdioFile(const std::filesystem::path& path, const char* mode) noexcept
{
    if (mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const auto resolved = resolveWindowsPath(path);
    if (resolved.empty())
        return nullptr;
    try {
        // "rb" becomes "rbe", which keeps the file from being inherited by programs started later.
        // Unlike openRegularFile, nothing checks the file's type here.
        const std::string closeOnExec = std::string(mode) + "e";
        return std::fopen(resolved.c_str(), closeOnExec.c_str());
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
}

// Also removes the name of a delete-on-close file. Negative descriptors are ignored, so the result
// of a failed open may be passed. Close errors are not reported; closeReportingErrors does that,
// but it does not consult the table.
void closeDescriptor(int descriptor) noexcept
{
    if (descriptor < 0)
        return;
    auto& table = deleteOnCloseTable();
    if (table.count.load() != 0) {
        std::lock_guard lock(table.mutex);
        const auto found = table.entries.find(descriptor);
        if (found != table.entries.end()) {
            // Removed only while the name still belongs to our file, and while
            // the lock is still held, so no other opener can take it in between.
            struct stat current {};
            if (::lstat(found->second.path.c_str(), &current) == 0
                && static_cast<std::uint64_t>(current.st_dev) == found->second.device
                && static_cast<std::uint64_t>(current.st_ino) == found->second.inode)
                ::unlink(found->second.path.c_str());
            // Erased before the close: once closed, the number may be given to a file opened by
            // another thread, whose own close would then find this entry.
            table.entries.erase(found);
            table.count.store(table.entries.size());
        }
    }
    ::close(descriptor);
}

int closeReportingErrors(int descriptor) noexcept
{
    if (descriptor < 0)
        return 0;
    // Linux has released the descriptor even when close reports EINTR, so this counts as closed.
    // Trying again could close a file another thread has just opened under the same number.
    if (::close(descriptor) == 0 || errno == EINTR)
        return 0;
    return -1;
}

// Opens the same file a second time, read only, and returns that descriptor holding either a lease
// or a read lock. The protection lasts as long as the returned reader stays open, so the caller
// keeps it for the whole read. A writable `descriptor` itself counts as a writer and makes the
// lease fail.
UniqueDescriptor requireExclusiveReader(int descriptor)
{
    constexpr const char* message = "Cannot preserve live audio while another application is writing it";
    // Opening through /proc reaches the file behind the descriptor even after it was renamed, and
    // gives a separate open with its own position; dup would share both position and access mode.
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    UniqueDescriptor reader(openRetrying(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0));
    if (!reader.valid())
        throw std::system_error(errno, std::system_category(), message);
    struct stat original {
    }, reopened{};
    if (::fstat(descriptor, &original) != 0 || ::fstat(reader.get(), &reopened) != 0)
        throw std::system_error(errno, std::system_category(), message);
    if (original.st_dev != reopened.st_dev || original.st_ino != reopened.st_ino || !S_ISREG(reopened.st_mode))
        throw std::system_error(EINVAL, std::system_category(), message);

    // Must come before the lease, since the signal can arrive as soon as the lease is held.
    ignoreSigioOnce();
    // A read lease is refused while anyone has the file open for writing, and
    // while it is held a writer's non-blocking open fails and a blocking one waits.
    if (::fcntl(reader.get(), F_SETLEASE, F_RDLCK) == 0)
        return reader;
    // These mean that a writer is there now, so falling back to a lock would hide it.
    if (errno == EAGAIN || errno == EBUSY)
        throw std::system_error(errno, std::system_category(), message);
    // Leases not allowed (not the owner, or the file system has none): a read
    // lock that writers who lock the file respect.
    struct flock lock {};
    // Start and length stay zero, which covers the whole file however far it grows. The lock
    // belongs to this open of the file, not to the process, so closing another descriptor of the
    // same file does not drop it.
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(reader.get(), F_OFD_SETLK, &lock) != 0)
        throw std::system_error(errno, std::system_category(), message);
    return reader;
}

} // namespace velmora
