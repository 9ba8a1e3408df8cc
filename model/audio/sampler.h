#pragma once

// The built-in sampler of a MIDI track: a melodic zone or a drum rack of pads.

#include <cstdint>
#include <string>
#include <vector>

#include "model/audio/shared_audio.h"

namespace velmora {

// One sample zone. Equality compares `asset` last, after every other field.
struct SamplerSource {
    SharedAudioAsset asset; // null = empty slot
    std::uint64_t startFrame = 0;
    std::uint64_t endFrame = 0; // 0 = the whole sample
    std::uint64_t loopStart = 0;
    std::uint64_t loopEnd = 0;
    bool loop = false;
    bool reverse = false;
    std::int32_t rootNote = 60;
    float gain = 1.0f;
    float pan = 0.0f;
    float tune = 0.0f; // semitones
    float attack = 0.001f;
    float decay = 0.05f;
    float sustain = 1.0f;
    float release = 0.08f;
    std::int32_t chokeGroup = 0; // 0 = no choke
    std::string output; // empty = the track's own output

    bool operator==(const SamplerSource& other) const;
};

struct SamplerPad {
    std::int32_t note = 0;
    std::string name;
    SamplerSource source;
    bool oneShot = false;

    bool operator==(const SamplerPad&) const = default;
};

struct SamplerSettings {
    std::int32_t type = 0; // 0 = melodic sampler, 1 = drum rack
    SamplerSource source;
    std::vector<SamplerPad> pads;
    bool mono = false;
    bool legato = false;
    float portamento = 0.08f; // seconds
    std::int32_t voices = 64;

    bool operator==(const SamplerSettings&) const = default;
};

} // namespace velmora
