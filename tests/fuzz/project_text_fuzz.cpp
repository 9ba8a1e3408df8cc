// libFuzzer target for the project text reader. Any input must end in a song or
// an exception; a song that opens must save as version 14, and that text must
// reopen and save again byte for byte.

#include "model/song.h"
#include "project_format/project_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

namespace {
[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "Round trip broken: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Song song;
    try {
        song = readProjectText(text, {});
    } catch (const std::exception&) {
        return 0;
    }
    // What opened must save: the reader ran the same limits as the writer.
    const std::string written = writeProjectText(song, {}, nullptr, newestProjectTextVersion);
    Song again;
    try {
        again = readProjectText(written, {});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        broken("a saved text does not reopen");
    }
    if (writeProjectText(again, {}, nullptr, newestProjectTextVersion) != written)
        broken("the reopened song saves differently");
    return 0;
}
