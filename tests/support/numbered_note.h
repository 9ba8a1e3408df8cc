#pragma once

// A note with a fresh identity ("note-" and a counter shared by the whole test
// program), for tests that build patterns note by note.

#include <cstdint>
#include <string>

#include "model/note.h"

namespace velmora::tests {

inline Note numberedNote(std::int64_t start, std::int64_t length, int pitch, int velocity = 90, bool locked = false)
{
    static int counter = 0;
    Note n;
    n.startTick = start;
    n.lengthTicks = length;
    n.pitch = pitch;
    n.velocity = velocity;
    n.locked = locked;
    n.id = "note-" + std::to_string(++counter);
    return n;
}

} // namespace velmora::tests
