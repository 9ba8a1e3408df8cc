#include "platform/files/orphaned_temporaries.h"

#include <cerrno>
#include <ctime>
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

enum class Kind { file, folder, fileOrFolder };

bool isKind(const struct stat& status, Kind kind) noexcept
{
    switch (kind) {
    case Kind::file:
        return S_ISREG(status.st_mode);
    case Kind::folder:
        return S_ISDIR(status.st_mode);
    case Kind::fileOrFolder:
        return S_ISREG(status.st_mode) || S_ISDIR(status.st_mode);
    }
    return false;
}

// Opens the entry without following links, takes the lock without waiting,
// and removes it only while its name still names the locked file or folder.
bool removeIfUnlocked(int folderFd, const char* name, Kind kind, const std::filesystem::path& folder) noexcept
{
    const int flags =
        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (kind == Kind::folder ? O_DIRECTORY : 0);
    const int fd = ::openat(folderFd, name, flags);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat opened {};
    struct stat named {};
    const bool rightKind = ::fstat(fd, &opened) == 0 && isKind(opened, kind);
    if (rightKind && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0
        && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
        if (S_ISREG(opened.st_mode)) {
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
    const std::size_t at = name.rfind(text);
    return at == std::string_view::npos || at + text.size() >= name.size() ? std::string_view::npos : at + text.size();
}

// Removes the folder's entries whose names `orphaned` accepts, each only as
// removeIfUnlocked allows; the folder is synced after a removal.
template <typename Orphaned>
std::size_t removeEntries(const std::filesystem::path& folder, Kind kind, const Orphaned& orphaned) noexcept
{
    const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
    const int folderFd = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return 0;
    DIR* listing = ::fdopendir(folderFd);
    if (listing == nullptr) {
        ::close(folderFd);
        return 0;
    }
    std::vector<std::string> orphans;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (!orphaned(name))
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

std::size_t removeOrphans(const std::filesystem::path& folder, std::string_view prefix, Kind kind,
                          bool anywhere = false) noexcept
{
    if (prefix.empty())
        return 0;
    const pid_t self = ::getpid();
    return removeEntries(folder, kind, [&](std::string_view name) {
        const std::size_t start = writerStart(name, prefix, anywhere);
        if (start == std::string_view::npos)
            return false;
        const pid_t writer = writerOf(name.substr(start));
        return writer != 0 && writer != self && processIsGone(writer);
    });
}

// A shared lock on the folder, waited for only briefly: an exclusive one is held by
// another writer's sweep for as long as a few removals take.
bool holdShared(int folderFd) noexcept
{
    for (int attempt = 0; attempt < 400; ++attempt) {
        if (::flock(folderFd, LOCK_SH | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        const struct timespec pause {
            0, 5'000'000
        };
        ::nanosleep(&pause, nullptr);
    }
    return false;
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

int holdStagingFolder(const std::filesystem::path& folder, StagingNameTest isStaging, std::size_t* removed) noexcept
{
    if (removed != nullptr)
        *removed = 0;
    const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
    const int fd = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Held exclusively, no writer of any process (this one included) has a staging here.
    if (isStaging != nullptr && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const std::size_t count = removeEntries(where, Kind::fileOrFolder, isStaging);
        if (removed != nullptr)
            *removed = count;
    }
    // Turned into this writer's shared hold (or taken anew when another writer holds it).
    if (!holdShared(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace velmora
