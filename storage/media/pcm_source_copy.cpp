/*
 * Copies through the source's current descriptor, looked up again under fileMutex for each chunk,
 * because preserveRecoveryAudio can close it and put another in its place between chunks.
 */
#include "storage/media/pcm_source_copy.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/files/file_range_copy.h"
#include "storage/media/audio_pcm_source_impl.h"

namespace velmora {

PcmCopyResult copyPcmSourceBytes(const AudioPCMSource& source, std::uint64_t offset, std::uint64_t length,
                                 int destination) noexcept
{
    // Chunks keep the source's lock short for the read-ahead that shares it.
    constexpr std::uint64_t chunk = 8u << 20;
    auto& impl = source.impl();
    for (std::uint64_t done = 0; done < length;) {
        const std::uint64_t count = std::min(chunk, length - done);
        std::int64_t copied;
        {
            std::lock_guard lock(impl.fileMutex);
            copied = copyFileRange(impl.descriptor, static_cast<std::int64_t>(offset + done), destination, count);
        }
        // The unsupported result is possible only before the first chunk succeeds; after that the
        // destination already holds bytes, and a caller starting over by another route would write
        // them twice.
        if (copied < 0)
            return done == 0 && copyFileRangeUnsupported(errno) ? PcmCopyResult::unsupported : PcmCopyResult::failed;
        // A short count carries no errno of its own, so one is set here.
        if (static_cast<std::uint64_t>(copied) < count) {
            errno = EIO;
            return PcmCopyResult::failed;
        }
        done += count;
    }
    return PcmCopyResult::copied;
}

int pcmSourceStatus(const AudioPCMSource& source, FileStatus& status) noexcept
{
    auto& impl = source.impl();
    std::lock_guard lock(impl.fileMutex);
    return statDescriptor(impl.descriptor, status);
}

} // namespace velmora
