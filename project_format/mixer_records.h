#pragma once

// The project text records of a song's plug-in slots, samplers, routing (track
// outputs and sends, buses and returns), automation lanes and frozen track
// pairs. Each record starts on a new line with its keyword; readers fill the
// model member and throw std::runtime_error at the first fault.

#include "project_format/project_text_tables.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace velmora {
struct PluginState;
struct SamplerSettings;
struct SamplerSource;
struct Send;
struct Song;

inline constexpr std::int64_t routingNodeReadLimit = 64;
inline constexpr std::int64_t songSendReadLimit = 1024;
inline constexpr std::int64_t automationLaneReadLimit = 4096;
inline constexpr std::int64_t songAutomationPointReadLimit = 1000000;
inline constexpr std::int64_t frozenPairReadLimit = 32;
inline constexpr std::int64_t samplerPadReadLimit = 16;
inline constexpr std::int64_t effectSlotReadLimit = 8;
inline constexpr std::size_t pluginStateTextLimit = 22369624; // Base64 length of 16 MiB

void writePluginState(std::ostream& out, const PluginState& plugin);
void readPluginState(std::istream& in, PluginState& plugin);

// sendsRead is the song-wide count of sends read so far (tracks first, then nodes).
void writeSends(std::ostream& out, const std::vector<Send>& sends);
void readSends(std::istream& in, std::vector<Send>& sends, std::int64_t& sendsRead);

// "routingTracks", "routingNodes" and "automationLanes" with everything they hold.
void writeRoutingRecords(std::ostream& out, const Song& song);
void readRoutingRecords(std::istream& in, Song& song);

void writeFrozenTracks(std::ostream& out, const Song& song);
void readFrozenTracks(std::istream& in, Song& song);

void writeSampler(std::ostream& out, const SamplerSettings& sampler);
void readSampler(std::istream& in, SamplerSettings& sampler, const DeclaredAssetTable& assets,
                 UsedAssetIdentities& used);

void writeSamplerSource(std::ostream& out, const SamplerSource& source);
void readSamplerSource(std::istream& in, SamplerSource& source, const DeclaredAssetTable& assets,
                       UsedAssetIdentities& used);
} // namespace velmora
