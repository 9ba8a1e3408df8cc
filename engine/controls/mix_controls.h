#pragma once

// What the mix, send and parameter controls of ArrangementEngine read back from the
// running graph (engine/controls/mix_controls.cpp). Track identities are resolved
// like every engine control: with an applied schedule an empty identity names the
// master channel, and a shared-kit member names the channel that plays its kit. A
// plug-in slot is named by its key (PluginState::id), as the song, its automation
// lanes and MIDI links name it; its display name need not be unique.

#include <string>

namespace velmora {

// Decaying peaks of one channel's bus input, output and side-chain input.
struct TrackMeterLevels {
    float inputLeft = 0.0f;
    float inputRight = 0.0f;
    float outputLeft = 0.0f;
    float outputRight = 0.0f;
    float sidechainLeft = 0.0f;
    float sidechainRight = 0.0f;
    bool valid = false;
};

// One channel's published mix state, decoded.
struct TrackMixReading {
    float volume = 0.0f;
    float pan = 0.0f;
    float leftGain = 0.0f;
    float rightGain = 0.0f;
    bool valid = false;
    bool published = false;
    bool gainAutomated = false;
    bool panAutomated = false;
    bool muted = false;
    bool soloed = false;
    bool sounding = false;
};

struct SendState {
    float level = 0.0f; // the applied level while automation drives the send, else the set level
    float setLevel = 0.0f;
    float appliedLevel = 0.0f; // what the last rendered block applied, previews included
    bool valid = false;
    bool automated = false;
    bool hasAutomation = false;
    bool previewing = false;
    bool active = false;
};

struct PluginSlotParameter {
    std::string parameterId;
    std::string parameterName;
    float value = 0.0f; // normalised
};

} // namespace velmora
