#include "desktop/workspace/projects/save_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files/user_folder.h"
#include "project_format/project_package_layout.h"
#include "recording_project/companion/workspace_companion.h"
#include "recording_project/state_folder/recording_state_folder.h"

namespace velmora::desktop {

namespace {

// Why this user may not make and replace files in the folder `folder`; empty when it may
// or when nothing is there. access(2) speaks for the administrator too: it passes the
// permission bits, not a read-only file system or an immutable folder.
std::string folderWriteFailure(const std::filesystem::path& folder)
{
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return {};
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return {};
    switch (errno) {
    case EROFS:
        return "it lies on a read-only file system";
    case EPERM:
        return "it is marked immutable, so no one may change it";
    case EACCES:
        if (status.st_uid != ::geteuid())
            return "it belongs to the user " + userName(status.st_uid) + ", and this user may not write in it";
        return "this user may not write in it";
    default:
        return {};
    }
}

} // namespace

std::optional<UnwritableSaveFolder> unwritableSaveFolder(const std::filesystem::path& destination)
{
    std::vector<std::filesystem::path> folders{destination.has_parent_path() ? destination.parent_path()
                                                                             : std::filesystem::path(".")};
    struct stat status {};
    if (::lstat(destination.c_str(), &status) == 0) {
        const bool package = S_ISDIR(status.st_mode);
        if (package)
            folders.push_back(destination);
        try {
            folders.push_back(windowsStateFolder(destination, package));
            folders.push_back(recordingStateFolder(destination));
            folders.push_back(workspaceStateFolder(destination));
        } catch (const std::exception&) {
            // A name no save takes: the save refuses it in its own words.
        }
        if (package)
            folders.push_back(destination / "Media");
    }
    for (const auto& folder : folders)
        if (auto reason = folderWriteFailure(folder); !reason.empty())
            return UnwritableSaveFolder{folder, std::move(reason)};
    return std::nullopt;
}

std::string songNotSavedMessage(const UnwritableSaveFolder& found)
{
    return "The song was not saved: Velmora cannot write in the folder " + found.folder.string() + " (" + found.reason
        + "). Nothing on disk was changed. Make that folder writable and save again, or choose File > Save As to "
          "save the song in another folder.";
}

} // namespace velmora::desktop
