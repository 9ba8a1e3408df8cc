#pragma once

// MIDI patterns and the clips that place them on tracks.

#include <cstdint>
#include <string>
#include <vector>

#include "model/arrangement.h"
#include "model/note.h"
#include "model/copy_on_write_list.h"

namespace velmora {

struct MidiClip;

struct MidiPattern {
    std::string id;
    std::string name;
    std::int64_t lengthTicks = 15360; // four 4/4 bars
    std::uint64_t revision = 0;
    CopyOnWriteList<Note> notes; // pattern ticks; regionId empty
    CopyOnWriteList<ControllerEvent> controllers;
    std::vector<MeterPoint> meters; // the pattern's own meter

    bool operator==(const MidiPattern&) const = default;

    // The arrangement tick of this pattern's tick 0 for one placement; refuses a
    // placement of another pattern or outside the source ranges with std::runtime_error
    // (model/song_patterns.cpp).
    std::int64_t placementOrigin(const MidiClip& clip) const;
};

struct MidiClip {
    std::string id;
    std::string patternId;
    std::int64_t startTick = 0;
    std::int64_t lengthTicks = 15360; // the length of a new pattern
    std::int64_t sourceOffsetTicks = 0; // pattern tick that sounds at startTick
    bool looping = false;
    std::int32_t transpose = 0;
    bool muted = false;
    bool locked = false;
    std::string sourceTrackId;
    std::string sourceClipId;
    std::string placementName; // empty = the pattern's name

    bool operator==(const MidiClip&) const = default;
};

// The address of one placement of a pattern.
struct MidiClipRef {
    std::string trackId;
    std::string clipId;

    bool operator==(const MidiClipRef&) const = default;
};

} // namespace velmora
