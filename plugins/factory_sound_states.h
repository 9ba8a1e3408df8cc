#pragma once

// The slot states of the factory sounds: a factory preset becomes a built-in
// instrument or stock effect slot (PluginState), or for the eight 808 sounds a
// melodic sampler (SamplerSettings) playing a generated waveform. The 808 table
// is built once per process; every copy shares its eight assets. Any thread.

#include "model/routing/plugin_state.h"
#include "model/audio/sampler.h"

#include <string>
#include <vector>

namespace velmora {

struct FactoryPreset;

// The display word of a built-in instrument kind ("Poly Synth"); std::invalid_argument
// "Unknown Velmora instrument." for any other kind.
std::string builtinInstrumentWord(const std::string& kind);
// A new built-in instrument slot of the kind (a fresh slot identity), without a preset.
PluginState newBuiltinInstrumentSlot(const std::string& kind);

// A new built-in instrument slot carrying the preset identity (may be empty) in
// its sound text; "Factory preset belongs to a different instrument." when the
// preset names another kind, "Unknown Velmora instrument." for another kind.
PluginState factoryPresetState(const std::string& kind, const std::string& presetId);

bool isDrumPreset(const FactoryPreset& preset);
bool isBassPreset(const FactoryPreset& preset);

// The sampler of an 808 preset ("808-1" to "808-8"); "Choose a Velmora 808 preset." otherwise.
SamplerSettings builtin808Preset(const std::string& presetId);

// The instrument or effect slot of a factory preset, its display name ending in
// " — " and the preset's name; "Use builtin808Preset for a sampler sound." for an 808.
PluginState factoryPresetPluginState(const std::string& presetId);

// The eight 808 samplers in catalogue order; only builtin808Preset calls it.
std::vector<SamplerSettings> makeBuiltin808Presets();

} // namespace velmora
