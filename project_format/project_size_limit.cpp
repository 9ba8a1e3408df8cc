/*
 * Finds the length of a song's project text by running the real writer into a stream buffer that
 * drops the characters. The running total is the count plus whatever still sits in the scratch
 * area, so the methods that change the total settle the scratch area first and then size a new one
 * from the room left. Payloads that are not produced arrive as forward seeks, and a writer that
 * finds the buffer through projectSizeCounter can add a whole list in one step.
 */
#include "project_format/project_size_limit.h"

#include "model/song.h"
#include "project_format/project_limits.h"
#include "project_format/project_media.h"
#include "project_format/project_text.h"

#include <ostream>

#include <stdexcept>

namespace velmora {
ProjectSizeBuffer::ProjectSizeBuffer()
{
    resetScratch();
}

void ProjectSizeBuffer::addBytes(std::uint64_t added)
{
    countScratch();
    // Comparing with the room left avoids a sum that could wrap. The count never passes the limit,
    // so the subtraction cannot go below zero.
    if (added > projectTextLimit - count)
        throw std::runtime_error("The serialized project exceeds the 128 MiB project limit.");
    count += added;
    resetScratch();
}

void ProjectSizeBuffer::remember(const void* item, int part, std::uint64_t size)
{
    remembered[{item, part}] = size;
}

// Leaves size untouched when nothing was remembered for this address and part.
bool ProjectSizeBuffer::recall(const void* item, int part, std::uint64_t& size) const noexcept
{
    const auto found = remembered.find({item, part});
    if (found == remembered.end())
        return false;
    size = found->second;
    return true;
}

std::uint64_t ProjectSizeBuffer::byteCount() const noexcept
{
    return count + static_cast<std::uint64_t>(pptr() - pbase());
}

// The scratch area is sized to the bytes left under the limit, so it can never
// hold a byte past it.
void ProjectSizeBuffer::countScratch()
{
    count += static_cast<std::uint64_t>(pptr() - pbase());
    setp(scratch.data(), scratch.data());
}

void ProjectSizeBuffer::resetScratch() noexcept
{
    // With 134217000 bytes counted, 728 are left and the area shrinks to 728 bytes. At the limit
    // it is empty, so the next character goes to overflow and throws there.
    const std::uint64_t left = projectTextLimit - count;
    const std::size_t size = left < scratch.size() ? static_cast<std::size_t>(left) : scratch.size();
    setp(scratch.data(), scratch.data() + size);
}

ProjectSizeBuffer::int_type ProjectSizeBuffer::overflow(int_type character)
{
    if (traits_type::eq_int_type(character, traits_type::eof())) {
        countScratch();
        resetScratch();
        return 0; // a flush request; nothing more to count
    }
    addBytes(1);
    return character;
}

std::streamsize ProjectSizeBuffer::xsputn(const char_type*, std::streamsize length)
{
    if (length > 0)
        addBytes(static_cast<std::uint64_t>(length));
    return length;
}

int ProjectSizeBuffer::sync()
{
    countScratch();
    resetScratch();
    return 0;
}

ProjectSizeBuffer::pos_type ProjectSizeBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                       std::ios_base::openmode)
{
    // A position query arrives as a move of 0 from the current position: it adds nothing and
    // returns the total. Backward and absolute moves return -1, the stream's sign of a failed
    // seek.
    if (direction != std::ios_base::cur || offset < 0)
        return pos_type(off_type(-1));
    addBytes(static_cast<std::uint64_t>(offset));
    return pos_type(static_cast<off_type>(count));
}

std::filesystem::path serializabilityPackageFolder(const Song& song)
{
    if (song.arrangementBars > 0 || !song.patterns.empty())
        return "validation.vlmp";
    return {};
}

ProjectSizeBuffer* projectSizeCounter(std::ostream& out) noexcept
{
    return dynamic_cast<ProjectSizeBuffer*>(out.rdbuf());
}

std::uint64_t countedProjectTextSize(const Song& song)
{
    ProjectSizeBuffer counter;
    std::ostream out(&counter);
    // Failures inside the buffer must reach the caller with their own type and message.
    out.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    writeProjectText(song, serializabilityPackageFolder(song), &out, newestProjectTextVersion);
    out.flush();
    return counter.byteCount();
}

void checkProjectSerializable(const Song& song)
{
    countedProjectTextSize(song);
}
} // namespace velmora
