/*
 * Creates the folder lazily in a function-local static, whose mutex makes concurrent first callers
 * share one folder and whose destructor removes it.
 */
#include "storage/media/private_media_folder.h"

#include "storage/files/file_layer.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

namespace velmora {

namespace {

struct PrivateFolder {
    std::mutex mutex;
    std::filesystem::path path;

    ~PrivateFolder()
    {
        if (!path.empty())
            removeEmptyDirectory(path);
    }
};

PrivateFolder& folderState()
{
    static PrivateFolder folder;
    return folder;
}

} // namespace

std::filesystem::path privateMediaFolder()
{
    auto& folder = folderState();
    std::lock_guard lock(folder.mutex);
    if (!folder.path.empty())
        return folder.path;
    std::string name = (extendedWindowsPath(std::filesystem::temp_directory_path()) / "velmora-media-XXXXXX").string();
    if (!makeTemporaryDirectory(name))
        throw std::system_error(errno, std::generic_category(), "Create private media folder");
    // Stored only once the folder exists: after a failure the path stays empty, so the next call
    // tries again and the destructor has nothing to remove.
    folder.path = name;
    return folder.path;
}

} // namespace velmora
