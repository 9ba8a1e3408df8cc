/*
 * Names, takes and looks up the lock that keeps two saves off one destination. Taking the lock and
 * asking about it both go through saveLockPath, so they agree on the file. The query compares that
 * file's device and inode with the system's lock table instead of trying the lock.
 */
#include "project_format/save_lock.h"

#include "platform/files/file_status.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <sys/sysmacros.h>

namespace velmora {
std::filesystem::path saveLockPath(const std::filesystem::path& destination)
{
    const std::filesystem::path parent =
        destination.has_parent_path() ? destination.parent_path() : std::filesystem::current_path();
    std::error_code error;
    // Resolving the folder gives one lock path for different spellings of it, links included. The
    // file name itself is not resolved.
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

bool isSaveLockHeld(const std::filesystem::path& destination) noexcept
{
    try {
        FileStatus info;
        if (statPathNoFollow(saveLockPath(destination), info) != 0 || !isRegularFile(info))
            return false;
        // The system's table of held locks names each file by device and inode.
        char file[64];
        // Device numbers are hexadecimal and the inode decimal, as in the table: major 8, minor 17
        // and inode 4711 give 08:11:4711.
        std::snprintf(file, sizeof(file), "%02x:%02x:%llu", static_cast<unsigned>(major(info.device)),
                      static_cast<unsigned>(minor(info.device)), static_cast<unsigned long long>(info.inode));
        std::ifstream locks("/proc/locks");
        std::string line;
        while (std::getline(locks, line)) {
            std::istringstream fields(line);
            std::string number, kind, mode, access, pid, where;
            fields >> number >> kind;
            if (kind == "->") // a waiter, not a holder
                continue;
            fields >> mode >> access >> pid >> where;
            if (kind == "FLOCK" && where == file)
                return true;
        }
    } catch (...) {}
    // Errors end here too, including a path that cannot be resolved.
    return false;
}
} // namespace velmora
