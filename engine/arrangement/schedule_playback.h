#pragma once

// Reading a prepared schedule: the playback state of a channel at a frame and the
// conversion between frames and beats. Pure reads of immutable data: any thread,
// the audio thread included; nothing here allocates, locks or throws.

#include <cstdint>

#include "engine/arrangement/prepared_schedule.h"

namespace velmora {

// Applies one event of the channel to the cursor (and counts it).
void applyScheduleEvent(TrackCursor& cursor, const ScheduledTrack& track, const ScheduleEvent& event) noexcept;

// The channel just before its first event at `frame`: the nearest checkpoint plus at
// most 255 replayed events.
TrackCursor cursorAtFrame(const ScheduledTrack& track, std::int64_t frame) noexcept;

// Beats are quarter notes; past the song end both extrapolate at the final tempo.
std::int64_t scheduleSampleAtBeat(const ArrangementEngine::PreparedSchedule::Data& data, double beat) noexcept;
double scheduleBeatAtSample(const ArrangementEngine::PreparedSchedule::Data& data, std::int64_t frame) noexcept;

} // namespace velmora
