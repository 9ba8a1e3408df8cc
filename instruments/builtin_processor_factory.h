#pragma once

// The only road from a saved slot of the program's own format ("Velmora") to a
// live processor: the slot's identity chooses the processor, its description
// text (a "VELMORA" XML element) its initial sound. The plug-in host and the
// engine's slot loader call it; the loader restores the slot's saved state
// blob afterwards (setStateInformation), which the factory never reads.
//
// Keeps no state; may run on any thread. The returned processor is not prepared.

#include "instruments/presets/factory_preset_values.h"
#include "model/routing/plugin_state.h"

#include <memory>
#include <string>

namespace juce {
class AudioPluginInstance;
class AudioProcessor;
} // namespace juce

namespace velmora {

inline constexpr const char* builtinFormatName = "Velmora";
inline constexpr const char* builtinInstrumentPrefix = "velmora.instrument.";
inline constexpr const char* builtinEffectPrefix = "velmora.stock.";

// Builds the processor the state names, with its initial sound: the factory
// preset (or the instrument's default preset), "character" 0 for first-generation
// descriptions, the initial "PARAM" values and the "wet" rule, in that order.
// Throws std::invalid_argument with the sentence of the first fault; nothing of
// a half-built processor survives.
std::unique_ptr<juce::AudioPluginInstance> parseBuiltinIdentity(const PluginState& state);

// Sets the float parameters named in the map, all or nothing: every entry is
// checked first (the id must name a juce::AudioParameterFloat: "Unresolved
// factory parameter: <id>"; the value must be finite and inside its range:
// "Invalid factory parameter: <id>"), then all are set in map order through the
// notifying setter. Runs on the thread that owns the processor's editor, or
// before the processor reaches an audio thread.
void applyFactoryParameters(juce::AudioProcessor& processor, const ParameterValueMap& values);

// The stock effect of a kind ("eq", "compressor", ...). Throws
// std::invalid_argument "Unknown Velmora effect." for a kind it does not have.
std::unique_ptr<juce::AudioPluginInstance> createStockProcessor(const std::string& kind);

// The Sound Lab instrument carrying the patch of a "velmora.instrument.aisynth"
// slot; the patch's refusals pass through.
std::unique_ptr<juce::AudioPluginInstance> createSoundLabProcessor(const PluginState& state);

} // namespace velmora
