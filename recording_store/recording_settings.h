#pragma once

// The recording setup of the next armed-track take, kept by the workspace per open
// document: loop and punch switches, the punch range and the pass limit.

#include <cstdint>

namespace velmora {

struct Song;

struct RecordingSettings {
    std::uint64_t projectToken = 0; // the document session the settings were made for
    bool loop = false;
    bool punch = false;
    std::int64_t punchIn = 0;
    std::int64_t punchOut = 0; // exclusive
    std::uint32_t passLimit = 256;

    bool operator==(const RecordingSettings&) const = default;

    // Settings of another document go back to the defaults for this song: no loop, no
    // punch, punch range over the first bar (or the whole shorter song), 256 passes.
    // Returns whether they were reset.
    bool resetForSong(const Song& song, std::uint64_t token);
};

} // namespace velmora
