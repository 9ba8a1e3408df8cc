#pragma once

// The tools and the transport switches that the editors read: which timeline and
// piano-roll tool is in use, the snap and note lengths, and the loop and
// pattern-playback switches of the transport.

#include <cstdint>

namespace velmora::desktop {

// The timeline tool in use, 1-10. Not the row of the tool table: Move is 6.
enum class TimelineTool : int {
    select = 1,
    trim = 2,
    fade = 3,
    split = 4,
    erase = 5,
    move = 6,
    slipSource = 7,
    clipGain = 8,
    loopRepeat = 9,
    timeStretch = 10,
};

struct ToolState {
    TimelineTool timelineTool = TimelineTool::select;
    int noteTool = 2; // 1-6 of the piano-roll tool table; 2 draws
    std::int64_t snapTicks = 240;
    std::int64_t noteLength = 240;
    int newNoteVelocity = 100;
    bool scaleLock = false;
};

struct TransportState {
    bool loopOn = false;
    bool patternPlayback = false;
    bool metronome = false;
};

class ToolAccess {
public:
    virtual ~ToolAccess() = default;

    virtual const ToolState& tools() const = 0;
    virtual void setTools(const ToolState& tools) = 0;
    virtual TransportState transport() const = 0;
};

} // namespace velmora::desktop
