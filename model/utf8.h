#pragma once

// Well-formed UTF-8 as Unicode defines it: shortest forms only, no surrogates,
// nothing above U+10FFFF, no sequence cut short. Every stored text of a project,
// a recording document or a folder document is held to this one rule.

#include <cstddef>
#include <string_view>

namespace velmora {

// The byte length of the well-formed sequence that starts at `index`, or 0
// (also past the end of the text).
std::size_t utf8SequenceLength(std::string_view text, std::size_t index) noexcept;

bool isWellFormedUtf8(std::string_view text) noexcept;

} // namespace velmora
