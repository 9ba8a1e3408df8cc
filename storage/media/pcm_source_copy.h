#pragma once

// Copying a disk source's PCM bytes to another file inside the kernel: a save
// copies media that are already files without reading them into this process a
// second time. Any thread; takes the source's file lock a chunk at a time.

#include <cstdint>

#include "platform/files/file_status.h"
#include "storage/media/audio_asset.h"

namespace velmora {

enum class PcmCopyResult {
    copied,
    unsupported, // the file systems cannot copy in the kernel; nothing was written
    failed, // errno tells why (a short source counts as EIO)
};

// Copies bytes [offset, offset + length) of the source's file to `destination`
// at its current position.
PcmCopyResult copyPcmSourceBytes(const AudioPCMSource& source, std::uint64_t offset, std::uint64_t length,
                                 int destination) noexcept;

// The status of the file the source reads now. 0, or -1 with errno.
int pcmSourceStatus(const AudioPCMSource& source, FileStatus& status) noexcept;

} // namespace velmora
