#include "project_format/project_size_limit.h"

#include "model/song.h"
#include "project_format/project_limits.h"
#include "project_format/project_media.h"
#include "project_format/project_text.h"

#include <ostream>

#include <stdexcept>

namespace velmora {
void ProjectSizeBuffer::addBytes(std::uint64_t added)
{
    if (added > projectTextLimit - count)
        throw std::runtime_error("The serialized project exceeds the 128 MiB project limit.");
    count += added;
}

ProjectSizeBuffer::int_type ProjectSizeBuffer::overflow(int_type character)
{
    if (traits_type::eq_int_type(character, traits_type::eof()))
        return 0; // a flush request; nothing to count
    addBytes(1);
    return character;
}

std::streamsize ProjectSizeBuffer::xsputn(const char_type*, std::streamsize length)
{
    if (length > 0)
        addBytes(static_cast<std::uint64_t>(length));
    return length;
}

ProjectSizeBuffer::pos_type ProjectSizeBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                       std::ios_base::openmode)
{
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

void checkProjectSerializable(const Song& song)
{
    ProjectSizeBuffer counter;
    std::ostream out(&counter);
    // Failures inside the buffer must reach the caller with their own type and message.
    out.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    writeProjectText(song, serializabilityPackageFolder(song), &out, newestProjectTextVersion);
}
} // namespace velmora
