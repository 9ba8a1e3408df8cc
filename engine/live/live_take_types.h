#pragma once

// What a MIDI take of the live engine hands out: the stored passes and the progress
// read-out the workspace polls while the take runs.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/capture/audio_capture_types.h"
#include "engine/capture/midi_take_types.h"
#include "engine/live/midi_take_recorder.h"
#include "model/note.h"

namespace velmora {

// One finished pass of one track.
struct MidiTakePass {
    std::string trackId;
    RecordedMidi recorded;
    std::int32_t passIndex = 0;
    std::int64_t startTick = 0, endTick = 0;
    std::uint64_t startClock = 0, endClock = 0; // the engine's device clock in frames
    bool complete = false; // the pass reached its range end
};

struct MidiTakeTrackView {
    std::string trackId;
    std::int32_t passIndex = 0;
    std::int64_t startTick = 0, endTick = 0;
    bool live = false; // the open pass of a take that has not ended
    bool complete = false; // stored passes only
    std::vector<Note> notes;
    std::vector<std::int32_t> heldPitches; // live views only
    bool truncated = false;
};

struct MidiTakeStatus {
    std::uint64_t takeId = 0;
    RecordingBounds bounds;
    bool started = false, ended = false, failed = false;
    std::string failure; // why a failed take ended: its sentence, also among the capture warnings
    std::int32_t passIndex = 0;
    std::int64_t positionTick = 0;
    std::vector<MidiTakeTrackView> views;
    AudioTakeProgress audio; // the joined audio take's progress; empty without one
};

} // namespace velmora
