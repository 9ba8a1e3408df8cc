#pragma once

// Instrument and insert slots of the arrangement engine: a slot's saved PluginState
// turned into a running processor, prepared at the engine's rate for 512-frame
// blocks with its bus layout, preset and latency checked. Slots are made on the
// message thread while the engine is not registered with the device.
//
// The built-in processors and the hosted plug-ins are created through
// EngineProcessorFactory, the one seam between the engine and the instruments and
// plug-in host folders: whoever builds the engine fills it from their factories.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "model/routing/plugin_state.h"
#include "model/track.h"

namespace velmora::arrangement_detail {

// What the slot loader needs from the built-in instruments and the plug-in host.
struct EngineProcessorFactory {
    // The built-in processor that a "Velmora" slot names (the instruments' parseBuiltinIdentity);
    // throws for an unknown identity. The loader restores the slot's preset afterwards.
    std::function<std::unique_ptr<juce::AudioPluginInstance>(const PluginState& slot)> createBuiltin;
    // Whether plug-ins of other formats may load in this session (outsidePluginsAllowed).
    // Empty: allowed.
    std::function<bool()> outsidePluginsAllowed;
    // Announces a load to the plug-in load observer (PluginLoadNotice); the load ends when
    // the returned token is released. An empty name announces nothing. Empty: no observer.
    std::function<std::shared_ptr<void>(const std::string& displayName)> announceLoad;
    // The file-or-identifier to create the slot from (builtinCollectionDescription).
    // Empty: the slot's identifier.
    std::function<std::string(const PluginState& slot)> collectionDescription;
    // A copy with the validated normal form of its VST3 path (withNormalisedVst3Path).
    // Empty: unchanged.
    std::function<juce::PluginDescription(const juce::PluginDescription&)> normalisedDescription;
    // Whether the host still finds the plug-in (slotPluginStillExists, after normalising).
    std::function<bool(const juce::PluginDescription&)> pluginStillExists;
    // The engine's format manager creating an instance; null with the error text on failure.
    std::function<std::unique_ptr<juce::AudioPluginInstance>(const juce::PluginDescription&, double sampleRate,
                                                             int blockSize, juce::String& error)>
        createInstance;
    // Applies the first supported channel-strip layout (applyChannelStripLayout).
    std::function<bool(juce::AudioProcessor&, bool isInstrument, bool wantsSidechain)> applyChannelStripLayout;
    // A song must not choose native code to run: why the plug-in catalogue refuses a saved
    // slot of another format (its module is not catalogued as scanned and ready at that
    // path, or its files changed since the scan), as the warning sentence that starts with
    // the slot's display name; empty when the slot may load. Empty: every slot may load.
    std::function<std::string(const PluginState& slot)> catalogRefusal;
};

// The factory every new engine starts with, offline renders' private engines included.
// The application installs its factory (built-ins and hosted plug-ins joined) once at
// start-up. Not on the audio thread.
void setDefaultProcessorFactory(EngineProcessorFactory factory);
EngineProcessorFactory defaultProcessorFactory();

// Fills pluginStillExists and createInstance, where empty, from a format manager.
void useFormatManager(EngineProcessorFactory& factory, juce::AudioPluginFormatManager& formatManager);

// One line of a sample ring in the engine's delay pool.
struct DelayLine {
    float* left = nullptr;
    float* right = nullptr;
    std::int64_t length = 0;
    std::int64_t position = 0;
    std::int64_t fill = 0;
};

// The engine's wrapper of one restored slot.
class Processor final : public juce::AudioProcessorListener {
public:
    explicit Processor(PluginState slot);
    // Stops listening, clears the play head and releases the instance's resources.
    ~Processor() override;
    Processor(const Processor&) = delete;
    Processor& operator=(const Processor&) = delete;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    // Any thread (the instance's own): a latency change updates reportedLatency.
    void audioProcessorChanged(juce::AudioProcessor* processor, const ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override {}
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override {}

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::int32_t preparedLatency = 0; // the latency the current plan was made with
    std::int32_t latencyInUse = 0;
    std::int32_t positionLatency = 0;
    bool sidechainAvailable = false;
    // One of our own processors: its reset() allocates nothing, locks nothing and runs
    // on the audio thread, where a jump of the playhead starts it afresh.
    bool builtin = false;
    std::atomic<std::int32_t> reportedLatency{0}; // the only field other threads write
    PluginState slot;
    DelayLine sidechainDelay;
};

inline constexpr int slotBlockSize = 512;

// Creates the slot's processor, or null when its plug-in is unavailable (not found by
// the host, or outside plug-ins are off). Throws std::runtime_error for a slot that
// cannot be used, the catalogue's refusal included (checked again right before the
// module is loaded); the factory's own exceptions pass through.
// `slowestTempo` is the slowest tempo (BPM) the song plays at: a stock delay sizes its
// ring to what it can reach there (4, the lowest, leaves the full ring).
std::unique_ptr<Processor> loadArrangementPluginSlot(const EngineProcessorFactory& factory, const PluginState& slot,
                                                     bool isInstrument, double sampleRate, bool wantsSidechain,
                                                     bool offlineExport, double slowestTempo = 4.0);

// Before a load touches the running graph: a hosted slot (not bypassed, not built in)
// whose description does not name its identifier and format is refused with
// std::runtime_error "Invalid plug-in identity: " and the slot's display name.
void requireSlotIdentity(const PluginState& slot);

// Whether a hosted slot's plug-in can load: false for a bypassed or built-in slot and
// when outside plug-ins are off; otherwise its identity must hold (requireSlotIdentity
// throws) and the host must still find its module. Says nothing of the catalogue.
bool slotCanLoad(const EngineProcessorFactory& factory, const PluginState& slot);

// What restoring a slot into a channel being prepared sees and changes.
struct SlotRestoreContext {
    const EngineProcessorFactory* factory = nullptr;
    const Track* track = nullptr; // the channel's track (its name starts warnings)
    bool frozen = false;
    bool pluginsSilenced = false;
    // Whether the routing selection holds the slot (the host found its plug-in).
    std::function<bool(const PluginState&)> selectionContains;
    // The catalogue's warning for a slot outside the selection; empty or unset: none.
    std::function<std::string(const PluginState&)> catalogRefusal;
    double sampleRate = 44100.0;
    double slowestTempo = 4.0; // BPM; see loadArrangementPluginSlot
    bool receivesSidechain = false;
    bool offlineExport = false;
    juce::AudioPlayHead* playHead = nullptr;
    std::int64_t* chainLatency = nullptr;
    double* tailSeconds = nullptr;
    std::vector<std::unique_ptr<Processor>>* slots = nullptr;
    std::vector<std::string>* warnings = nullptr;
    std::atomic<std::uint64_t>* slotRestores = nullptr;
};

// Restores one slot into the channel; true when a processor was added. A missing
// plug-in, or one the catalogue refuses, adds a warning and is skipped; any other
// problem throws and fails the load.
bool restoreArrangementPluginSlot(SlotRestoreContext& context, const PluginState& slot, bool isInstrument);

// The identity a slot's parameter is bound by (automation lanes, controller links);
// empty for a parameter without one, which is not bound.
juce::String boundParameterId(juce::AudioProcessorParameter& parameter);

// The processor's latency as it will render, read on the message thread before an
// offline render publishes its result: 0 ... 10 x sampleRate frames.
int readFinalPluginLatency(juce::AudioPluginInstance& processor, double sampleRate);

} // namespace velmora::arrangement_detail
