/*
 * Removes temporary files and folders whose writing process has ended, and gives writers the name
 * stem and the lock that this relies on. A writer starts its name with temporaryStem and takes the
 * lock through holdTemporary or holdTemporaryFolder. The public removal functions all go through
 * removeOrphans, which first gathers the names that carry a dead process's id and then hands each
 * to removeIfUnlocked. The id and the lock are separate proofs, and an entry goes only when both
 * hold.
 */
#include "platform/orphaned_temporaries.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// The process id in "<pid>-…", or 0 when the rest of a name is not of that form.
pid_t writerOf(std::string_view rest) noexcept
{
    long long pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    // "4321-ab" gives 4321; "4321", "-5-a" and "0432-a" give 0, the last because std::to_string
    // never writes a leading zero. The upper bound keeps the cast to pid_t in range.
    if (error != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != '-' || pid <= 0
        || pid > 0x3FFFFFFF || rest.front() == '0')
        return 0;
    return static_cast<pid_t>(pid);
}

bool processIsGone(pid_t pid) noexcept
{
    // EPERM: it exists under another user; only ESRCH proves it gone.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

enum class Kind { file, folder };

// Opens the entry without following links, takes the lock without waiting,
// and removes it only while its name still names the locked file or folder.
bool removeIfUnlocked(int folderFd, const char* name, Kind kind, const std::filesystem::path& folder) noexcept
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that happens to bear a matching name.
    const int flags =
        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (kind == Kind::folder ? O_DIRECTORY : 0);
    const int fd = ::openat(folderFd, name, flags);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat opened {};
    struct stat named {};
    const bool rightKind =
        ::fstat(fd, &opened) == 0 && (kind == Kind::file ? S_ISREG(opened.st_mode) : S_ISDIR(opened.st_mode));
    // The name is looked up again after the lock is taken, since it may have passed to another
    // file between openat and flock; device and inode must both agree. The lock lasts until the
    // close below, so it covers the removal.
    if (rightKind && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0
        && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
        if (kind == Kind::file) {
            removed = ::unlinkat(folderFd, name, 0) == 0;
        } else {
            // remove_all removes links inside as links, never what they name.
            std::error_code error;
            std::filesystem::remove_all(folder / name, error);
            removed = !error;
        }
    }
    ::close(fd);
    return removed;
}

// Where a name's "<process id>-…" starts: after the prefix it begins with, or
// (anywhere) after the last occurrence of the marker; npos when it does not match.
std::size_t writerStart(std::string_view name, std::string_view text, bool anywhere) noexcept
{
    if (!anywhere)
        return name.size() > text.size() && name.compare(0, text.size(), text) == 0 ? text.size()
                                                                                    : std::string_view::npos;
    // With the marker ".tmp-", "a.tmp-b.tmp-12-x" matches last at 7 and gives 12, where "12-x"
    // starts.
    const std::size_t at = name.rfind(text);
    return at == std::string_view::npos || at + text.size() >= name.size() ? std::string_view::npos : at + text.size();
}

std::size_t removeOrphans(const std::filesystem::path& folder, std::string_view prefix, Kind kind,
                          bool anywhere = false) noexcept
{
    if (prefix.empty())
        return 0;
    // open fails on an empty path, so an empty folder stands for the current one.
    const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
    const int folderFd = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return 0;
    // On success the listing owns folderFd and closedir closes it; on failure it is still ours to
    // close.
    DIR* listing = ::fdopendir(folderFd);
    if (listing == nullptr) {
        ::close(folderFd);
        return 0;
    }
    const pid_t self = ::getpid();
    // Names are gathered first and removed afterwards, so the folder does not change while readdir
    // walks it.
    std::vector<std::string> orphans;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        const std::size_t start = writerStart(name, prefix, anywhere);
        if (start == std::string_view::npos)
            continue;
        const pid_t writer = writerOf(name.substr(start));
        // An id that the system has since given to a new process counts as living, so that entry
        // stays.
        if (writer == 0 || writer == self || !processIsGone(writer))
            continue;
        try {
            orphans.emplace_back(name);
        } catch (...) {
            break;
        }
    }
    std::size_t removed = 0;
    for (const std::string& name : orphans)
        if (removeIfUnlocked(::dirfd(listing), name.c_str(), kind, where))
            ++removed;
    if (removed > 0)
        ::fsync(::dirfd(listing));
    ::closedir(listing);
    return removed;
}

} // namespace

std::string temporaryStem(std::string_view prefix)
{
    std::string stem(prefix);
    stem += std::to_string(static_cast<long long>(::getpid()));
    stem += '-';
    return stem;
}

int holdTemporary(int descriptor) noexcept
{
    int result;
    do
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result;
}

int holdTemporaryFolder(const std::filesystem::path& folder) noexcept
{
    // The lock lives as long as this open descriptor, so on success it goes to the caller instead
    // of being closed here.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (holdTemporary(fd) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::size_t removeOrphanedTemporaries(const std::filesystem::path& folder, std::string_view prefix) noexcept
{
    return removeOrphans(folder, prefix, Kind::file);
}

std::size_t removeOrphanedTemporaryFolders(const std::filesystem::path& folder, std::string_view prefix) noexcept
{
    return removeOrphans(folder, prefix, Kind::folder);
}

std::size_t removeOrphanedTemporariesMarked(const std::filesystem::path& folder, std::string_view marker) noexcept
{
    return removeOrphans(folder, marker, Kind::file, true);
}

} // namespace velmora
