#pragma once

// The 128 MiB limit of a project text, and the proof every commit runs that its
// song serialises within it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <ios>
#include <map>
#include <utility>
#include <iosfwd>
#include <streambuf>

namespace velmora {
struct Song;

inline constexpr std::uint64_t projectTextLimit = 134217728; // 128 MiB

// A stream buffer that only counts: single characters land in a small scratch
// area that is counted and discarded when it fills, runs are counted without
// being copied. The scratch area never reaches past the limit, so the first
// write that would pass 128 MiB throws std::runtime_error; a text of exactly
// 128 MiB passes. Only forward moves from the current position are served by
// seekoff.
class ProjectSizeBuffer : public std::basic_streambuf<char> {
public:
    ProjectSizeBuffer();
    ~ProjectSizeBuffer() override = default;
    ProjectSizeBuffer(const ProjectSizeBuffer&) = delete;
    ProjectSizeBuffer& operator=(const ProjectSizeBuffer&) = delete;

    void addBytes(std::uint64_t count);
    std::uint64_t byteCount() const noexcept;

    // Sizes a writer counted ahead for a later section of the same text, by the address
    // of what they measure and which part of it.
    void remember(const void* item, int part, std::uint64_t size);
    bool recall(const void* item, int part, std::uint64_t& size) const noexcept;

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char_type* characters, std::streamsize length) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
    int sync() override;

private:
    void countScratch();
    void resetScratch() noexcept;

    std::uint64_t count = 0;
    std::array<char, 4096> scratch{};
    std::map<std::pair<const void*, int>, std::uint64_t> remembered;
};

// The package folder the counting writer is given: "validation.vlmp" when the
// song has an explicit bar count or patterns (assets count as 68-byte media
// references), else none (assets count as their Base64 payload).
std::filesystem::path serializabilityPackageFolder(const Song& song);

// The counting buffer behind `out` when the text is only counted, else null. The
// writers of long lists add their size to it in one step instead of writing them.
ProjectSizeBuffer* projectSizeCounter(std::ostream& out) noexcept;

// Proves that the song passes the project limits, that its media fit their
// budgets and that its version-14 project text fits 128 MiB, by writing that
// text into a ProjectSizeBuffer (media are counted, never encoded or stored).
void checkProjectSerializable(const Song& song);

// The same proof; returns the length of the text it counted.
std::uint64_t countedProjectTextSize(const Song& song);
} // namespace velmora
