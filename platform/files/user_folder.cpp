#include "platform/files/user_folder.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>
#include <string>
#include <system_error>

namespace velmora {

std::filesystem::path userVelmoraFolder()
{
    // The framework's application data folder on Linux reads only ~/.config/user-dirs.dirs,
    // never the variable itself: a private XDG_CONFIG_HOME would not count.
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME");
        configHome != nullptr && std::filesystem::path(configHome).is_absolute())
        return std::filesystem::path(configHome) / "Velmora";
    const auto data = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    return std::filesystem::path(data.getFullPathName().toStdString()) / "Velmora";
}

juce::File userVelmoraFile(const char* name)
{
    return juce::File(juce::String::fromUTF8(userVelmoraFolder().c_str())).getChildFile(name);
}

std::string userName(uid_t owner)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(static_cast<unsigned long>(owner));
}

namespace {

// Why writing in or making a folder failed with `error`, of a folder owned by `owner`.
std::string writeFailure(int error, uid_t owner, bool making)
{
    switch (error) {
    case EROFS:
        return "it lies on a read-only file system";
    case ENOSPC:
    case EDQUOT:
        return "its disk is full";
    case EACCES:
    case EPERM:
        if (making)
            return "this user may not make it";
        if (owner != ::geteuid())
            return "it belongs to the user " + userName(owner) + ", and this user may not write in it";
        return "this user may not write in it";
    default:
        return making ? "it cannot be made" : "no file can be made in it";
    }
}

// The marks of `path` that stop everyone, the administrator too; empty without one (or
// when they cannot be read: the permission bits then speak).
std::string lockedMark(const std::filesystem::path& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    int flags = 0;
    const bool known = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(descriptor);
    if (known && (flags & FS_IMMUTABLE_FL) != 0)
        return "it is marked immutable, so no one may change it";
    if (known && (flags & FS_APPEND_FL) != 0)
        return "it is marked append-only, so no one may replace it";
    return {};
}

// Why this user may not read and replace the settings file `path` of `status`; empty
// when it may. A file is replaced through a rename in its folder (checked on its own),
// so another user's file counts only where it cannot be read or renamed over.
std::string fileFailure(const std::filesystem::path& path, const struct stat& status)
{
    const bool theirs = status.st_uid != ::geteuid();
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
        return theirs ? "it belongs to the user " + userName(status.st_uid) + ", and this user may not read it"
                      : "this user may not read it";
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EROFS)
        return "it lies on a read-only file system";
    // The mode, not access(2): the owner's intent holds, also for the administrator.
    if ((status.st_mode & S_IWUSR) == 0)
        return "it is read-only";
    // In a folder with the sticky bit only the owner of the file or the folder renames it.
    struct stat folder {};
    if (theirs && ::geteuid() != 0 && ::stat(path.parent_path().c_str(), &folder) == 0
        && (folder.st_mode & S_ISVTX) != 0 && folder.st_uid != ::geteuid())
        return "it belongs to the user " + userName(status.st_uid) + ", and this user may not replace it";
    return {};
}

// Why this user may not move and empty the package folder `path` of `status` (moving a
// folder to another folder rewrites its own entry ".."); empty when it may.
std::string packageFailure(const std::filesystem::path& path, const struct stat& status)
{
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) == 0)
        return {};
    if (errno == EROFS)
        return "it lies on a read-only file system";
    if (errno != EACCES && errno != EPERM)
        return "no file can be made in it";
    if (status.st_uid != ::geteuid())
        return "it belongs to the user " + userName(status.st_uid) + ", and this user may not write in it";
    return "this user may not write in it";
}

} // namespace

std::string unusableFolderReason(const std::filesystem::path& folder, bool linkAllowed)
{
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        if (errno == ENOTDIR)
            return "a file stands where a folder above it belongs";
        if (errno != ENOENT)
            return writeFailure(errno, ::geteuid(), true);
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return writeFailure(error.value(), ::geteuid(), true);
        if (::lstat(folder.c_str(), &status) != 0)
            return "it cannot be made";
    }
    if (S_ISLNK(status.st_mode)) {
        if (!linkAllowed)
            return "it is a symbolic link, not a folder";
        if (::stat(folder.c_str(), &status) != 0)
            return "it is a symbolic link to nothing";
    }
    if (!S_ISDIR(status.st_mode))
        return S_ISREG(status.st_mode) ? "it is a file, not a folder" : "it is not a folder";
    // A real file, not the permission bits: an administrator passes those, and a
    // read-only file system shows only when writing.
    std::string probe = (folder / ".write-check-XXXXXX").string();
    const int descriptor = ::mkostemp(probe.data(), O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        if (auto mark = lockedMark(folder); !mark.empty())
            return mark;
        return writeFailure(error, status.st_uid, false);
    }
    ::close(descriptor);
    ::unlink(probe.c_str());
    return {};
}

std::string unusableSettingsEntryReason(const std::filesystem::path& path, SettingsEntry kind)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return {};
        if (errno == ENOTDIR)
            return "a file stands where a folder above it belongs";
        return errno == EACCES ? "this user may not reach it" : "it cannot be looked at";
    }
    const bool file = kind == SettingsEntry::file;
    if (S_ISLNK(status.st_mode)) {
        if (!file)
            return "it is a symbolic link, not a folder";
        // A settings file kept elsewhere: the file the link names counts, and one to
        // nothing is simply replaced.
        if (::stat(path.c_str(), &status) != 0)
            return {};
    }
    if (file) {
        if (S_ISDIR(status.st_mode))
            return "it is a folder, not a file";
        if (!S_ISREG(status.st_mode))
            return "it is not a file";
    } else {
        if (S_ISREG(status.st_mode))
            return "it is a file, not a folder";
        if (!S_ISDIR(status.st_mode))
            return "it is not a folder";
    }
    if (auto mark = lockedMark(path); !mark.empty())
        return mark;
    // A folder takes a real file, as the settings folder does; a package is moved and
    // emptied, which its permission bits decide.
    if (kind == SettingsEntry::folder)
        return unusableFolderReason(path, false);
    return file ? fileFailure(path, status) : packageFailure(path, status);
}

std::string unreadableReason(const std::filesystem::path& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return errno == EACCES ? "this user may not reach it" : std::string();
    const bool folder = S_ISDIR(status.st_mode);
    if (::faccessat(AT_FDCWD, path.c_str(), folder ? R_OK | X_OK : R_OK, AT_EACCESS) == 0 || errno != EACCES)
        return {};
    const std::string what = folder ? "this user may not open it" : "this user may not read it";
    return status.st_uid != ::geteuid() ? "it belongs to the user " + userName(status.st_uid) + ", and " + what : what;
}

std::string otherOwnerName(const std::filesystem::path& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || status.st_uid == ::geteuid())
        return {};
    return userName(status.st_uid);
}

std::string thisUserName()
{
    return userName(::geteuid());
}

bool userVelmoraFolderWritable()
{
    return unusableFolderReason(userVelmoraFolder(), true).empty();
}

} // namespace velmora
