#pragma once

// MIDI regions: contiguous spans of one track's MIDI content under one identity
// and name, derived on demand (never stored). On a track with MIDI clips each clip
// is a region; on a legacy track the phrases are, with four-bar blocks gathering
// what no phrase covers.

#include <cstdint>
#include <string>
#include <vector>

#include "model/song.h"

namespace velmora {

struct MidiRegion {
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::string name;
    std::string id; // unique within one result
    std::vector<std::uint64_t> noteIndices; // into the track's notes
    std::vector<std::uint64_t> controllerIndices; // into the track's controller events

    bool operator==(const MidiRegion&) const = default;
};

// The regions of one track, sorted by start, then identity byte by byte. Checks the
// track's MIDI content on the way; refusals are std::runtime_error. Reads only.
std::vector<MidiRegion> trackMidiRegions(const Song& song, std::int32_t trackIndex);
std::vector<MidiRegion> buildTrackMidiRegions(const Song& song, std::int32_t trackIndex);

} // namespace velmora
