#pragma once

// The streaming schedule: the read-only form of one Song that the realtime side
// plays. Built once on the message thread (schedule_preparation.h), then shared by
// shared pointer and never written again, so the audio thread, the message thread
// and offline renders read it without locks. A rebuild shares the unchanged
// channels' lists with the schedule it replaces.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "model/timing/meter_map.h"
#include "engine/schedule/shared_list.h"
#include "model/song.h"
#include "model/timing/tempo_timeline.h"
#include "model/timing/time_base.h"

namespace velmora {

// The order of events that share a frame is the numeric order.
enum class ScheduleEventKind : std::int32_t { NoteOff = 0, Controller = 1, NoteOn = 2, PitchBend = 3 };

struct ScheduleEvent {
    std::int64_t frame = 0; // output frame at the schedule's sample rate
    std::int32_t kind = static_cast<std::int32_t>(ScheduleEventKind::Controller);
    std::int32_t number = 0; // pitch, controller number, 0 for pitch bend
    std::int32_t value = 0; // velocity, 0 for note-off, controller value, bend 0-16,383
    std::int32_t noteIndex = 0; // note events: index into the track's notes
    bool releasesPitch = true; // note-off: no other note of the pitch is still held after it

    bool operator==(const ScheduleEvent&) const = default;
};

struct HeldNote {
    std::int32_t pitch = 0;
    std::int32_t velocity = 0;
    std::uint32_t noteIdentity = 0;
    std::uint32_t chanceValue = 0;
    bool keyDown = false;

    bool operator==(const HeldNote&) const = default;
};

// The MIDI playback state of one channel at one position. Plain data, copied by value.
struct TrackCursor {
    static constexpr std::size_t maxHeldNotes = 128;

    std::array<std::int16_t, 128> controllers = filledControllers(); // -1 = never set
    std::array<std::uint8_t, 128> velocityByPitch{};
    std::array<std::uint8_t, 128> keyDownByPitch{};
    std::array<std::uint32_t, 128> chanceByPitch{};
    std::array<HeldNote, maxHeldNotes> heldNotes{}; // in the order they started
    std::uint32_t heldCount = 0;
    std::uint64_t eventsApplied = 0; // the index of the next event
    std::int32_t pitchBend = 8192; // centre

    bool operator==(const TrackCursor&) const = default;

private:
    static constexpr std::array<std::int16_t, 128> filledControllers()
    {
        std::array<std::int16_t, 128> values{};
        values.fill(-1);
        return values;
    }
};

struct ScheduledClip {
    AudioClip clip; // frame count includes the frozen-instrument release frames
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0; // exclusive
    bool hasReleaseTail = false;
};

struct ScheduledLane {
    AutomationLane lane;
    std::int32_t slotIndex = -1; // -1 = unbound
    std::int32_t parameterIndex = -1;
    std::int32_t slotLatency = 0;
    float preparedValue = 0.0f;
};

// One hosted plug-in parameter of a slot of the prepared graph.
struct AutomationBinding {
    std::uint64_t channel = 0; // index into the schedule's tracks
    std::int32_t slotIndex = 0; // the instrument first when one is loaded
    std::int32_t parameterIndex = 0;
    std::string slotId; // the slot's key (PluginState::id), never its display name
    std::string parameterId;
    std::string parameterName; // at most 128 characters
    std::int32_t slotLatency = 0; // frames of the signal before the slot
    float preparedValue = 0.0f; // normalised value when the graph was prepared

    bool operator==(const AutomationBinding&) const = default;
};

// A channel of the schedule. The lists a channel's notes and controllers make are
// shared, immutable, with the schedule it was rebuilt from when they did not change
// (schedule_preparation.h), so both schedules may be read at once.
struct ScheduledTrack {
    Track track; // the streaming track (a routing node's pseudo-track for node channels), its
                 // notes and controllers left out: they are `notes` and `controllers`
    CopyOnWriteList<Note> notes; // the song's own lists, shared with the version it was made from
    CopyOnWriteList<ControllerEvent> controllers;
    std::array<std::uint8_t, 128> audibleRows{}; // 1 = the pitch's step row sounds
    SharedList<ScheduleEvent> events; // sorted by (frame, kind), stable
    SharedList<std::uint32_t> chanceValues; // per note
    SharedList<std::int64_t> noteStartFrames; // per note
    SharedList<std::uint32_t> noteIdentities; // per note
    std::vector<ScheduledClip> clips;
    SharedList<TrackCursor> cursorCheckpoints; // k: the cursor after 256 * k events
    std::vector<ScheduledLane> lanes;
    std::int32_t volumeLane = -1;
    std::int32_t panLane = -1;
    std::vector<std::int32_t> sendLanes; // per send of `track`; -1 = none
    std::vector<std::int32_t> boundLanes; // lanes bound to hosted parameters

    // The song track this channel streams, its notes and controllers put back.
    Track songTrack() const;
};

struct TempoSplit {
    std::int64_t frame = 0;
    double beat = 0.0;
    double bpm = 0.0;

    bool operator==(const TempoSplit&) const = default;
};

struct ArrangementEngine::PreparedSchedule {
    struct Data;

    std::shared_ptr<const Data> data; // empty: no schedule
};

struct ArrangementEngine::PreparedSchedule::Data {
    static constexpr std::size_t checkpointInterval = 256;

    std::uint64_t graphGeneration = 0;
    std::uint64_t baseSerial = 0; // the schedule this one was prepared from; 0 at load
    std::uint64_t serial = 0;
    std::uint64_t livePresetGeneration = 0;
    Song song; // the prepared song without its tracks, chords and generation history
    double sampleRate = 44100.0;
    double tailSeconds = 1.5;
    // The slowest tempo (BPM) the loaded stock delays' rings reach; 0 without a
    // delay. A schedule whose tempo falls below it needs a new graph.
    double delayTempoReach = 0.0;
    double songSeconds = 0.0;
    bool hasParameterAutomation = false;
    bool offlineRender = false;
    std::int64_t musicalEndFrame = 0;
    std::int64_t endFrame = 0;
    std::int32_t latencyFrames = 0;
    std::int64_t songTicks = 0;
    std::vector<TempoSplit> tempoSplits;
    TempoTimeline tempoTimeline{{}, 120.0, 1, time_base::maxArrangementTicks};
    MeterMap meterMap;
    std::vector<ScheduledTrack> tracks; // song tracks, then one per routing node
    std::uint64_t songTrackCount = 0;
    std::vector<AutomationBinding> bindings;
    std::vector<AutomationLane> masterLanes;
    std::int32_t masterVolumeLane = -1;
    std::int32_t masterPanLane = -1;
    std::vector<std::string> warnings;

    // Reads ahead the disk media of every clip overlapping [frame, frame + length)
    // (engine/graph/graph_preparation.cpp). Any thread; may block on the disk.
    void prefetchMedia(std::int64_t frame, std::int64_t length) const;
};

} // namespace velmora
