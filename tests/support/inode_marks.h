#pragma once

// Sets or clears an inode mark (FS_IMMUTABLE_FL, FS_APPEND_FL) of a file or folder: the
// marks that stop even the administrator. False where this user or file system cannot.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace velmora::tests {

inline bool setInodeMark(const std::filesystem::path& path, int flag, bool on)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | flag : flags & ~flag;
        done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(descriptor);
    return done;
}

} // namespace velmora::tests
