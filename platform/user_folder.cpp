#include "platform/user_folder.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <pwd.h>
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

namespace {

// The name of the user `owner`, or its number when the system knows no name.
std::string userName(uid_t owner)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(static_cast<unsigned long>(owner));
}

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
    if (descriptor < 0)
        return writeFailure(errno, status.st_uid, false);
    ::close(descriptor);
    ::unlink(probe.c_str());
    return {};
}

bool userVelmoraFolderWritable()
{
    return unusableFolderReason(userVelmoraFolder(), true).empty();
}

} // namespace velmora
