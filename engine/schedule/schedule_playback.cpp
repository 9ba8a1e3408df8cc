/*
 * Replays a channel's sorted events into a cursor and converts between beats and frames.
 * cursorAtFrame starts from a stored checkpoint and advanceCursor from the cursor itself, and both
 * go through applyScheduleEvent, so seeking and streaming follow the same rules. The cursor's
 * eventsApplied is the index of the next event, which means a cursor belongs to the one channel
 * whose events it has counted.
 */
#include "engine/schedule/schedule_playback.h"

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

using Data = ArrangementEngine::PreparedSchedule::Data;

constexpr double ticksPerBeat = static_cast<double>(time_base::ticksPerQuarter);

// Keeps the held notes whose key is still down, in their order.
void dropReleased(TrackCursor& cursor) noexcept
{
    // Compacts in place: kept never passes i, so no entry is overwritten before it has been looked
    // at.
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < cursor.heldCount; ++i)
        if (cursor.heldNotes[i].keyDown)
            cursor.heldNotes[kept++] = cursor.heldNotes[i];
    cursor.heldCount = kept;
}

std::uint32_t noteValue(const std::vector<std::uint32_t>& values, std::int32_t index) noexcept
{
    return index >= 0 && static_cast<std::size_t>(index) < values.size() ? values[static_cast<std::size_t>(index)] : 0u;
}

double finalTempo(const Data& data) noexcept
{
    return data.tempoTimeline.tempoAtTick(static_cast<double>(data.songTicks));
}

} // namespace

void applyScheduleEvent(TrackCursor& cursor, const ScheduledTrack& track, const ScheduleEvent& event) noexcept
{
    const auto number = static_cast<std::size_t>(std::clamp(event.number, 0, 127));
    switch (static_cast<ScheduleEventKind>(event.kind)) {
    case ScheduleEventKind::NoteOn: {
        // A full list gives up its oldest note and shifts the others down, so the 129th held note
        // still gets in and start order is kept.
        if (cursor.heldCount == TrackCursor::maxHeldNotes) {
            std::move(cursor.heldNotes.begin() + 1, cursor.heldNotes.end(), cursor.heldNotes.begin());
            --cursor.heldCount;
        }
        cursor.heldNotes[cursor.heldCount++] = HeldNote{
            .pitch = event.number,
            .velocity = event.value,
            .noteIdentity = noteValue(track.noteIdentities, event.noteIndex),
            .chanceValue = noteValue(track.chanceValues, event.noteIndex),
            .keyDown = true,
        };
        break;
    }
    case ScheduleEventKind::NoteOff: {
        const std::uint32_t identity = noteValue(track.noteIdentities, event.noteIndex);
        // Ratchet repeats share their note's identity, so one note-off clears the key of every
        // entry that note has.
        for (std::uint32_t i = 0; i < cursor.heldCount; ++i)
            if (cursor.heldNotes[i].noteIdentity == identity)
                cursor.heldNotes[i].keyDown = false;
        // The pedal counts as up below 64, including -1 for never set. While it is down, released
        // notes stay in the list with keyDown false.
        if (cursor.controllers[64] < 64)
            dropReleased(cursor);
        break;
    }
    case ScheduleEventKind::PitchBend:
        cursor.pitchBend = event.value;
        break;
    case ScheduleEventKind::Controller:
        cursor.controllers[number] = static_cast<std::int16_t>(event.value);
        if (number == 64 && event.value < 64) {
            dropReleased(cursor);
        } else if (number == 120 || number == 123) {
            // Clearing the notes also lifts the pedal, so later note-offs release at once.
            cursor.heldCount = 0;
            cursor.controllers[64] = 0;
        } else if (number == 121) {
            // After the reset the pedal reads -1, which is up, so notes that only the pedal was
            // holding are dropped as well.
            cursor.controllers.fill(-1);
            cursor.pitchBend = 8192;
            dropReleased(cursor);
        }
        break;
    }

    // The per-pitch tables are rebuilt from the held list after each event. When two held notes
    // share a pitch, the later one sets velocity and chance, and the key is down if either one's
    // is.
    cursor.velocityByPitch.fill(0);
    cursor.keyDownByPitch.fill(0);
    cursor.chanceByPitch.fill(0);
    for (std::uint32_t i = 0; i < cursor.heldCount; ++i) {
        const HeldNote& held = cursor.heldNotes[i];
        const auto pitch = static_cast<std::size_t>(std::clamp(held.pitch, 0, 127));
        cursor.velocityByPitch[pitch] = static_cast<std::uint8_t>(held.velocity & 0xFF);
        cursor.keyDownByPitch[pitch] |= held.keyDown ? 1 : 0;
        cursor.chanceByPitch[pitch] = held.chanceValue;
    }
    ++cursor.eventsApplied;
}

TrackCursor cursorAtFrame(const ScheduledTrack& track, std::int64_t frame) noexcept
{
    const auto& events = track.events;
    const auto first = std::lower_bound(events.begin(), events.end(), frame,
                                        [](const ScheduleEvent& event, std::int64_t f) { return event.frame < f; });
    const auto k = static_cast<std::size_t>(first - events.begin());
    if (track.cursorCheckpoints.empty())
        return TrackCursor{};
    // For k = 600 this takes checkpoint 2, the state after 512 events, and the loop replays events
    // 512 to 599.
    const std::size_t checkpoint = std::min(k / Data::checkpointInterval, track.cursorCheckpoints.size() - 1);
    TrackCursor cursor = track.cursorCheckpoints[checkpoint];
    for (auto i = static_cast<std::size_t>(cursor.eventsApplied); i < k; ++i)
        applyScheduleEvent(cursor, track, events[i]);
    return cursor;
}

std::size_t advanceCursor(TrackCursor& cursor, const ScheduledTrack& track, std::int64_t endFrame) noexcept
{
    std::size_t applied = 0;
    for (auto i = static_cast<std::size_t>(cursor.eventsApplied);
         i < track.events.size() && track.events[i].frame < endFrame; ++i, ++applied)
        applyScheduleEvent(cursor, track, track.events[i]);
    return applied;
}

std::int64_t scheduleSampleAtBeat(const Data& data, double beat) noexcept
{
    const double tick = beat * ticksPerBeat;
    if (tick <= static_cast<double>(data.songTicks))
        return data.tempoTimeline.sampleAtTick(tick, data.sampleRate);
    const double beyond = beat - static_cast<double>(data.songTicks) / ticksPerBeat;
    // Two beats past the end at 120 BPM and 48,000 Hz add 2 * 60 / 120 * 48,000 = 48,000 frames.
    return data.musicalEndFrame + std::llround(beyond * 60.0 / finalTempo(data) * data.sampleRate);
}

bool readsFrameTicks(const ScheduledTrack& track) noexcept
{
    return track.volumeLane >= 0 || track.panLane >= 0
        || std::any_of(track.sendLanes.begin(), track.sendLanes.end(), [](std::int32_t lane) { return lane >= 0; });
}

double scheduleBeatAtSample(const Data& data, std::int64_t frame) noexcept
{
    if (frame <= data.musicalEndFrame)
        return data.tempoTimeline.tickAtSeconds(static_cast<double>(frame) / data.sampleRate) / ticksPerBeat;
    // The reverse of the tail in scheduleSampleAtBeat: 48,000 frames past the end at 48,000 Hz and
    // 120 BPM are one second, so 2 beats.
    return static_cast<double>(frame - data.musicalEndFrame) / data.sampleRate * finalTempo(data) / 60.0
        + static_cast<double>(data.songTicks) / ticksPerBeat;
}

} // namespace velmora
