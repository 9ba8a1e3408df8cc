#pragma once

// Takes and songs for the MIDI take rules: the clip tests' eight-bar song (bar = 3,840
// ticks; MIDI tracks "keys" and "bass", audio track "vox") and small event builders.

#include <functional>
#include <string>
#include <vector>

#include "model/song.h"
#include "tests/clip_editing/clip_song_fixture.h"

namespace velmora::tests {

struct Take {
    std::vector<Note> notes;
    std::vector<ControllerEvent> controllers;
    std::vector<AutomationPoint> bends;
};

inline Note takeNote(std::int64_t start, std::int64_t length, int pitch, bool locked = false)
{
    Note note;
    note.startTick = start;
    note.lengthTicks = length;
    note.pitch = pitch;
    note.locked = locked;
    note.regionId = "captured";
    return note;
}

inline ControllerEvent takeController(std::int64_t tick, int controller, int value)
{
    ControllerEvent event;
    event.tick = tick;
    event.controller = controller;
    event.value = value;
    return event;
}

inline AutomationPoint takeBend(std::int64_t tick, double raw)
{
    AutomationPoint point;
    point.tick = tick;
    point.value = raw;
    return point;
}

// The sentence a call refuses with, or empty when it returns.
template <typename Exception = std::exception>
std::string refusalText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Exception& refusal) {
        return refusal.what();
    }
    return {};
}

} // namespace velmora::tests
