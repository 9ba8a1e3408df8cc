/*
 * Copies bytes between descriptors inside the kernel and starts their write-back. The source is
 * read at an explicit offset and keeps its own position, while the destination is written where it
 * stands, so a caller positions it first.
 */
#include "platform/files/file_range_copy.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace velmora {

std::int64_t copyFileRange(int from, std::int64_t fromOffset, int to, std::uint64_t length) noexcept
{
    // Large single requests are split, as the kernel caps one copy below 2 GiB.
    constexpr std::uint64_t largestCopy = 1u << 30;
    std::uint64_t copied = 0;
    while (copied < length) {
        loff_t offset = static_cast<loff_t>(fromOffset) + static_cast<loff_t>(copied);
        // A 2.5 GiB copy asks for 1 GiB, 1 GiB, then 0.5 GiB; a short answer only makes the next
        // request start earlier.
        const std::uint64_t request = length - copied < largestCopy ? length - copied : largestCopy;
        const ssize_t got = ::copy_file_range(from, &offset, to, nullptr, static_cast<std::size_t>(request), 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Progress outranks the error, since the destination has already advanced by that much.
        if (got < 0)
            return copied == 0 ? -1 : static_cast<std::int64_t>(copied);
        if (got == 0)
            break;
        copied += static_cast<std::uint64_t>(got);
    }
    return static_cast<std::int64_t>(copied);
}

bool copyFileRangeUnsupported(int error) noexcept
{
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP;
}

void startWriteBack(int descriptor) noexcept
{
    ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
}

} // namespace velmora
