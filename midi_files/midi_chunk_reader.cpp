/*
 * Reads big-endian numbers, variable-length values and byte runs through a cursor that only moves
 * forward; a failed bound check throws before the cursor can pass the end.
 */
#include "midi_files/midi_chunk_reader.h"

#include "project_format/project_text_encoding.h"

namespace velmora {

std::uint8_t MidiChunkReader::readByte()
{
    throwUnless(position_ < end_, "Damaged MIDI: unexpected end of chunk.");
    return static_cast<std::uint8_t>(bytes_[position_++]);
}

std::uint16_t MidiChunkReader::readUInt16()
{
    // Kept as its own statement, because C++ does not fix the order of two calls joined by a
    // bitwise or.
    const std::uint16_t high = readByte();
    return static_cast<std::uint16_t>(high << 8 | readByte());
}

std::uint32_t MidiChunkReader::readUInt32()
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | readByte();
    return value;
}

std::uint32_t MidiChunkReader::readVariableLength()
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t byte = readByte();
        // A set top bit means another byte follows: 0x81 0x48 gives 1 * 128 + 72 = 200.
        value = value << 7 | (byte & 0x7Fu);
        if ((byte & 0x80u) == 0)
            return value;
    }
    throwRuntimeError("Damaged MIDI: variable-length value exceeds four bytes.");
}

void MidiChunkReader::skip(std::size_t count)
{
    throwUnless(count <= remaining(), "Damaged MIDI: event length exceeds chunk.");
    position_ += count;
}

std::string_view MidiChunkReader::readBytes(std::size_t count)
{
    throwUnless(count <= remaining(), "Damaged MIDI: chunk or event length exceeds file.");
    const std::string_view taken = bytes_.substr(position_, count);
    position_ += count;
    return taken;
}

} // namespace velmora
