#pragma once

// Faders, pan knobs, mute and solo buttons of every mixer channel (a track, a
// bus or return, or the master) change the song through setMixerValue. The edit
// is optimistic: a control reads the channel with mixerChannelState, keeps it
// while the user drags and hands it back with the new value; the edit is refused
// when the channel or its gain and pan automation changed in between. Refusals
// are std::invalid_argument and leave the song untouched. Message thread.

#include <cstdint>
#include <string>
#include <vector>

#include "model/automation/automation.h"

namespace velmora {

struct Song;

enum class MixParameter : std::int32_t { Gain = 0, Pan = 1, Mute = 2, Solo = 3 };

// A gain or pan lane aimed at a channel.
struct MixerLaneSummary {
    std::string id;
    AutomationTarget target = AutomationTarget::Volume;
    std::uint64_t revision = 0;
    AutomationReadMode readMode = AutomationReadMode::Read;
    bool hasPoints = false;

    bool operator==(const MixerLaneSummary&) const = default;
};

struct MixerChannelState {
    // The channel kinds of the mixer's controls (the solo router's lookup has its own,
    // coarser MixerChannelKind).
    enum class Kind : std::int32_t { Track = 0, Bus = 1, Return = 2, Master = 3 };

    std::string identity; // empty = the master
    Kind kind = Kind::Track;
    float gain = 0.0f; // a track allows 0..1, other kinds 0..2
    float pan = 0.0f;
    bool mute = false;
    bool solo = false; // tracks only
    bool locked = false; // tracks only
    std::uint64_t revision = 0; // the track's or the master's; 0 for buses and returns
    std::vector<MixerLaneSummary> lanes; // by lane identity, byte order

    bool operator==(const MixerChannelState&) const = default;
};

// The channel with the identity (empty: the master) as its controls show it.
MixerChannelState mixerChannelState(const Song& song, const std::string& identity);

// True when the song changed; false when the value was already in place.
bool setMixerValue(Song& song, const MixerChannelState& expected, MixParameter parameter, double value);

} // namespace velmora
