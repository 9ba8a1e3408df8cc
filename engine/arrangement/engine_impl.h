#pragma once

// The inside of ArrangementEngine. Message-thread members build and tear down the
// graph; audio-thread members (marked) run inside processArrangementBlock and never
// allocate, lock or wait. The two meet only through the three-slot mailboxes, the
// atomics below and the graph built before the device callback was registered.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <new>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "audio_processing/loudness/loudness_meter.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/monitoring/input_monitoring.h"
#include "engine/realtime/live_input_hooks.h"
#include "engine/realtime/played_server_frames.h"
#include "engine/monitoring/midi_history.h"
#include "engine/monitoring/note_audition.h"
#include "engine/monitoring/output_previews.h"
#include "engine/monitoring/solo_audition.h"
#include "engine/graph/plugin_slot.h"
#include "engine/graph/routing_selection.h"
#include "engine/schedule/prepared_schedule.h"
#include "engine/schedule/schedule_compatibility.h"
#include "engine/graph/track_channel.h"
#include "model/routing/routing_graph.h"
#include "platform/audio/jack_audio_device.h"

namespace velmora {

inline constexpr std::size_t maxCursorChannels = 193;
inline constexpr std::size_t delayPoolFloats = 8'388'608;
inline constexpr int maxCountInClicks = 128;

struct TrackWorkers; // engine/realtime/track_workers.h

enum class MailboxSlotState : std::int32_t { Free = 0, Writing = 1, Ready = 2, Taken = 3 };

// The message thread's half of a three-slot mailbox: claims (-> Writing) the first
// slot that is Free or Ready (a newer publication replaces an unread one); the slot's
// index, or -1 when every slot is being written or read.
template <typename Slot, std::size_t count>
int claimWritableSlot(std::array<Slot, count>& slots) noexcept
{
    for (std::size_t i = 0; i < count; ++i) {
        auto& state = slots[i].state;
        std::int32_t current = state.load(std::memory_order_acquire);
        if ((current == static_cast<std::int32_t>(MailboxSlotState::Free)
             || current == static_cast<std::int32_t>(MailboxSlotState::Ready))
            && state.compare_exchange_strong(current, static_cast<std::int32_t>(MailboxSlotState::Writing),
                                             std::memory_order_acq_rel))
            return static_cast<int>(i);
    }
    return -1;
}

// The audio thread's half of a three-slot mailbox: claims (Ready -> Taken) the
// ready slot with the newest serial above `newerThan`, or returns null when there
// is none or the writer took it back meanwhile.
template <typename Slot, std::size_t count>
Slot* claimNewestReadySlot(std::array<Slot, count>& slots, std::uint64_t newerThan) noexcept
{
    constexpr auto ready = static_cast<std::int32_t>(MailboxSlotState::Ready);
    Slot* chosen = nullptr;
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == ready && slot.serial > newerThan) {
            newerThan = slot.serial;
            chosen = &slot;
        }
    std::int32_t expected = ready;
    if (chosen == nullptr
        || !chosen->state.compare_exchange_strong(expected, static_cast<std::int32_t>(MailboxSlotState::Taken),
                                                  std::memory_order_acq_rel))
        return nullptr;
    return chosen;
}
enum class TransportCommandKind : std::int32_t { Play = 0, Pause = 1, Seek = 2, Stop = 3, Loop = 4 };

using CursorArray = std::array<TrackCursor, maxCursorChannels>;

struct TransportCommand {
    std::int32_t kind = 0;
    std::int64_t position = 0;
    std::int64_t loopEnd = 0;
    std::int64_t loopStart = 0;
    bool loopEnabled = false;
    bool playing = false;
    std::uint64_t relocationSerial = 0;
    std::uint64_t scheduleSerial = 0;
    double positionBeats = 0.0, loopStartBeats = 0.0, loopEndBeats = 0.0;
    std::uint64_t countInSerial = 0;
    std::int64_t countInFrames = 0;
    std::int32_t clickCount = 0;
    std::array<std::int64_t, maxCountInClicks> clickFrames{};
    std::array<std::uint8_t, maxCountInClicks> clickAccents{};
    CursorArray startCursors;
    CursorArray loopStartCursors;
};

struct TransportSlot {
    TransportCommand command;
    std::atomic<std::int32_t> state{0};
    std::uint64_t serial = 0;
};

struct ScheduleSlot {
    std::shared_ptr<const ArrangementEngine::PreparedSchedule::Data> holder; // written only while Writing
    std::atomic<std::int32_t> state{0};
    std::uint64_t serial = 0;
};

// The shared memory of every compensation delay line. Taken from calloc so that the
// kernel hands out zero pages only as delay lines touch them; a load commits the part
// its lines use, so the audio thread does not take those page faults.
class DelayPool {
public:
    DelayPool() = default;
    ~DelayPool() { std::free(floats); }
    DelayPool(const DelayPool&) = delete;
    DelayPool& operator=(const DelayPool&) = delete;

    // Message thread, while the audio thread cannot see the engine.
    void allocate(std::size_t count)
    {
        release();
        floats = static_cast<float*>(std::calloc(count, sizeof(float)));
        if (floats == nullptr)
            throw std::bad_alloc();
        length = count;
    }
    void release() noexcept
    {
        std::free(floats);
        floats = nullptr;
        length = 0;
    }
    float* data() const noexcept { return floats; }
    std::size_t size() const noexcept { return length; }
    // Message thread: writes a zero into each page of the first `count` floats
    // (volatile, so the stores are kept), committing them.
    void commitFirst(std::size_t count) noexcept
    {
        volatile float* touch = floats;
        const std::size_t end = std::min(count, length);
        for (std::size_t i = 0; i < end; i += 1024)
            touch[i] = 0.0f;
    }

private:
    float* floats = nullptr;
    std::size_t length = 0;
};

// Flushes denormals for its lifetime and restores the caller's mode on every exit.
class DenormalGuard {
public:
    DenormalGuard() noexcept;
    ~DenormalGuard();
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    std::intptr_t saved = 0;
};

class ArrangementEngine::Impl final : public juce::AudioIODeviceCallback, public juce::AudioPlayHead {
public:
    using Data = ArrangementEngine::PreparedSchedule::Data;

    Impl();
    ~Impl() override;

    // Device callbacks (audio thread, except as the device drives them).
    void audioDeviceIOCallbackWithContext(const float* const* inputs, int inputCount, float* const* outputs,
                                          int outputCount, int frames,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError(const juce::String& message) override;
    juce::Optional<PositionInfo> getPosition() const override;

    // Message thread.
    void requireMessageThread() const;
    // The applied schedule, read under engineMutex (any thread but the audio thread).
    std::shared_ptr<const Data> appliedScheduleCopy() const;
    // Attached to a host as its preview, or hosting a preview engine or a loop preview.
    bool hasOutputPreviewLinks() const noexcept;
    // The channel carrying a track, or with a slot key the channel playing that slot: the
    // master for an empty identity; a shared kit's owner plays its inserts on the kit's
    // mix bus, and its parts play the owner's instrument.
    std::string resolveEngineChannel(const std::string& trackId, const std::string& slotId) const;
    TrackChannel* findChannel(const std::string& resolvedId) const noexcept;
    void prepareRoutingGraph(const Song& song, bool liveDevice, double rate, bool reuse);
    void unloadGraph(bool closeDevice);
    void buildGraph(const Song& song, const arrangement_detail::RoutingSelection& selection);
    juce::AudioDeviceManager::AudioDeviceSetup makeLiveDeviceSetup();
    juce::AudioDeviceManager::AudioDeviceSetup chooseOutputDeviceSetup(double rate, int bufferSize);
    TransportCommand& stageTransportCommand(TransportCommandKind kind);
    void seekStatesAt(std::int64_t position, CursorArray& out) const;
    void publishTransportCommand();
    PreparedSchedule prepareSchedule(const Song& song) const;
    bool applySchedule(PreparedSchedule prepared);
    void requireDeterministic(const char* deviceMessage) const;
    std::int64_t arrangementEndOfApplied() const; // message thread, under no lock
    void prefetchAt(std::int64_t frame) const;

    // Audio thread.
    void processArrangementBlock(float* outLeft, float* outRight, int frames, double timeSeconds,
                                 const float* const* inputs, int inputCount) noexcept;
    void processBlockBody(float* outLeft, float* outRight, int frames, std::uint64_t fenceRequest);
    void publishPlaybackFailure(PlaybackFailureCode code, std::int32_t track) noexcept;
    bool refreshLatencyCompensation(bool preparing) noexcept;
    void updateGridPhaseMask() noexcept;
    void adoptPublishedSchedule() noexcept;
    void adoptTransportCommand() noexcept;
    std::int64_t wrapLatencyPosition(std::int64_t frame) const noexcept;
    std::int64_t tickAtFrame(std::int64_t frame) const noexcept;
    void resetTrackPlayback(TrackChannel& channel) noexcept;
    void relocateTracks(std::int64_t position, const CursorArray& cursors, bool clearDelayLines) noexcept;
    void takeCursorsOrFlag(const CursorArray& cursors) noexcept;
    void emptyCursorsAndReset() noexcept;
    void resetBlockClock() noexcept;
    void renderTrackBlocks(int frames, float* outLeft, float* outRight, int offset);
    void renderTrackChannel(TrackChannel& channel, int frames, bool audible, std::int32_t index);
    // One channel's part of renderTrackBlocks: its ticks, its render and its meters.
    void renderChannelInOrder(std::int32_t index, int frames, bool audible, float decay);
    // One route's sum into its target (or the outputs) after its source rendered.
    void emitRoute(TrackChannel& source, PreparedRoute& route, bool audible, float* outLeft, float* outRight,
                   int frames) noexcept;
    // The channels spread over the track workers (parallel_track_rendering.cpp); false
    // when this graph renders on the calling thread alone.
    bool renderTrackBlocksInParallel(int frames, float* outLeft, float* outRight, bool anySolo, float decay);
    // Whether the next block renders on the track workers: then each channel's task
    // clears that channel's outputs, on the thread that fills them.
    bool tracksRenderInParallel() const noexcept;
    void planTrackWorkers(); // message thread, after a graph is built
    void dispatchScheduleEvents(TrackChannel& channel, int frames, std::int32_t index, std::uint64_t& firstEvent,
                                std::uint64_t& endEvent) noexcept;
    void renderBuiltinVoices(TrackChannel& channel, int frames, std::uint64_t firstEvent,
                             std::uint64_t endEvent) noexcept;
    void renderAudioClips(TrackChannel& channel, int frames) noexcept;
    bool runSlots(TrackChannel& channel, int frames, std::int32_t index);
    void applyParameterAutomation(TrackChannel& channel) noexcept;
    void chaseAutomation(TrackChannel& channel) noexcept;
    bool applyFader(TrackChannel& channel, int frames, bool audible, std::int32_t index) noexcept;
    float sendLevelAt(TrackChannel& channel, const PreparedRoute& route, std::int64_t tick) noexcept;
    void resyncTrackChannel(TrackChannel& channel, std::int32_t index) noexcept;
    void applyCursorChange(TrackChannel& channel, std::int32_t index) noexcept;
    // A live key, or an audition note on the instrument's own channel, holds the pitch.
    bool pitchHeldByMusician(const TrackChannel& channel, std::int32_t index, int pitch) const noexcept;
    void applyChannelCompensationDelay(TrackChannel& channel, int frames) noexcept;
    // Lifts the pedal and sets it to the state's value, then strikes again the state's
    // keys that only the pedal holds (those `previous` held too, when it is given).
    void resendSustain(TrackChannel& channel, const TrackCursor& state, const TrackCursor* previous,
                       std::int32_t index) noexcept;
    void sendMidi(TrackChannel& channel, const juce::MidiMessage& message, int offset) noexcept;
    bool isChannelAudible(std::int32_t channel, bool anySolo) const noexcept; // solo_audition.cpp
    void publishMixState(TrackChannel& channel, float volume, float pan, float left, float right,
                         std::uint32_t flags) noexcept;
    // Clicks (engine/monitoring/metronome.cpp), added after the master stage.
    void renderMetronomeClick(float* outLeft, float* outRight, int offset, int frames) noexcept;
    void renderCountInClicks(float* outLeft, float* outRight, int offset, int frames) noexcept;
    void resetClickState() noexcept;

    // MIDI history (audio thread; midi_history.cpp).
    bool appendHistoryRecord(const MidiHistoryRecord& record) noexcept;
    bool writeHistoryEvent(const LiveEventRecord& event, std::int64_t position, double beats, bool recorded,
                           MidiMonitorHandle session = 0, std::int32_t port = 0, std::int32_t liveType = 0) noexcept;
    void writeHistoryReset() noexcept;
    void updateMidiHistory(bool countingIn) noexcept;
    void noteHistoryPosition() noexcept;
    void writeHistoryPosition() noexcept;
    void startHistoryContext() noexcept;
    double playheadBeats() const noexcept; // the transport position in beats (0 before a schedule)
    MidiHistoryRecord historyRecord(MidiHistoryKind kind, double beats) const noexcept;

    // Note audition (note_audition.cpp).
    KitRoute kitRouteForTrack(const std::string& trackId) const;
    void clearNoteAudition() noexcept;
    void collectAuditionSlots() noexcept; // audio thread
    void deliverLiveNotes(TrackChannel& channel, bool reset, std::int32_t channelIndex) noexcept; // audio thread

    // Solo audition (solo_audition.cpp).
    void installSoloAuditionGraph();
    void clearSoloAudition() noexcept;
    void publishSoloAudition(const std::vector<std::string>& ids);
    void adoptSoloAudition() noexcept; // audio thread

    // Input monitoring (input_monitoring.cpp).
    void resetInputState() noexcept;
    void adoptInputRoutes() noexcept; // audio thread
    void monitorInputs(int frames, int offset) noexcept; // audio thread
    bool inputMonitoringActive() const noexcept; // audio thread
    bool channelMonitored(std::int32_t index) const noexcept; // audio thread
    std::int32_t routeStatusBeforeSamples(const InputRouteEntry& entry,
                                          const TrackChannel& channel) const noexcept; // audio thread

    // Output previews (output_previews.cpp).
    static void releasePreviewEngine(std::shared_ptr<ArrangementEngine>& engine);
    int claimPreviewSlot();
    void publishPreviewSlot(int index) noexcept;
    void releaseOutputPreviews();
    void retirePreviewSlot(std::int32_t index) noexcept; // audio thread
    void mixOutputPreviews(float* outLeft, float* outRight, int frames, double blockTime) noexcept; // audio thread

    // Device settings (device_settings.cpp) and live plug-in editors (live_plugin_editors.cpp).
    bool midiTakeBlocksDeviceChange() const;
    // The MIDI take above, or an audio take that has not been collected yet.
    bool takeBlocksDeviceChange() const;
    // The loaded slot whose key (PluginState::id) is `slotId`.
    arrangement_detail::Processor* liveSlot(const TrackChannel* channel, const std::string& slotId) const noexcept;
    void removeClosedEditorWindows();
    void destroyEditorWindows() noexcept;
    void restoreSavedSlotPreset(const std::string& channelId, const std::string& slotId);

    // Members, in the order they are built (and destroyed in reverse).
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    SystemAudioDeviceManager deviceManager;
    juce::AudioPluginFormatManager formatManager;
    std::unique_ptr<arrangement_detail::EngineProcessorFactory> processorFactory;
    AudioDeviceSettings deviceSettings;
    bool deviceSettingsChosen = false;
    std::vector<std::int32_t> activeInputChannels;
    std::string openedInputIdentity;
    // Message thread: why the last live load could not open its output; empty once one opened.
    std::string outputFailure;
    std::int32_t deviceInputLatency = 0, deviceOutputLatency = 0;
    const float* const* blockInputs = nullptr;
    int blockInputCount = 0;
    bool inputsMatchDevice = false;
    LiveInputHooks liveInput;
    MidiHistory midiHistory;
    NoteAudition noteAudition;
    SoloAudition soloAudition;
    InputMonitoring inputMonitoring;
    OutputPreviews outputPreviews;
    // Filled in by the live input engine: whether a MIDI take blocks device changes.
    std::function<bool()> midiTakeInProgress;
    std::vector<arrangement_detail::LiveEditorEntry> editorWindows;
    arrangement_detail::LiveEditorWindowFactory editorWindowFactory;
    bool syntheticPresetCapture = false;

    // The prepared graph.
    std::vector<std::unique_ptr<TrackChannel>> channels;
    juce::AudioBuffer<float> sharedProcessing; // every channel's processing buffer refers to it
    std::vector<PreparedRoute> routes;
    std::vector<std::int32_t> processingOrder;
    std::vector<std::string> graphNodeIds;
    std::vector<RoutingConnection> graphEdges;
    std::vector<std::string> routingNodeIds;
    std::size_t songTrackCount = 0;

    // Latency compensation.
    std::vector<OutputFeeder> outputFeeders;
    DelayPool delayPool;
    std::atomic<std::int32_t> currentLatency{0}; // written by the plan, read by message-thread read-outs
    std::atomic<std::uint64_t> latencyReplans{0};
    std::atomic<std::uint64_t> delayPoolUsed{0};
    std::int64_t sinkLatency = 0;

    // Output conditioning and sub-blocks.
    std::int32_t muteFrames = 0;
    std::int32_t fadeInFrames = 0;
    std::atomic<bool> latencyChanged{false}; // any track worker may raise it
    std::uint32_t gridPhaseMask = 0;
    std::array<std::int64_t, maxSubBlockFrames> frameTicks{};

    // Schedules.
    const Data* currentSchedule = nullptr; // audio thread; kept alive by its Taken slot
    mutable std::mutex engineMutex;
    std::shared_ptr<const Data> appliedSchedule; // under engineMutex
    std::shared_ptr<const LivePresetTable> livePresets; // under engineMutex
    std::uint64_t livePresetGeneration = 0; // under engineMutex
    std::array<ScheduleSlot, 3> scheduleSlots;
    std::int32_t adoptedScheduleSlot = -1;
    std::uint64_t adoptedScheduleSerial = 0;
    std::atomic<std::uint64_t> publishedAdoptedSerial{0};

    // Counters.
    std::uint64_t graphGeneration = 1;
    mutable std::atomic<std::uint64_t> nextScheduleSerial{1};
    mutable std::atomic<std::uint64_t> lastPreparedSerial{0};
    std::atomic<std::uint64_t> lastPublishedSerial{0};
    mutable std::atomic<std::int32_t> nextNoteIdentity{1};
    std::atomic<std::uint64_t> graphLoads{0}, deviceStarts{0}, slotRestores{0}, deviceReuses{0};
    std::atomic<std::uint64_t> blocksProcessed{0}, blocksOverrun{0};
    std::atomic<double> longestBlockSeconds{0.0};
    std::atomic<std::uint64_t> soundingNotes{0};
    std::atomic<std::int64_t> blockFenceRequest{0}, blockFenceCompleted{0};

    // Transport mailbox.
    TransportCommand staged;
    std::array<TransportSlot, 3> transportSlots;
    std::uint64_t transportSerialCounter = 0;
    CursorArray loopStartCursors;
    CursorArray countInSavedCursors;

    // Published and realtime state.
    std::atomic<bool> loaded{false};
    std::atomic<bool> publishedPlaying{false};
    // The playhead: where the audio thread's last block ended, published after each block
    // with the serial of the transport command that block had applied; and where the
    // message thread's last Play, Stop, Seek or loop jump put it, with that command's
    // serial. A block that began before such a command ends by publishing where it
    // played to, so until a block has applied the command the command's position is
    // the playhead (playheadFrame()): else a Play right after a Stop could start from
    // where the song was.
    std::atomic<std::int64_t> publishedPosition{0};
    std::atomic<std::uint64_t> publishedPositionSerial{0};
    std::atomic<std::int64_t> commandedPosition{0};
    std::atomic<std::uint64_t> commandedPositionSerial{0};
    std::int64_t playheadFrame() const noexcept; // any thread; never blocks
    void commandPlayhead(std::int64_t frame) noexcept; // message thread, after the command's publication
    std::atomic<std::int32_t> failureCode{0};
    std::atomic<std::int32_t> failureTrack{-1};
    std::atomic<float> peakLeft{0.0f}, peakRight{0.0f};
    bool clipOutput = true;
    LoudnessMeterPtr loudnessMeter;
    double sampleRate = 44100.0;
    double deviceOutputLatencySeconds = 0.0;
    std::int64_t transportPosition = 0;
    std::int64_t loopStart = 0, loopEnd = 0;
    std::int64_t maxFrame = 0;
    std::int64_t arrangementEndFrame = 0;
    std::int64_t relocationMuteFrames = 0;
    std::int64_t countInTotalFrames = 0, countInElapsedFrames = 0;
    std::atomic<std::int64_t> countInRemainingFrames{0};
    std::atomic<double> countInEndTime{0.0};
    std::int32_t countInClickCount = 0;
    std::array<std::int64_t, maxCountInClicks> countInClickFrames{};
    std::array<std::uint8_t, maxCountInClicks> countInClickAccents{};
    std::uint64_t appliedTransportSerial = 0, appliedRelocationSerial = 0, appliedCountInSerial = 0;
    double blockStartTime = 0.0, currentTime = 0.0, blockDuration = 0.0;
    bool clockFromHighResolution = false;
    std::uint64_t sampleClock = 0;
    double elapsedSeconds = 0.0;
    std::int32_t outputLatencyFrames = 0;
    PlayedServerFrameLog playedServerFrames; // where the song sounded on a JACK server's clock
    std::atomic<bool> deviceDriven{false};
    bool playing = false;
    bool loopEnabled = false;
    bool offlineExport = false;
    std::vector<std::string> warnings;
    juce::AudioPlayHead* hostForPreview = nullptr; // set while attached as another engine's preview

    // Metronome and count-in clicks (audio thread, except the switch).
    std::atomic<bool> metronomeEnabled{false}; // written by the message thread
    std::int64_t lastClickTick = -1;
    std::int32_t clickFramesLeft = 0;
    double clickPhase = 0.0;
    double clickFrequency = 1200.0;
    std::int32_t countInNextClick = 0;

    // Track workers (engine/realtime/track_workers.h): how many threads help the one
    // running the blocks (0: none), and the pool with this graph's plan. Declared last,
    // so they stop before the channels they render go.
    std::int32_t trackWorkerCount = 0;
    std::unique_ptr<TrackWorkers> trackWorkers;
};

// The failure sentence of a code, without the track prefix.
const char* playbackFailureSentence(std::int32_t code) noexcept;

// Checks shared by every path that accepts device settings or an input topology
// (arrangement_engine.cpp): the enabled physical inputs (throws the user's sentence)
// and the sample rate (0 for the device's own) and buffer size.
void checkInputChannels(const std::vector<std::int32_t>& channels);
bool validRateAndBuffer(const AudioDeviceSettings& settings) noexcept;

} // namespace velmora
