#pragma once

// Turning a captured MIDI take into song content: one new pattern holding the take's
// notes and controllers, one clip placing it at the take's start (on the armed track or
// on a new instrument track copied from it) and, when the take bent pitch, one new
// pitch-bend lane. keepRecordedMidiTake first refuses everything that would damage music
// already in the project. Every refusal is a std::invalid_argument with the user's whole
// sentence, and the caller's song changes only on success; the take stays with the caller.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/song.h"

namespace velmora {

enum class MidiTakeDestination : std::uint32_t { SameTrack = 0, SeparateTrack = 1 };

struct MidiTakePlacement {
    std::int32_t trackIndex = -1; // -1: nothing was placed
    std::string patternId;
    std::string clipId;
    std::string trackId;

    bool operator==(const MidiTakePlacement&) const = default;
};

// Events are in absolute song ticks, in capture order; bend values are raw 0-16383.
// With `trackIndex` the take goes onto that track, without it onto a new track.
MidiTakePlacement applyMidiTake(Song& song, const Track& templateTrack, const std::vector<Note>& notes,
                                const std::vector<ControllerEvent>& controllers,
                                const std::vector<AutomationPoint>& pitchBends, std::int64_t startTick,
                                std::optional<std::int32_t> trackIndex);

MidiTakePlacement keepRecordedMidiTake(Song& current, const Song& takeStart, const std::string& armedTrackId,
                                       const std::vector<Note>& notes, const std::vector<ControllerEvent>& controllers,
                                       const std::vector<AutomationPoint>& pitchBends, std::int64_t startTick,
                                       MidiTakeDestination destination);

// The first track with the identity; refuses an empty or unknown one.
const Track& requireArmedMidiTrack(const Song& song, const std::string& trackId);

// Whether a sustain, sostenuto or hold pedal may be down somewhere in [from, to), from
// the track's own controllers or its Read controller lanes.
bool pedalMayHoldInRange(const Song& song, const Track& track, std::int64_t from, std::int64_t to);

// Whether a frozen-track pair names the track as its source or its rendered audio.
bool isTrackFrozen(const Song& song, const Track& track);

} // namespace velmora
