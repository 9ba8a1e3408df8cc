#pragma once

// The arrangement engine plays a Song through the audio device. All public
// operations run on the message thread (they throw "Arrangement controls must run
// on the main thread." elsewhere) except the read-outs that only load atomics and
// processTestBlock. The audio thread reads only the immutable prepared schedule and
// the graph a load built before the device could call in; it never allocates, locks
// or waits (engine/arrangement/engine_impl.h holds the realtime side).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/capture/audio_capture_types.h"
#include "engine/controls/audio_input_endpoints.h"
#include "engine/capture/audio_take_rules.h"
#include "engine/monitoring/input_monitoring.h"
#include "engine/monitoring/live_midi_types.h"
#include "engine/controls/live_plugin_editors.h"
#include "engine/monitoring/midi_history.h"
#include "engine/capture/midi_take_types.h"
#include "engine/realtime/played_server_frames.h"
#include "platform/audio/output_destination.h"

namespace juce {
class AudioIODeviceType;
class AudioProcessor;
} // namespace juce

namespace velmora {

class BrowserLoopPreview;
class PreparedAudioCapture;
struct Song;
struct AudioAsset;
class AudioRenderSink;
struct AudioRenderControl;
struct TrackMeterLevels;
struct TrackMixReading;
struct SendState;
struct PluginSlotParameter;

namespace arrangement_detail {
struct EngineProcessorFactory;
}

// The configured live device; rate 0 means the device's own.
struct AudioDeviceSettings {
    std::string outputDeviceName;
    double sampleRate = 0.0;
    std::int32_t bufferSize = 256;
    std::string inputDeviceName;
    std::string inputEndpointIdentity;
    std::vector<std::int32_t> inputChannels; // ascending, 0-127

    bool operator==(const AudioDeviceSettings&) const = default;
};

// One output device that could be created, with what it offers (8-192 kHz, 32-8,192 frames).
struct AudioOutputDevice {
    std::string name;
    std::vector<double> sampleRates;
    std::vector<std::int32_t> bufferSizes;

    bool operator==(const AudioOutputDevice&) const = default;
};

// One loaded slot instance of the graph: its channel's key (the track or node id),
// the slot's id and the instance the engine owns.
struct LoadedSlotInstance {
    std::string channelKey;
    std::string slotId;
    juce::AudioProcessor* instance = nullptr;
};

enum class CountIn : std::int32_t { Off = 0, OneBar = 1, TwoBars = 2 };

// Why the audio thread stopped playback (0: it did not).
enum class PlaybackFailureCode : std::int32_t {
    None = 0,
    PluginThrew = 1,
    InvalidAudio = 2,
    InvalidLatency = 3,
    OutputChanged = 4,
    InvalidTransport = 5,
    PadOutputsLost = 6,
    LatencyChangedDuringExport = 7,
    DelayMemoryExceeded = 8,
};

// A consistent copy of one channel's published mix state.
struct TrackMixSnapshot {
    float volume = 0.0f;
    float pan = 0.0f;
    float leftGain = 0.0f;
    float rightGain = 0.0f;
    std::uint32_t flags = 0; // 0 volume lane, 1 pan lane, 2 muted, 3 soloed, 4 sounding, 5 valid
};

struct AudioEngineStatistics {
    std::uint64_t graphLoads = 0;
    std::uint64_t deviceStarts = 0;
    std::uint64_t slotRestores = 0;
    std::uint64_t lastPreparedSchedule = 0;
    std::uint64_t lastPublishedSchedule = 0;
    std::uint64_t adoptedSchedule = 0;
    std::uint64_t blocksProcessed = 0;
    std::uint64_t blocksOverrun = 0;
    double longestBlockSeconds = 0.0;
    std::uint64_t mediaMisses = 0;
    std::uint64_t mediaBytes = 0;
    std::uint64_t soundingNotes = 0;
    std::int64_t noteIdentitiesIssued = 0;
    std::uint64_t latencyReplans = 0;
    std::uint64_t delayMemoryBytes = 0;
    std::uint64_t latencyReplansAgain = 0; // the same counter as latencyReplans
    std::uint64_t deviceReuses = 0;
};

class ArrangementEngine {
public:
    // The immutable streaming form of one song (engine/schedule/prepared_schedule.h).
    struct PreparedSchedule;
    class Impl;
    // Captured outputs and isolated channels of an offline range render
    // (engine/offline_render/offline_render.h).
    struct OfflineRoutingOptions;

    ArrangementEngine();
    // Unloads (closing the device); never throws.
    ~ArrangementEngine();
    ArrangementEngine(const ArrangementEngine&) = delete;
    ArrangementEngine& operator=(const ArrangementEngine&) = delete;

    // Builds the graph and first schedule of the song; with liveDevice also opens the
    // audio device and registers the engine as its callback (last). Any failure leaves
    // the engine unloaded with its device closed and propagates unchanged.
    void load(const Song& song, bool liveDevice, double sampleRate);
    // As load, but keeps a running live device open.
    void reload(const Song& song, bool liveDevice, double sampleRate);
    // Removes the device callback first, then tears the graph down and closes the device.
    void unload();

    // Replaces every device type of an empty engine (self-checks and tests drive the
    // engine from a device of their own).
    void useSyntheticDeviceType(std::unique_ptr<juce::AudioIODeviceType> type);
    // Stores the settings for the next load of an unloaded engine.
    void retainDeviceSettings(const AudioDeviceSettings& settings);
    // How plug-in slots are created (built-in processors, hosted plug-ins); only on an
    // unloaded engine. Without one, hosted plug-ins come from the engine's own format
    // manager and built-in slots are reported missing.
    void setProcessorFactory(const arrangement_detail::EngineProcessorFactory& factory);

    // Schedule swap: prepare on any thread, apply on the message thread. An empty
    // prepared schedule (or a false apply) means the graph must be reloaded.
    PreparedSchedule prepareSchedule(const Song& song) const;
    bool applySchedule(PreparedSchedule prepared);
    bool updateSchedule(const Song& song);

    // Runs the block processor without a device (refused while a device is attached).
    void processDeterministic(float* left, float* right, int frames);
    void processDeterministicAt(float* left, float* right, int frames, double timeSeconds);
    // The same from the caller's audio worker; no thread test.
    void processTestBlock(float* left, float* right, int frames);

    // Transport (message thread).
    void play();
    void playWithCountIn(CountIn countIn);
    void pause();
    void stop();
    void seek(double seconds);
    void setLoop(bool enabled, double startSeconds, double endSeconds);

    // The metronome switch: one atomic flag, so it is set and read from any thread
    // without a check (the audio thread reads it each block).
    void setMetronomeEnabled(bool enabled) noexcept;
    bool isMetronomeEnabled() const noexcept;

    // Live mix controls (engine/controls/mix_controls.h; message thread). Setters
    // refuse values outside their limits and return whether a channel, send or
    // parameter took the value; readers return invalid records when nothing matches.
    // A plug-in slot is named by its key (PluginState::id), never by its display name.
    bool setTrackMix(const std::string& trackId, float gain, float pan, bool mute, bool solo);
    bool setSendGain(const std::string& trackId, const std::string& sendId, float level);
    bool setSendPreview(const std::string& trackId, const std::string& sendId, std::optional<float> level);
    bool setPluginParameter(const std::string& trackId, const std::string& slotId, const std::string& parameterId,
                            float value);
    TrackMeterLevels trackMeter(const std::string& trackId) const;
    TrackMixReading trackMixState(const std::string& trackId) const;
    SendState sendState(const std::string& trackId, const std::string& sendId) const;
    std::optional<float> findAutomationBinding(const std::string& trackId, const std::string& slotId,
                                               const std::string& parameterId) const;
    std::vector<PluginSlotParameter> pluginSlotParameters(const std::string& trackId, const std::string& slotId) const;
    // The parameters a slot of `song` offers to be linked: those the loaded graph binds,
    // or, with no graph loaded (the output opens at the first Play, or there is none),
    // those a processor made from the saved slot binds once it plays, with their saved
    // values. Empty for a bypassed, frozen, missing or refused slot. Message thread.
    std::vector<PluginSlotParameter> pluginSlotParameters(const Song& song, const std::string& trackId,
                                                          const std::string& slotId) const;

    // Message thread: on a JACK device, where the song sounded on the server's clock since
    // the last call (engine/realtime/played_server_frames.h), oldest first.
    std::vector<PlayedServerFrames> collectPlayedServerFrames();

    // Read-outs (any thread unless noted).
    double countInSecondsRemaining() const noexcept;
    double countInEndTime() const noexcept;
    // Compensation latency plus the live device's output latency and buffer.
    double outputLatencySeconds() const noexcept;
    double positionSeconds() const noexcept;
    double durationSeconds() const;
    double sampleRate() const noexcept;
    bool isLoaded() const noexcept;
    bool isPlaying() const noexcept;
    bool isCountingIn() const noexcept;
    std::pair<float, float> masterPeaks() const noexcept;
    std::pair<float, float> trackOutputPeaks(int channel) const noexcept;
    TrackMixSnapshot trackMixState(int channel) const noexcept;
    std::string playbackError() const;
    std::vector<std::string> playbackWarnings() const; // message thread
    AudioEngineStatistics audioStatistics() const noexcept;
    int compensationLatencyFrames() const noexcept;
    // Message thread: whether a live device drives the loaded engine without a failure at
    // its rate, and the device's name, or "No audio output device" when there is none.
    bool isLiveOutputReady() const;
    std::string outputDeviceStatus() const;
    // Message thread: the connections of the open device's ports that could not be made
    // when it opened, their other end missing (JACK), as the full names of the port that
    // sounds and the port that listens. The device tries them again when it next opens.
    std::vector<std::pair<std::string, std::string>> deviceConnectionsNotMade() const;
    // Message thread: where the open device's sound goes: each output of a JACK device
    // with the programs it is connected to now (none when connected to nothing), else one
    // entry with the device's name; empty without an open device.
    std::vector<OutputDestination> deviceOutputDestinations() const;

    // Live MIDI monitor sessions (engine/monitoring/live_midi_monitor.cpp). Opening
    // checks the message thread; the others run on any thread and never block.
    MidiMonitorHandle openMidiMonitor(const std::string& trackId, bool audible);
    void closeMidiMonitor(MidiMonitorHandle handle) noexcept;
    bool setMidiMonitorAudible(MidiMonitorHandle handle, bool audible) noexcept;
    bool isMidiMonitorOpen(MidiMonitorHandle handle) const noexcept;
    bool monitorsShareTrack(MidiMonitorHandle first, MidiMonitorHandle second) const noexcept;
    // MIDI input thread: queues one event for the audio thread; false when refused.
    bool submitMonitorEvent(MidiMonitorHandle handle, const LiveMidiEvent& event) noexcept;
    TransportSnapshot transportSnapshot() const noexcept;
    MidiMonitorCounters midiMonitorCounters() const noexcept;
    // Note audition (message thread): starts a note on a MIDI track's instrument (a kit
    // member plays its kit source's pad note) and returns its identity; releases one
    // note (0 and unknown identities do nothing) or all of them.
    std::uint64_t auditionNote(const std::string& trackId, int pitch, int velocity);
    void releaseAuditionNote(std::uint64_t identity);
    void releaseAllAuditionNotes();

    // Solo audition (message thread): the buses and returns heard alone, without
    // changing the song; an empty list ends the audition.
    std::vector<std::string> soloAudition() const;
    void setSoloAudition(const std::vector<std::string>& ids);

    // Audio input monitoring (message thread): the capture endpoints; the input routes of
    // audio tracks (refused unless every route is valid; publishing can fail when the
    // audio thread holds the mailbox); one status per route; the round trip in seconds.
    std::vector<AudioInputEndpoint> availableAudioInputs() const;
    void setTrackInputs(const std::vector<TrackInputAssignment>& assignments);
    std::vector<InputMonitoringStatus> inputMonitoringStatus() const;
    double inputRoundTripLatency() const;
    // A synthetic input device for a loaded deterministic engine, and one block rendered
    // with caller-supplied inputs on the calling thread.
    void setSyntheticInputTopology(const std::vector<std::int32_t>& channels, std::int32_t inputLatency,
                                   std::int32_t outputLatency, const std::string& name, const std::string& identity);
    void processSyntheticInput(const float* const* inputs, int inputCount, float* outLeft, float* outRight, int frames,
                               double timeSeconds);

    // Output previews (message thread): a private output-only engine at this engine's
    // rate, or a browser loop preview, mixed into this engine's output; an empty pointer
    // detaches. Retired previews are stopped and released by collectRetiredPreviews;
    // retireOutputPreviews detaches everything and says whether every slot is empty.
    void attachOutputPreview(std::shared_ptr<ArrangementEngine> preview);
    void detachOutputPreview();
    void startLoopPreview(std::shared_ptr<BrowserLoopPreview> preview);
    void collectRetiredPreviews();
    bool retireOutputPreviews();

    // Audio device settings (message thread): the current setup, the outputs and what
    // they offer, a checked new setup (reconnecting a live arrangement), and the
    // reconnection that reloads the running song on the configured device at the same
    // position (false: nothing live to reconnect).
    AudioDeviceSettings audioDeviceSettings() const;
    std::vector<AudioOutputDevice> availableAudioOutputs() const;
    void applyAudioDeviceSettings(const AudioDeviceSettings& settings);
    bool reconnectAudioDevice();

    // Live plug-in editors (message thread), of the slot with the key `slotId`. The windows
    // come from the factory the layer that hosts editor windows installs; without one no
    // editor is shown.
    void setLiveEditorWindowFactory(arrangement_detail::LiveEditorWindowFactory factory);
    bool showPluginEditor(const std::string& trackId, const std::string& slotId,
                          std::function<void(const PluginState&)> onStateSaved, std::function<void()> onLinkedInputGain,
                          std::function<bool()> canSave);
    bool commitPluginEditors();
    bool hasPendingPluginEdits() const;
    int discardPluginEdits();
    void closePluginEditors();
    // The slot's saved state with the playing processor's state as its preset; waits
    // (at most 2.5 s) for a block to confirm hosted VST3 changes on a device-driven graph.
    PluginState captureLivePluginPreset(const std::string& trackId, const std::string& slotId);
    void setSyntheticPresetCapture(bool enabled);

    // What the self-checks' plug-in test access reads (message thread): whether the graph
    // plays on the audio device, its slot instances in channel and slot order, and the
    // key of the channel that hosts a channel's slot, resolved as the mix controls and
    // editors resolve it (an empty id: the master; a kit owner's inserts: its kit mix).
    bool loadedOnAudioDevice() const;
    std::vector<LoadedSlotInstance> loadedSlotInstances() const;
    std::string slotHostKey(const std::string& channelId, const std::string& slotId) const;

    // Realtime MIDI history (message thread): drains every record written since the
    // last call; follows (or, with null, stops following) a retained source context;
    // the graph generation and serial of the applied schedule (0, 0 without one).
    std::vector<MidiHistoryRecord> takeMidiHistory();

    // MIDI takes (engine/capture/midi_take_capture.h). Beginning checks the message
    // thread; the others do not (the live engine is the only caller).
    std::uint64_t beginMidiRecording(const std::vector<MidiMonitorHandle>& destinations, std::int64_t startTick,
                                     const RecordingBounds& bounds);
    bool requestMidiTakeStop(std::uint64_t take) noexcept;
    // The status is what a joined audio take reports: 1 a cancel, 13 a take whose MIDI
    // side failed on the message thread.
    void cancelMidiTake(std::uint64_t take, std::int32_t status = 1) noexcept;
    MidiRecordingStatus midiRecordingStatus() const noexcept;
    std::vector<CapturedMidiRecord> takeCapturedMidi();
    // Audio takes (engine/capture/audio_take_session.cpp), message thread: a checked
    // request for startRecordingWriter; the begin of a MIDI take carrying the prepared
    // capture (the handle is emptied); the status and progress of the current capture;
    // its recorded passes once input tail and media are complete; what a failed take
    // kept on disk for recovery.
    AudioCaptureRequest prepareAudioRecording(const std::vector<AudioCaptureDestination>& destinations,
                                              std::int64_t startTick, std::uint64_t lengthLimit,
                                              std::int32_t extraLatency, const RecordingBounds& bounds);
    std::uint64_t beginAudioRecording(const std::vector<MidiMonitorHandle>& midiDestinations,
                                      PreparedAudioCapture& capture);
    AudioRecordingStatus audioRecordingStatus();
    AudioTakeProgress audioTakeProgress() const;
    std::vector<RecordedAudioPass> collectAudioRecording();
    std::vector<RetainedCaptureAudio> retainedAudioRecording() const;
    // The retained source context whose live MIDI the history follows (null: none).
    // Any thread: it only sets the word the audio thread reads at its next block.
    void setRetrospectiveContext(const void* context);
    std::pair<std::uint64_t, std::uint64_t> currentScheduleIdentity() const;

    // Offline renders (engine/offline_render/offline_render.h): a private engine renders the
    // song on the calling thread; its graph work runs on the message thread.
    static void renderOfflineTo(const Song& song, AudioRenderSink& sink, double sampleRate,
                                const AudioRenderControl& control);
    static void renderOfflineRangeTo(const Song& song, AudioRenderSink& sink, double sampleRate,
                                     std::uint64_t startFrame, std::uint64_t endFrame, std::uint64_t tailFrames,
                                     bool exactEdges, const OfflineRoutingOptions& routing,
                                     const AudioRenderControl& control);
    static std::shared_ptr<const AudioAsset>
    renderOfflineRangeAsset(const Song& song, const std::string& name, double sampleRate, std::uint64_t startFrame,
                            std::uint64_t endFrame, std::uint64_t tailFrames, bool exactEdges,
                            const OfflineRoutingOptions& routing, const AudioRenderControl& control);

    Impl& impl() noexcept { return *pimpl; }

private:
    std::unique_ptr<Impl> pimpl;
};

} // namespace velmora
