/*
 * Quotes a text for the shell only when some character, or its being empty, requires it.
 */
#include "platform/text/shell_word.h"

#include <algorithm>
#include <cctype>

namespace velmora {

std::string shellWord(const std::string& text, std::string_view plain)
{
    const bool asItIs = !text.empty() && std::all_of(text.begin(), text.end(), [plain](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || plain.find(c) != std::string_view::npos;
    });
    if (asItIs)
        return text;
    std::string quoted = "'";
    // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace velmora
