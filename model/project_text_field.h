#pragma once

// The rule every text stored in a project meets, checked by the project reader
// and by every edit that stores a text, so that what saves always reads back.

#include <cstddef>
#include <string_view>

namespace velmora {

// Refuses (std::runtime_error with the project format's sentence) a text longer
// than the limit in bytes, holding a NUL byte or not well-formed UTF-8.
void checkProjectTextField(std::string_view text, std::size_t limit);

} // namespace velmora
