#pragma once

// MIDI material of tracks and patterns.

#include <cstdint>
#include <string>

namespace velmora {

struct Note {
    std::int64_t startTick = 0; // song ticks on a track, pattern ticks in a pattern
    std::int64_t lengthTicks = 960;
    std::int32_t pitch = 60;
    std::int32_t velocity = 90;
    bool locked = false;
    std::string regionId; // MIDI clip or phrase of the note; always empty in a pattern
    std::string id;
    float probability = 1.0f;
    std::int32_t ratchets = 1;
    std::int64_t swingDelayTicks = 0;
    std::int32_t chanceSeed = 0; // 0 = derived from the song seed and identities

    bool operator==(const Note&) const = default;
};

struct ControllerEvent {
    std::int64_t tick = 0;
    std::int32_t controller = 1;
    std::int32_t value = 0;
    std::string regionId;
    std::string id;

    bool operator==(const ControllerEvent&) const = default;
};

// A named MIDI region of a track without clips.
struct Phrase {
    std::int64_t startTick = 0;
    std::int64_t lengthTicks = 0;
    std::string name;
    std::string id;

    bool operator==(const Phrase&) const = default;
};

} // namespace velmora
