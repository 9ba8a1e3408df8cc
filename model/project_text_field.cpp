/*
 * Refuses unfit text with std::runtime_error, testing the size first so that an oversized field is
 * not scanned.
 */
#include "model/project_text_field.h"

#include "model/utf8.h"

#include <stdexcept>
#include <string>

namespace velmora {

void checkProjectTextField(std::string_view text, std::size_t limit)
{
    if (text.size() > limit)
        throw std::runtime_error("A project text field exceeds its " + std::to_string(limit) + " byte limit.");
    // NUL is well-formed UTF-8, so it needs a test of its own.
    if (text.find('\0') != std::string_view::npos)
        throw std::runtime_error("Project text cannot contain NUL bytes.");
    if (!isWellFormedUtf8(text))
        throw std::runtime_error("Project text must contain valid UTF-8.");
}

} // namespace velmora
