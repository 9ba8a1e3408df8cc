/*
 * Builds the bytes of a MIDI file from the bottom up: messages become timed events, one track's
 * events are sorted and written with delta times, and a chunk wrapper adds type and length. The
 * add functions only collect events at absolute file ticks; serializeMidiTrack turns those into
 * deltas, so ticks need not be collected in order. Fixed-size numbers are written high byte first.
 */
#include "midi_files/midi_file_bytes.h"

#include <algorithm>
#include <cmath>

#include "model/arrangement.h"
#include "model/note.h"
#include "project_format/project_text_encoding.h"

namespace velmora {

void appendVariableLength(MidiBytes& bytes, std::uint64_t value)
{
    // Four groups of seven bits hold 28 bits, so this check also keeps the array below from
    // overrunning.
    throwUnless(value < (std::uint64_t{1} << 28), "MIDI delta time exceeds the four-byte limit.");
    std::uint8_t groups[4];
    int count = 0;
    // Groups come out lowest first and are written back in reverse: 200 is stored as 0x48, 0x01
    // and written as 0x81 0x48. Zero still yields one byte.
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 0) {
        --count;
        bytes.push_back(static_cast<std::uint8_t>(groups[count] | (count > 0 ? 0x80 : 0x00)));
    }
}

MidiBytes makeMetaEvent(std::uint8_t type, const MidiBytes& data)
{
    MidiBytes bytes = {0xFF, type};
    appendVariableLength(bytes, data.size());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

MidiBytes makeTextMetaEvent(std::uint8_t type, std::string_view text)
{
    return makeMetaEvent(type, MidiBytes(text.begin(), text.end()));
}

MidiBytes makeTempoMetaEvent(double bpm)
{
    // 120 bpm gives 500,000, written as 07 A1 20.
    const auto microseconds = static_cast<std::uint32_t>(std::llround(60'000'000.0 / bpm));
    return makeMetaEvent(0x51,
                         {static_cast<std::uint8_t>(microseconds >> 16), static_cast<std::uint8_t>(microseconds >> 8),
                          static_cast<std::uint8_t>(microseconds)});
}

void appendUint16(MidiBytes& bytes, std::uint32_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

void appendUint32(MidiBytes& bytes, std::uint32_t value)
{
    appendUint16(bytes, value >> 16);
    appendUint16(bytes, value & 0xFFFF);
}

void appendChunk(MidiBytes& bytes, std::string_view type, const MidiBytes& data)
{
    bytes.insert(bytes.end(), type.begin(), type.end());
    appendUint32(bytes, static_cast<std::uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
}

void addTimeSignatureEvent(std::vector<MidiFileEvent>& events, const MeterPoint& point, std::int64_t clickTicks,
                           std::int64_t fileTick)
{
    // The file stores the denominator as a power of two: 8 gives 3.
    std::uint8_t power = 0;
    for (std::int32_t d = point.denominator; d > 1; d /= 2)
        ++power;
    // 24 MIDI clocks span 960 ticks, so a click of 480 ticks gives 12. The clamp keeps the result
    // above zero and within one byte.
    const auto clocks = static_cast<std::uint8_t>(std::clamp<std::int64_t>(clickTicks * 24 / 960, 1, 255));
    events.push_back(
        {fileTick, 0, makeMetaEvent(0x58, {static_cast<std::uint8_t>(point.numerator), power, clocks, 0x08})});
}

void addControllerEvent(std::vector<MidiFileEvent>& events, std::int32_t channel, const ControllerEvent& event,
                        std::int64_t fileTick)
{
    events.push_back({fileTick,
                      1,
                      {static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(event.controller),
                       static_cast<std::uint8_t>(event.value)}});
}

MidiBytes serializeMidiTrack(std::vector<MidiFileEvent> events, std::int64_t declaredEnd)
{
    std::stable_sort(events.begin(), events.end(), [](const MidiFileEvent& a, const MidiFileEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    MidiBytes data;
    std::int64_t previous = 0;
    for (const MidiFileEvent& event : events) {
        throwUnless(event.tick >= previous && event.tick <= declaredEnd, "MIDI event outside declared range.");
        appendVariableLength(data, static_cast<std::uint64_t>(event.tick - previous));
        data.insert(data.end(), event.bytes.begin(), event.bytes.end());
        previous = event.tick;
    }
    // The loop already ensures this when there are events; it matters for an empty track with a
    // negative end.
    throwUnless(declaredEnd >= previous, "MIDI event outside declared range.");
    // The end marker keeps trailing silence: a last event at 1440 and an end at 1920 give a delta
    // of 480.
    appendVariableLength(data, static_cast<std::uint64_t>(declaredEnd - previous));
    data.insert(data.end(), {0xFF, 0x2F, 0x00});
    return data;
}

} // namespace velmora
