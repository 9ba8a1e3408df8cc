#pragma once

// Reading a prepared schedule: the playback state of a channel at a frame and the
// conversion between frames and beats. Pure reads of immutable data: any thread,
// the audio thread included; nothing here allocates, locks or throws.

#include <cstddef>
#include <cstdint>

#include "engine/schedule/prepared_schedule.h"

namespace velmora {

// Applies one event of the channel to the cursor (and counts it).
void applyScheduleEvent(TrackCursor& cursor, const ScheduledTrack& track, const ScheduleEvent& event) noexcept;

// The channel just before its first event at `frame`: the nearest checkpoint plus at
// most 255 replayed events.
TrackCursor cursorAtFrame(const ScheduledTrack& track, std::int64_t frame) noexcept;

// Streams the channel forward: applies every event from the cursor's next one up to
// (not including) the first event at or after `endFrame`. Returns how many it applied;
// events [eventsApplied before the call, eventsApplied after) are the ones of the span.
std::size_t advanceCursor(TrackCursor& cursor, const ScheduledTrack& track, std::int64_t endFrame) noexcept;

// Whether the channel's mix reads the tick of each frame of a block: only its volume,
// pan and send lanes do, so a block where no channel has one need not work them out.
bool readsFrameTicks(const ScheduledTrack& track) noexcept;

// Beats are quarter notes; past the song end both extrapolate at the final tempo.
std::int64_t scheduleSampleAtBeat(const ArrangementEngine::PreparedSchedule::Data& data, double beat) noexcept;
double scheduleBeatAtSample(const ArrangementEngine::PreparedSchedule::Data& data, std::int64_t frame) noexcept;

} // namespace velmora
