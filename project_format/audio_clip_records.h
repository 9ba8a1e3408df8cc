#pragma once

// The bodies of the "audioClip" and "sourceClip" project text records, with
// their tempo-follow and audio timing blocks, and the timing checks the project
// limits run on every clip. The track writer has already written the keyword.

#include "project_format/project_text_tables.h"

#include <cstdint>
#include <iosfwd>

namespace velmora {
struct AudioClip;
struct AudioClipState;

inline constexpr std::uint64_t clipTempoAnchorLimit = 262146; // 2^18 + 2
inline constexpr std::uint64_t songTempoAnchorLimit = 4194304;
inline constexpr std::uint64_t warpMarkerListLimit = 131072;
inline constexpr std::uint64_t songWarpMarkerLimit = 2097152;
inline constexpr double longestAbsoluteAudioPosition = 7200.0;

// Song-wide running totals of tempo anchors and warp markers (both lists).
struct ClipTimingTotals {
    std::uint64_t tempoAnchors = 0;
    std::uint64_t warpMarkers = 0;
};

void writeAudioClipBody(std::ostream& out, const AudioClip& clip);
void writeClipStateBody(std::ostream& out, const AudioClipState& state);

void readAudioClipBody(std::istream& in, AudioClip& clip, int version, const DeclaredAssetTable& assets,
                       UsedAssetIdentities& used, ClipTimingTotals& totals);
void readClipStateBody(std::istream& in, AudioClipState& state, int version, const DeclaredAssetTable& assets,
                       UsedAssetIdentities& used, ClipTimingTotals& totals);

void checkAudioClipTiming(const AudioClip& clip, ClipTimingTotals& totals);
void checkSourceClipTiming(const AudioClipState& state, ClipTimingTotals& totals);
} // namespace velmora
