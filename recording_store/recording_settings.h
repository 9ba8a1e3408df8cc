#pragma once

// How the next armed-track take records (punch range, loop flag, pass limit), and
// how those settings, the playhead and the timeline loop resolve into the bounds
// both engines receive, checked against the two-hour session limit.

#include <cstdint>

#include "model/arrangement.h"
#include "recording_store/recording_bounds.h"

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

    // Back to the defaults for `song` when the settings belong to another project:
    // no loop or punch, punch over the first bar (or the whole shorter song), 256
    // passes. True when they were reset.
    bool resetForSong(const Song& song, std::uint64_t token);
};

// `loopRange`: the song's stored loop range when it has one, else 0 to the
// arrangement length. Throws std::invalid_argument with the user's sentence.
RecordingBounds resolveRecordingBounds(const Song& song, const RecordingSettings& settings, std::uint64_t projectToken,
                                       std::int64_t startTick, const TimelineLoopRange& loopRange);

// The frames the whole take may capture: one pass, plus a loop length for every
// further pass. Throws std::invalid_argument when the range holds no frame or the
// take would pass two hours.
std::uint64_t recordingFrameCount(const Song& song, const RecordingBounds& bounds, double sampleRate);

} // namespace velmora
