#pragma once

// One stem of a bounce plan reduced to a song of its own: the selected tracks and
// the buses, returns and kit channels they feed stay; sources that only drive
// sidechain detectors stay as sidechain-only sources; everything else goes, and
// the plan's processing toggles are applied. Works on copies; any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/song.h"

namespace velmora {

struct MidiBouncePlan;

// One rendered stem: two float channels in memory, or a disk-backed asset.
struct MidiBounceResult {
    std::string name;
    std::vector<std::string> trackIds;
    std::int64_t startTick = 0;
    std::vector<float> left;
    std::vector<float> right;
    double sampleRate = 44100.0;
    std::vector<std::string> busIds;
    std::shared_ptr<const AudioAsset> asset;
};

// The routing selection the offline render needs for a stem: the buses and returns
// whose summed output is rendered instead of the master, and the channels (tracks
// and buses or returns) whose audio reaches sidechain detector inputs only.
struct StemRouting {
    std::vector<std::string> captureNodes;
    std::vector<std::string> sidechainOnlyNodes;
    std::vector<std::string> sidechainOnlyTracks;

    bool operator==(const StemRouting&) const = default;
};

struct BounceStemSong {
    Song song;
    StemRouting routing;
};

// `cancelled` (may be empty) is polled while detector audio of a source-local plan
// is rendered. Refusals are std::runtime_error with the sentence.
BounceStemSong buildBounceStem(const MidiBouncePlan& plan, std::uint64_t stemIndex,
                               const std::function<bool()>& cancelled);

// Rate, matching bounded nonempty lengths and finite samples of an in-memory stem.
void validateBounceBuffers(const MidiBounceResult& result);

} // namespace velmora
