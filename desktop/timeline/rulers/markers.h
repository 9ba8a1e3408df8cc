#pragma once

// The song edit behind the ruler menu's marker entries: add one at the playhead or
// remove one the menu listed. The menu works on a copy of the marker list taken when
// it opened, so removal goes by identity and survives edits made meanwhile.

#include <cstdint>
#include <string>
#include <vector>

#include "model/arrangement.h"

namespace velmora {
struct Song;
}

namespace velmora::desktop {

inline constexpr int addMarkerResult = 1;
inline constexpr int jumpToMarkerBase = 100;
inline constexpr int removeMarkerBase = 1000;
inline constexpr std::uint32_t markerColour = 0xB73B52;

// A new marker identity: a random version-4 UUID as 32 lowercase hex digits.
std::string newMarkerId();

// Result 1 appends "Marker n" (n = markers before it + 1) at the playhead when that lies
// inside the song; 1000 + i removes every marker sharing the identity of listed[i].
void addMarkerEdit(Song& song, int result, const std::vector<Marker>& listed, std::int64_t playheadTick);

} // namespace velmora::desktop
