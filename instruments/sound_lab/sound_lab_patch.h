#pragma once

// The Sound Lab instrument's sound: one flat set of named float values (the patch),
// the fixed table of its 235 parameters, the sixteen drum pads, the eight factory
// patches and the pitch line that the Sound Lab editor shows.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velmora {

// One row of the parameter table. A step of 1 marks a whole-number parameter (a
// choice or a note number); a step of 0 a continuous one.
struct SoundLabParameterSpec {
    std::string id; // key of the value in a patch, in saved states and in descriptors
    std::string name; // display name
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;
    float step = 0.0f;
};

// One complete Sound Lab sound. A fresh patch is not valid until every table row has
// a value; every producer validates before handing a patch out.
struct SoundLabPatch {
    std::int32_t version = 1; // the only supported version
    std::uint64_t tag = 42; // carried unchanged through saving and loading
    std::string name = "Midnight Sub";
    std::map<std::string, float> parameters; // id -> value, ids in byte order

    // Throws std::invalid_argument with the first rule the patch breaks.
    void validate() const;

    bool operator==(const SoundLabPatch&) const = default;
};

inline constexpr std::size_t soundLabParameterCount = 235;
inline constexpr std::size_t soundLabGlobalParameterCount = 27;
inline constexpr std::size_t soundLabPadCount = 16;
inline constexpr std::size_t soundLabParametersPerPad = 13;
inline constexpr std::size_t soundLabFactoryPatchCount = 8;
// "AISYNTH" in the seven high bytes; a factory patch adds its index.
inline constexpr std::uint64_t soundLabFactoryTagBase = 0x414953594E544800ull;

// Values of the "mode" parameter.
inline constexpr int soundLabModeDrums = 0;
inline constexpr int soundLabMode808 = 1;
inline constexpr int soundLabModeBass = 2;
inline constexpr int soundLabModeSynth = 3;

// The table, in its fixed order: 27 global rows, then 13 rows per pad, pad 0 first.
// The processor exposes its parameters in this order. Built once, thread-safely.
const std::vector<SoundLabParameterSpec>& soundLabParameterSpecs();

// The sixteen pad names, indexed by pad.
const std::array<const char*, soundLabPadCount>& soundLabPadNames();

// Factory patch 0-7 (two drum kits, two 808s, two basses, two synths), validated.
// Throws std::invalid_argument "Unknown Sound Lab preset." for any other index.
SoundLabPatch makeSoundLabFactoryPatch(int index);

// The pitch line of the editor: the governing note, its deviation in cents and its
// frequency. Validates the patch first; in Drums a pad outside 0-15 is refused.
std::string soundLabPitchReadout(const SoundLabPatch& patch, int padIndex, int midiNote);

// "C4" for 60, "C-1" for 0, "A4" for 69.
std::string noteNameWithOctave(int midiNote);

} // namespace velmora
