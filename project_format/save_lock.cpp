#include "project_format/save_lock.h"

#include <stdexcept>
#include <system_error>

namespace velmora {
std::filesystem::path saveLockPath(const std::filesystem::path& destination)
{
    const std::filesystem::path parent =
        destination.has_parent_path() ? destination.parent_path() : std::filesystem::current_path();
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(parent, error);
    if (error)
        throw std::filesystem::filesystem_error("weakly_canonical", parent, error);
    return folder / ("." + destination.filename().string() + ".windows-save.lock");
}

UniqueDescriptor acquireSaveLock(const std::filesystem::path& destination)
{
    UniqueDescriptor lock(openDeleteOnCloseFile(saveLockPath(destination)));
    if (!lock.valid())
        throw std::runtime_error("Cannot start this save. Another Velmora window may be saving the same project, "
                                 "or the destination is not writable. Wait for that save to finish and try again.");
    return lock;
}
} // namespace velmora
