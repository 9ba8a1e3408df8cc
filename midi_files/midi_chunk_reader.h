#pragma once

// A bounded cursor over the bytes of a Standard MIDI File. The whole-file reader
// and each track chunk's reader share the file's bytes (never copied); a chunk's
// reader ends at its chunk, so no event can read past it. Every read checks its
// bound first and refuses with std::runtime_error.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora {

class MidiChunkReader {
public:
    MidiChunkReader(std::string_view bytes, std::size_t position, std::size_t end) noexcept
        : bytes_(bytes), position_(position), end_(end)
    {}
    explicit MidiChunkReader(std::string_view bytes) noexcept : MidiChunkReader(bytes, 0, bytes.size()) {}

    std::uint8_t readByte();
    std::uint16_t readUInt16();
    std::uint32_t readUInt32();
    // At most four bytes, so at most 268,435,455.
    std::uint32_t readVariableLength();
    void skip(std::size_t count);
    std::string_view readBytes(std::size_t count);

    std::uint8_t peekByte() const noexcept { return static_cast<std::uint8_t>(bytes_[position_]); }
    std::size_t position() const noexcept { return position_; }
    std::size_t remaining() const noexcept { return end_ - position_; }
    bool atEnd() const noexcept { return position_ == end_; }

private:
    std::string_view bytes_;
    std::size_t position_;
    std::size_t end_;
};

} // namespace velmora
