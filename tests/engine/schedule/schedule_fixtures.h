/*
 * Supplies the steps the schedule tests share: build a Song with songOfBars and addTrack, fill it
 * with note and controller, pass it to prepare, and compare the events as text from eventLines.
 */
#pragma once

// Small songs and a one-call preparation for the streaming schedule tests. At the
// default 120 BPM one tick lasts 1/1920 s: 25 frames at 48 kHz.

#include <atomic>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/schedule/prepared_schedule.h"
#include "engine/schedule/schedule_preparation.h"
#include "model/song.h"

namespace velmora::tests {

using ScheduleData = ArrangementEngine::PreparedSchedule::Data;

inline constexpr double testRate = 48000.0;

// At 120 BPM, 4 bars are 16 beats, 15,360 ticks or 8 s.
inline Song songOfBars(std::int32_t bars)
{
    Song song;
    song.arrangementBars = bars;
    return song;
}

// The reference points into song.tracks, so adding another track may leave it dangling. Finish
// with one track before adding the next.
inline Track& addTrack(Song& song, const std::string& id, std::int32_t kind = 0)
{
    Track track;
    track.id = id;
    track.name = id;
    track.kind = kind;
    song.tracks.push_back(track);
    return song.tracks.back();
}

inline Note note(std::int64_t start, std::int64_t length, std::int32_t pitch, std::int32_t velocity = 90,
                 const std::string& id = {})
{
    Note n;
    n.startTick = start;
    n.lengthTicks = length;
    n.pitch = pitch;
    n.velocity = velocity;
    n.id = id;
    return n;
}

inline ControllerEvent controller(std::int64_t tick, std::int32_t number, std::int32_t value)
{
    ControllerEvent event;
    event.tick = tick;
    event.controller = number;
    event.value = value;
    return event;
}

// Prepares the song (after withMasterNode) at 48 kHz; `previous` is kept for identities.
inline std::shared_ptr<ScheduleData> prepare(const Song& song, std::atomic<std::int32_t>& counter,
                                             const ScheduleData* previous = nullptr, double rate = testRate)
{
    auto data = std::make_shared<ScheduleData>();
    // Must be set before the call below, which gets no rate of its own and finds it in the data.
    data->sampleRate = rate;
    prepareStreamingSchedule(*data, withMasterNode(song), previous, counter);
    return data;
}

inline std::shared_ptr<ScheduleData> prepare(const Song& song)
{
    // Starts at 1 in each call and no previous schedule is passed, so a test about identities
    // across schedules needs the other overload.
    std::atomic<std::int32_t> counter{1};
    return prepare(song, counter);
}

inline const char* kindName(std::int32_t kind)
{
    switch (static_cast<ScheduleEventKind>(kind)) {
    case ScheduleEventKind::NoteOff:
        return "off";
    case ScheduleEventKind::Controller:
        return "cc";
    case ScheduleEventKind::NoteOn:
        return "on";
    case ScheduleEventKind::PitchBend:
        return "bend";
    }
    // Reached by a number outside the four kinds, so a wrong kind shows up as a readable mismatch.
    return "?";
}

// One line per event, "frame kind number value #note", for readable comparisons.
inline std::vector<std::string> eventLines(const std::vector<ScheduleEvent>& events)
{
    std::vector<std::string> lines;
    for (const ScheduleEvent& event : events) {
        std::ostringstream line;
        // releasesPitch is left out, so a test that depends on it must read the events directly.
        line << event.frame << ' ' << kindName(event.kind) << ' ' << event.number << ' ' << event.value << " #"
             << event.noteIndex;
        lines.push_back(line.str());
    }
    return lines;
}

} // namespace velmora::tests
