#pragma once

// What reading one Standard MIDI File yields, and the rules that turn source
// events into project material: ticks at 960 per quarter note, one locked track
// per track chunk and port/channel, repaired track names, and the file's tempo
// and meter. Plain C++; every refusal is std::runtime_error with the sentence.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/arrangement.h"
#include "model/automation/automation.h"
#include "model/track.h"

namespace velmora {

struct Song;

struct MidiFileImport {
    std::vector<Track> tracks; // 1 to 64 after a successful read
    std::vector<std::string> warnings; // each text once, ascending byte order
    std::vector<AutomationLane> pitchBendLanes;
    std::vector<TempoPoint> tempoPoints; // first at tick 0
    std::vector<MeterPoint> meterPoints; // first at tick 0
    std::int64_t lengthTicks = 0;
    std::map<std::string, std::int64_t> trackEndTicks;

    bool operator==(const MidiFileImport&) const = default;
};

// A set keeps a warning raised by many events once, and in byte order.
using MidiImportWarnings = std::set<std::string>;

namespace midi_import {
constexpr std::size_t trackNameLimit = 65536;
constexpr std::uint64_t eventLimit = 2'000'000;
constexpr std::uint64_t materialLimit = 1'000'000;
constexpr std::size_t tempoEventLimit = 65536;
constexpr std::size_t meterEventLimit = 65536;
constexpr std::size_t trackLimit = 64;
constexpr std::int64_t largestVariableLength = 268'435'455;
} // namespace midi_import

// The nearest project tick of a source tick at `division` ticks per quarter
// note, halves rounded up. Refuses negative ticks and ticks past the timeline.
std::int64_t convertImportTick(std::int32_t division, std::int64_t sourceTick);

// Valid UTF-8 of at most 64 KiB: NUL and stray bytes become U+FFFD.
std::string repairMidiTrackName(std::string_view bytes, MidiImportWarnings& warnings);

// Cuts the text after the last whole UTF-8 sequence that ends within `limit`.
void shortenMidiTrackName(std::string& text, std::size_t limit, MidiImportWarnings& warnings);

// Replaces the song's tempo and meter over [startTick, startTick + lengthTicks]
// with the import's; the song is unchanged on any refusal. Returns true.
bool applyImportedMidiTiming(Song& song, const MidiFileImport& import, std::int64_t startTick,
                             std::vector<std::string>& messages);

} // namespace velmora
