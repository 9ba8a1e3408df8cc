#pragma once

// The lexical layer of the project text: how one field of each kind is written
// and read back, item counts, quoted texts and the check every stored text meets.
// Readers take a std::istream over the whole text, imbued with the classic locale,
// and throw std::runtime_error ("Damaged project: ...") at the first fault.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "model/project_text_field.h"
#include "model/utf8.h"

namespace velmora {
// Byte limits of text fields.
inline constexpr std::size_t projectTextFieldLimit = 65536;
inline constexpr std::size_t markerTextLimit = 256;
inline constexpr std::size_t stepRowNameLimit = 128;
inline constexpr std::size_t mediaReferenceLimit = 68;
inline constexpr std::size_t pluginDescriptionLimit = 1048576;

[[noreturn]] void throwRuntimeError(const std::string& text);
void throwUnless(bool condition, const std::string& text);
// For fixed sentences on hot paths: the text becomes a string only when it is thrown.
void throwUnless(bool condition, const char* text);

// Readers.
void expectKeyword(std::istream& in, std::string_view keyword);
std::int64_t readItemCount(std::istream& in, std::string_view keyword, std::int64_t bound);
// The count of a companion section: first held to its bound, then to the size of
// the list it accompanies (std::runtime_error `mismatch` when they differ).
void readCompanionCount(std::istream& in, std::string_view keyword, std::int64_t bound, std::size_t listSize,
                        const char* mismatch);
void readInt32(std::istream& in, std::int32_t& destination);
void readUInt32(std::istream& in, std::uint32_t& destination);
void readInt64(std::istream& in, std::int64_t& destination);
void readFloat(std::istream& in, float& destination);
void readDouble(std::istream& in, double& destination);
void readUnsignedNumber(std::istream& in, std::uint64_t& destination);
void readBoolean(std::istream& in, bool& destination);
void readQuotedText(std::istream& in, std::string& destination, std::size_t limit, bool check);
void requireFieldSeparator(std::istream& in);

// Reads a count after its keyword with a bound that a running song-wide total sets
// (same message as readItemCount).
std::int64_t readBoundedCount(std::istream& in, std::string_view keyword, std::int64_t bound);

// Writers. A record starts on a new line with its keyword; each field follows after
// one space. Numbers are written locale-independently.
void writeRecordStart(std::ostream& out, std::string_view keyword);
void writeQuotedText(std::ostream& out, std::string_view text);
void writeTextField(std::ostream& out, std::string_view text);
void writeIntegerField(std::ostream& out, std::int64_t value);
void writeUnsignedField(std::ostream& out, std::uint64_t value);
void writeBooleanField(std::ostream& out, bool value);
void writeFloatField(std::ostream& out, float value);
void writeDoubleField(std::ostream& out, double value);
// A count record: on a new line the keyword, one space and the count.
void writeCountRecord(std::ostream& out, std::string_view keyword, std::uint64_t count);

// The 17-significant-digit general form of a double ("120", "0.10000000000000001", "1e+20").
std::string formatProjectDouble(double value);

// Size in bytes of the quoted form of a text (delimiters and escapes included).
std::uint64_t quotedTextSize(std::string_view text);

// Sizes in bytes of what the writers above write, for counting a text without
// writing it: each equals the length the matching writer produces.
std::uint64_t recordStartSize(std::string_view keyword) noexcept;
std::uint64_t textFieldSize(std::string_view text) noexcept;
std::uint64_t integerFieldSize(std::int64_t value) noexcept;
std::uint64_t unsignedFieldSize(std::uint64_t value) noexcept;
inline constexpr std::uint64_t booleanFieldSize = 2;
std::uint64_t floatFieldSize(float value) noexcept;
} // namespace velmora
