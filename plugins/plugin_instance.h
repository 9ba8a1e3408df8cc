#pragma once

// Turning a catalogue record into the saved state of a new slot: one temporary
// instance is created at 44,100 Hz with blocks of 512, checked for its role and
// channel layout, its state captured, then released and destroyed. Also the
// checks and helpers the engine's slot loader shares. Message thread only.

#include "model/routing/plugin_state.h"
#include "plugins/plugin_catalog_entry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace juce {
class AudioPluginFormat;
class AudioPluginFormatManager;
class AudioPluginInstance;
class AudioProcessor;
class PluginDescription;
} // namespace juce

namespace velmora {

struct PluginFormatHost;

inline constexpr double slotCreationSampleRate = 44100.0;
inline constexpr int slotBlockSize = 512;
inline constexpr std::uint64_t slotPresetByteLimit = 16777216;

// Creates the program's own processor (built-in instrument or stock effect) for
// a "Velmora" slot, or throws with the factory's sentence for a state it does
// not accept. Null (the default) means the built-in processor factory itself;
// tests install a fake here.
using BuiltinProcessorFactory = std::unique_ptr<juce::AudioPluginInstance> (*)(const PluginState& state);
void setBuiltinProcessorFactory(BuiltinProcessorFactory factory) noexcept;

// The registered format of that name; throws std::runtime_error "Unsupported
// plug-in format: <name>. Choose VST3 or AudioUnit.".
juce::AudioPluginFormat& findPluginFormat(juce::AudioPluginFormatManager& formats, const std::string& name);

// Whether the described module still exists (false for a refused module path
// or an unknown format).
bool pluginStillExists(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& description);

// Whether the slot is an active outside plug-in slot whose saved identity is
// consistent and whose module still exists. Throws std::runtime_error "Invalid
// plug-in identity: <name>" for an inconsistent identity.
bool hostedPluginAvailable(juce::AudioPluginFormatManager& formats, const PluginState& slot);

// The state of a new slot for the record, in an instrument or an effect slot.
PluginState createPluginInstance(PluginFormatHost& host, const PluginCatalogEntry& record, bool asInstrument);

// Throws std::runtime_error unless the instance can play the role.
void checkInstanceRole(juce::AudioPluginInstance& instance, bool asInstrument, const std::string& name);

// Gives the processor a channel-strip layout (the first candidate that works,
// in the fixed search order); false when none does.
bool chooseChannelStripLayout(juce::AudioProcessor& processor, bool isInstrument, bool preferSidechain);

// Chooses the layout and prepares the processor at the rate with blocks of 512;
// throws std::runtime_error "Plug-in does not support a mono or stereo
// channel-strip layout." when no layout fits.
void prepareSlotProcessor(juce::AudioProcessor& processor, bool isInstrument, double sampleRate);

// The state with its preset replaced by the Base64 text of the processor's
// state; throws std::runtime_error "This plug-in's preset exceeds the 16 MiB
// project limit." for more than 16,777,216 bytes.
PluginState captureSlotPreset(juce::AudioProcessor& processor, PluginState state);

} // namespace velmora
