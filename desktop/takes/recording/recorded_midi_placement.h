#pragma once

// The recording commands' placement and context check of a kept MIDI take, in the
// shape take grouping calls them. Its own file because the recording commands and the
// take code each have a type named for a placement.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/live/live_take_types.h"
#include "model/song.h"

namespace velmora {

// Places the take on the track at `index` as the recording commands keep a take: one
// pattern and clip from the start tick, and a pitch-bend lane when it bent.
std::function<void(Song&, Track, const RecordedMidi&, std::int64_t, std::size_t)> recordedMidiPlacement();

// The take still fits the song it was recorded against (std::invalid_argument otherwise).
void verifyRecordedMidiContext(const Song& current, const Song& start, const MidiTakePass& take);

} // namespace velmora
