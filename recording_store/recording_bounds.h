#pragma once

// The resolved range of one armed-track take: the punch and loop request the
// engines receive unchanged, plus where the transport starts and which ticks one
// pass captures. Plain values; the audio and MIDI halves of one take must carry the
// same punch and loop request (the first eight fields).

#include <cstdint>

namespace velmora {

struct RecordingBounds {
    bool punch = false;
    bool loop = false;
    std::int64_t punchIn = 0;
    std::int64_t punchOut = 0; // exclusive
    std::int64_t loopIn = 0;
    std::int64_t loopOut = 0; // exclusive
    std::uint32_t maxPasses = 256;
    // Only for a take without audio, punch or loop: the engine ends the MIDI capture
    // by itself at the capture end.
    bool stopAtRangeEnd = false;
    std::int64_t startTick = 0; // where the transport starts (pre-roll included)
    std::int64_t captureStart = 0; // first tick one pass captures
    std::int64_t captureEnd = 0; // exclusive

    bool operator==(const RecordingBounds&) const = default;
};

} // namespace velmora
