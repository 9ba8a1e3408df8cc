/*
 * Encodes bytes three at a time into four characters and decodes by way of a lookup table built at
 * compile time. Checking and decoding are separate: canonicalBase64Size applies the rules and
 * gives the exact output size, and decodeBase64Groups then trusts its input and tests nothing. A
 * caller must therefore check a text before decoding its groups.
 */
#include "project_format/canonical_base64.h"

#include "project_format/project_text_encoding.h"

#include <array>

namespace velmora {
namespace {
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a character to its six-bit value, and a character outside the alphabet to -1. That includes
// "=", which is handled separately.
constexpr std::array<std::int8_t, 256> makeDecodeTable()
{
    std::array<std::int8_t, 256> table{};
    for (auto& value : table)
        value = -1;
    for (int index = 0; index < 64; ++index)
        table[static_cast<unsigned char>(alphabet[index])] = static_cast<std::int8_t>(index);
    return table;
}

constexpr std::array<std::int8_t, 256> decodeTable = makeDecodeTable();

int valueOf(char character)
{
    // Plain char may be signed, so without the cast a byte above 127 would give a negative index.
    return decodeTable[static_cast<unsigned char>(character)];
}
} // namespace

std::uint64_t base64EncodedSize(std::uint64_t byteCount)
{
    // Rounds up to whole groups: 0 bytes give 0 characters, 1 to 3 give 4, and 4 give 8.
    return (byteCount + 2) / 3 * 4;
}

std::uint64_t canonicalBase64Size(std::string_view text, std::uint64_t maximumDecodedSize)
{
    const std::uint64_t length = text.size();
    // Refuses an overlong text by its length alone, before any character is scanned.
    if (length > (maximumDecodedSize + 2) / 3 * 4)
        throwRuntimeError("Encoded binary data exceeds its decoded size limit.");
    if (length % 4 != 0)
        throwRuntimeError("Binary state must be canonical padded Base64.");
    // Returns before the padding test, which reads the last two characters.
    if (length == 0)
        return 0;
    std::uint64_t padding = 0;
    if (text[length - 1] == '=')
        padding = text[length - 2] == '=' ? 2 : 1;
    const std::uint64_t decodedSize = length / 4 * 3 - padding;
    // The first limit test rounds up to a whole group, so this one is needed too: with a limit of
    // 4, eight unpadded characters pass the first but decode to 6 bytes.
    if (decodedSize > maximumDecodedSize)
        throwRuntimeError("Decoded binary data exceeds its size limit.");
    const std::uint64_t dataLength = length - padding;
    // The scan stops before the counted padding, so a "=" anywhere earlier, as in "Q=Q=", is
    // refused as invalid.
    for (std::uint64_t index = 0; index < dataLength; ++index)
        if (valueOf(text[index]) < 0)
            throwRuntimeError("Binary data contains invalid Base64.");
    if (padding > 0) {
        const int last = valueOf(text[dataLength - 1]);
        // With two "=" the last character carries 2 data bits and 4 unused ones; with one "=" it
        // carries 4 and 2. "QQ==" passes because Q is 16, while "QR==" fails because R is 17 and
        // sets an unused bit.
        const int unusedBits = padding == 2 ? 0x0F : 0x03;
        if ((last & unusedBits) != 0)
            throwRuntimeError("Binary data has noncanonical Base64 padding.");
    }
    return decodedSize;
}

std::uint64_t pluginStateBase64Size(std::string_view text)
{
    return canonicalBase64Size(text, pluginStateDecodedLimit);
}

void appendBase64(std::string& output, const void* bytes, std::size_t byteCount)
{
    const auto* data = static_cast<const unsigned char*>(bytes);
    const std::size_t start = output.size();
    // The resize may move the buffer, so the input bytes must not lie inside output.
    output.resize(start + base64EncodedSize(byteCount));
    char* out = output.data() + start;
    std::size_t index = 0;
    for (; index + 3 <= byteCount; index += 3) {
        const std::uint32_t group =
            (std::uint32_t(data[index]) << 16) | (std::uint32_t(data[index + 1]) << 8) | data[index + 2];
        *out++ = alphabet[(group >> 18) & 63];
        *out++ = alphabet[(group >> 12) & 63];
        *out++ = alphabet[(group >> 6) & 63];
        *out++ = alphabet[group & 63];
    }
    const std::size_t rest = byteCount - index;
    if (rest == 1) {
        // One byte fills the first character and 2 bits of the second; the rest are zero, as the
        // canonical check demands. 0x41 becomes "QQ==".
        const std::uint32_t group = std::uint32_t(data[index]) << 16;
        *out++ = alphabet[(group >> 18) & 63];
        *out++ = alphabet[(group >> 12) & 63];
        *out++ = '=';
        *out++ = '=';
    } else if (rest == 2) {
        const std::uint32_t group = (std::uint32_t(data[index]) << 16) | (std::uint32_t(data[index + 1]) << 8);
        *out++ = alphabet[(group >> 18) & 63];
        *out++ = alphabet[(group >> 12) & 63];
        *out++ = alphabet[(group >> 6) & 63];
        *out++ = '=';
    }
}

std::string encodeBase64(std::string_view bytes)
{
    std::string text;
    appendBase64(text, bytes.data(), bytes.size());
    return text;
}

// Output starts at destination[0] whatever firstGroup is, so a text can be decoded in pieces. In a
// checked text only the last group can yield fewer than 3 bytes.
std::size_t decodeBase64Groups(std::string_view text, std::size_t firstGroup, std::size_t groupCount, char* destination)
{
    std::size_t produced = 0;
    for (std::size_t group = firstGroup; group < firstGroup + groupCount; ++group) {
        const char* in = text.data() + group * 4;
        // A "=" counts as 0 and yields no byte.
        const int a = valueOf(in[0]);
        const int b = valueOf(in[1]);
        const int c = in[2] == '=' ? -1 : valueOf(in[2]);
        const int d = in[3] == '=' ? -1 : valueOf(in[3]);
        const std::uint32_t bits = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12)
            | (std::uint32_t(c < 0 ? 0 : c) << 6) | std::uint32_t(d < 0 ? 0 : d);
        destination[produced++] = static_cast<char>((bits >> 16) & 0xFF);
        if (c >= 0)
            destination[produced++] = static_cast<char>((bits >> 8) & 0xFF);
        if (d >= 0)
            destination[produced++] = static_cast<char>(bits & 0xFF);
    }
    return produced;
}

std::string decodeBase64(std::string_view text)
{
    // A limit this high is no practical bound, and half the range keeps the +2 in the size test
    // from wrapping.
    const std::uint64_t size = canonicalBase64Size(text, UINT64_MAX / 2);
    std::string bytes(size, '\0');
    if (size > 0)
        decodeBase64Groups(text, 0, text.size() / 4, bytes.data());
    return bytes;
}
} // namespace velmora
