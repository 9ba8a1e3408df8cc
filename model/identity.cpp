/*
 * Draws four random words, throwing with errno if that fails, and writes them after the prefix;
 * hex and fill stay set on the stream, unlike the width.
 */
#include "model/identity.h"

#include <cerrno>
#include <cstdint>
#include <iomanip>
#include <sstream>
#include <system_error>

#include "platform/files/temporary_names.h"

namespace velmora {

std::string makeIdentity(std::string_view prefix)
{
    std::uint32_t words[4];
    if (!fillRandomBytes(words, sizeof words))
        throw std::system_error(errno, std::generic_category(), "Read random bytes");

    std::ostringstream text;
    text << prefix << std::hex << std::setfill('0');
    for (std::uint32_t word : words)
        text << std::setw(8) << word; // the width applies to one word only
    return text.str();
}

} // namespace velmora
