/*
 * Validates UTF-8 one sequence at a time: the lead byte fixes the length, the second byte is held
 * to a range that may be narrowed, and the whole-text check hops from sequence to sequence by the
 * returned lengths.
 */
#include "model/utf8.h"

namespace velmora {

std::size_t utf8SequenceLength(std::string_view text, std::size_t index) noexcept
{
    if (index >= text.size())
        return 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(index);
    if (lead <= 0x7F)
        return 1;
    std::size_t length = 0;
    // The second byte's range is narrower after the leads that would otherwise
    // allow overlong forms (E0, F0), surrogates (ED) or values past U+10FFFF (F4).
    unsigned char low = 0x80, high = 0xBF;
    // C0, C1, F5 to FF and a stray continuation byte match no branch and give 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (lead == 0xE0)
        low = 0xA0;
    else if (lead == 0xED)
        high = 0x9F;
    else if (lead == 0xF0)
        low = 0x90;
    else if (lead == 0xF4)
        high = 0x8F;
    // Must precede the reads below, which would otherwise run past the end; the subtraction cannot
    // wrap because index is below the size here.
    if (text.size() - index < length)
        return 0;
    if (byte(index + 1) < low || byte(index + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(index + k) < 0x80 || byte(index + k) > 0xBF)
            return 0;
    return length;
}

bool isWellFormedUtf8(std::string_view text) noexcept
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    // An empty text never enters the loop and counts as well formed.
    return true;
}

} // namespace velmora
