#pragma once

// The byte layer of the Standard MIDI File writer: variable-length quantities,
// meta events, chunks, and one track's timed events serialised in their fixed
// order. Plain C++; failures are std::runtime_error with the sentence.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct MeterPoint;
struct ControllerEvent;

using MidiBytes = std::vector<std::uint8_t>;

// One timed message of a track being assembled. At one tick the order classes
// sort 0 meta events and program change, 1 controllers and pitch bends,
// 2 note-offs, 3 note-ons; equal pairs keep their collection order.
struct MidiFileEvent {
    std::int64_t tick = 0;
    std::int32_t order = 0;
    MidiBytes bytes;

    bool operator==(const MidiFileEvent&) const = default;
};

// Seven-bit groups, most significant first; refuses 2^28 and above.
void appendVariableLength(MidiBytes& bytes, std::uint64_t value);
MidiBytes makeMetaEvent(std::uint8_t type, const MidiBytes& data);
MidiBytes makeTextMetaEvent(std::uint8_t type, std::string_view text);
// Type 51 with llround(60,000,000 / bpm) in three bytes.
MidiBytes makeTempoMetaEvent(double bpm);
void appendChunk(MidiBytes& bytes, std::string_view type, const MidiBytes& data);
void appendUint16(MidiBytes& bytes, std::uint32_t value);
void appendUint32(MidiBytes& bytes, std::uint32_t value);
// FF 58 04 with the click of the meter point in MIDI clocks (`clickTicks` at its tick).
void addTimeSignatureEvent(std::vector<MidiFileEvent>& events, const MeterPoint& point, std::int64_t clickTicks,
                           std::int64_t fileTick);
void addControllerEvent(std::vector<MidiFileEvent>& events, std::int32_t channel, const ControllerEvent& event,
                        std::int64_t fileTick);

// The data of one track chunk: events by tick and order class with deltas, then the
// end of track at the declared end. Running status is never used.
MidiBytes serializeMidiTrack(std::vector<MidiFileEvent> events, std::int64_t declaredEnd);

} // namespace velmora
