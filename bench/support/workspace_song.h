#pragma once

// The 64-track song the desktop benchmarks open in a workspace: the engine
// benchmarks' song without its stand-in effects, which only the engine's fake host
// knows, and with one tempo.

#include "bench/support/full_size_song.h"

namespace velmora::bench {

inline Song workspaceSong()
{
    Song song = fullSizeSong(64);
    for (auto& track : song.tracks)
        track.effects.clear();
    for (auto& node : song.routingNodes)
        node.effects.clear();
    song.tempos = {TempoPoint{}};
    return song;
}

} // namespace velmora::bench
