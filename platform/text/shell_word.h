#pragma once

// Paths and names put into a command the user is told to run.

#include <string>
#include <string_view>

namespace velmora {

// `text` as one word of the shell: as it is when every character is a letter, a digit or
// one of `plain`, else in single quotes, each of its own as '\''.
std::string shellWord(const std::string& text, std::string_view plain);

} // namespace velmora
