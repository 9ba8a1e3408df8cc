#pragma once

// The portable recovery project of MIDI takes that cannot or should not be placed in
// the open project: the song they were recorded against, reduced to the tracks they
// need, each take on its own destination. Pads of one shared kit record kit-wide
// controllers and pitch bends once per pad; those streams are kept once, and streams
// that disagree are refused because the kit can follow only one of them.

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/live/live_take_types.h"

namespace velmora {

struct Song;
struct Track;

// Places one take on a copy of its destination track inside `song` (a pattern and a
// MIDI clip from the take's start), the way a kept MIDI take is placed.
using MidiTakePlacer =
    std::function<void(Song& song, Track track, const RecordedMidi& take, std::int64_t startTick, std::size_t index)>;

// Every take names a destination and no two name the same one; std::invalid_argument otherwise.
void requireDistinctMidiDestinations(const std::vector<MidiTakePass>& takes);

// A copy of the takes with duplicated kit-wide streams removed. std::invalid_argument
// when pads of one kit disagree.
std::vector<MidiTakePass> mergeSharedKitTakes(const Song& source, const std::vector<MidiTakePass>& takes);

// The recovery project. std::invalid_argument with the user's sentence; the caller
// keeps its takes retained.
Song applyRecoveredMidi(const Song& source, const std::vector<MidiTakePass>& takes, std::int64_t startTick,
                        const MidiTakePlacer& place);

} // namespace velmora
