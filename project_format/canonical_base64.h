#pragma once

// Canonical padded Base64 (RFC 4648 section 4 alphabet, "=" padding, no line
// breaks, unused bits of the last data character zero): every byte string has
// exactly one accepted text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {
inline constexpr std::uint64_t pluginStateDecodedLimit = 16777216;

// Checks the text and returns how many bytes it decodes to, without decoding.
// Throws std::runtime_error with the first failing rule's sentence.
std::uint64_t canonicalBase64Size(std::string_view text, std::uint64_t maximumDecodedSize);
std::uint64_t pluginStateBase64Size(std::string_view text);

// Length of the encoded text of byteCount bytes: 4 * ceil(n / 3).
std::uint64_t base64EncodedSize(std::uint64_t byteCount);

// Appends the canonical text of the bytes to output.
void appendBase64(std::string& output, const void* bytes, std::size_t byteCount);
std::string encodeBase64(std::string_view bytes);

// Decodes groupCount four-character groups of a text that passed
// canonicalBase64Size, starting with group firstGroup, into destination (room for
// 3 bytes a group); returns the bytes produced. Padding yields no byte.
std::size_t decodeBase64Groups(std::string_view text, std::size_t firstGroup, std::size_t groupCount,
                               char* destination);

// Decodes a text that passed canonicalBase64Size in full.
std::string decodeBase64(std::string_view text);
} // namespace velmora
