#pragma once

// Copying bytes between two open files inside the kernel, and starting their
// write-back early: a save copies a media file that is already on disk without
// passing its bytes through this process, and lets the disk write one copy while
// the next is made.

#include <cstddef>
#include <cstdint>

namespace velmora {

// Copies up to `length` bytes from `from` at `fromOffset` to `to` at its current
// position (which advances), repeating partial and interrupted copies. The bytes
// copied (fewer only at the end of `from`), or -1 with errno; EXDEV, ENOSYS,
// EINVAL or EOPNOTSUPP with nothing copied mean the file systems cannot, and
// the caller copies through memory instead.
std::int64_t copyFileRange(int from, std::int64_t fromOffset, int to, std::uint64_t length) noexcept;

// True for the errno of a copy the file systems refuse as such (see copyFileRange).
bool copyFileRangeUnsupported(int error) noexcept;

// Asks the kernel to start writing the descriptor's dirty pages to disk without
// waiting for them; a later flush then waits only for what is still in flight.
// Does nothing where that cannot be asked.
void startWriteBack(int descriptor) noexcept;

} // namespace velmora
