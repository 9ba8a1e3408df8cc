#pragma once

// The parameter sets of the built-in instruments: the drum synth's sixteen pads,
// the poly synth and the FM keys. Everything that addresses an instrument
// parameter by id or position (the processor, the voice engine, the state blob,
// the factory presets, the editor) reads these tables. Plain C++, no JUCE.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class InstrumentKind { drumSynth, polySynth, fmKeys };

// One parameter: a continuous range when step is 0, else values on the step grid.
struct InstrumentParameterSpec {
    std::string id;
    std::string name;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    float step = 0.0f;
};

// "drumsynth", "polysynth" or "fmkeys" (exact bytes); nothing for any other text.
std::optional<InstrumentKind> instrumentKindFromText(std::string_view kind);
const char* instrumentKindText(InstrumentKind kind);

// The kind's parameters in their fixed order (the parameter index order
// everywhere): drum synth 162, poly synth 26, FM keys 15. Built once, thread-safely.
const std::vector<InstrumentParameterSpec>& instrumentParameterSpecs(InstrumentKind kind);

// Parameters that existed before the sound-engine switch: the position of
// "character" in the list (drum synth 161, poly synth 18, FM keys 10).
int instrumentLegacyParameterCount(InstrumentKind kind);

// The drum kit: sixteen pads on notes 36-51, ten parameters a pad, then master.
inline constexpr int drumPadCount = 16;
inline constexpr int drumParametersPerPad = 10;
inline constexpr int drumFirstNote = 36;
inline constexpr int drumMasterIndex = drumPadCount * drumParametersPerPad;

// Offsets of a pad's parameters within its group of ten.
namespace drum_parameter {
inline constexpr int engine = 0;
inline constexpr int tune = 1;
inline constexpr int decay = 2;
inline constexpr int tone = 3;
inline constexpr int noise = 4;
inline constexpr int transient = 5;
inline constexpr int drive = 6;
inline constexpr int gain = 7;
inline constexpr int pan = 8;
inline constexpr int choke = 9;
} // namespace drum_parameter

// Pad names ("Kick" ... "Ride") and the synthesis model each pad starts with.
const std::array<const char*, drumPadCount>& drumPadNames();
const std::array<int, drumPadCount>& drumPadDefaultEngines();

} // namespace velmora
