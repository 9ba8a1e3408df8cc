#pragma once

// Whether a Song may be stored or exchanged at all: one pass over the whole song
// in a fixed order that throws at the first value breaking a limit of the
// project format (the first failure is the sentence the user sees). Runs before
// the project text is written, after it is read, and around MIDI exports.
// Changes nothing.

#include <cstdint>
#include <set>
#include <string>

namespace velmora {
struct PluginState;
struct SamplerSettings;
struct Song;

inline constexpr std::size_t maximumSections = 4096;
inline constexpr std::size_t maximumTracks = 64;
inline constexpr std::size_t maximumGenerationRecords = 32;
inline constexpr std::uint64_t maximumPerformanceItems = 1000000;
inline constexpr std::size_t maximumChords = 1000000;
inline constexpr std::size_t maximumTempoPoints = 65536;
inline constexpr std::size_t maximumEffectSlots = 8;
inline constexpr std::uint64_t projectPayloadLimit = 134217728; // 128 MiB
inline constexpr std::int64_t timelineEndTick = 115200000;
inline constexpr double sessionSecondsLimit = 7200.0;

// metadataOnly and withPayload only matter together: the payload checks (plug-in
// descriptions and states, embedded audio size) run when metadataOnly is false
// and withPayload is true.
void validateProjectLimits(const Song& song, bool metadataOnly, bool withPayload);

// One plug-in slot; payloadBytes is the song-wide running total.
void checkPluginSlot(const PluginState& plugin, bool instrumentSlot, std::set<std::string>& pluginIdentities,
                     std::uint64_t& payloadBytes, bool skipPayload);

void checkSamplerTexts(const SamplerSettings& sampler);

// Finite and within 0 to 1.
bool isUnitInterval(double value);
} // namespace velmora
