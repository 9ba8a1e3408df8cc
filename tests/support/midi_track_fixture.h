#pragma once

// A bare MIDI instrument track for tests that build small songs by hand.

#include <string>
#include <utility>

#include "model/song.h"

namespace velmora::tests {

// A MIDI track at unity gain, with no notes and no instrument yet.
inline Track unityMidiTrack(std::string id, std::string name)
{
    Track track;
    track.id = std::move(id);
    track.name = std::move(name);
    track.gain = 1.0f;
    return track;
}

} // namespace velmora::tests
