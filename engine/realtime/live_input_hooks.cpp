// The hooks the block processor calls where live input meets the block: the monitor
// pass, MIDI and audio takes, and the transport snapshot. Audio thread, except
// construction and attach.

#include "engine/realtime/live_input_hooks.h"

#include <algorithm>
#include <memory>

#include "engine/arrangement/engine_impl.h"
#include "engine/capture/audio_take_capture.h"
#include "engine/capture/midi_take_capture.h"
#include "engine/monitoring/live_midi_monitor.h"
#include "engine/monitoring/monitor_pass.h"
#include "engine/schedule/schedule_playback.h"

namespace velmora {

using live_midi_detail::MonitorPass;

// The monitor and both take captures exist from construction on, so the methods here dereference
// them unchecked. The engine pointer stays null until attach, which is why the methods that need
// the engine test it first.
LiveInputHooks::LiveInputHooks()
    : monitor(std::make_unique<LiveMidiMonitor>()),
      midiTakes(std::make_unique<MidiTakeCapture>()),
      audioTakes(std::make_unique<AudioTakeCapture>())
{}

// Defined here, where the three owned types are complete; the header only forward-declares them,
// and unique_ptr needs the full type to delete.
LiveInputHooks::~LiveInputHooks() = default;

void LiveInputHooks::attach(ArrangementEngine::Impl& owner) noexcept
{
    engine = &owner;
    // The history keeps a raw pointer into the monitor's sources, and the function below a raw
    // pointer to the take capture, so neither may be used after these hooks are destroyed.
    owner.midiHistory.liveSources = monitor->sources.data();
    owner.midiTakeInProgress = [takes = midiTakes.get()] { return takes->inProgress(); };
}

void LiveInputHooks::finishPendingCaptures(std::int32_t status) noexcept
{
    lastCaptureStatus = status;
    audioTakes->setStatus(status);
    if (engine != nullptr) {
        midiTakes->abandon(*engine, status);
        MonitorPass(*engine, *monitor).flush();
    }
}

std::int64_t LiveInputHooks::applyCaptureRequests(std::int64_t frames) noexcept
{
    return engine == nullptr ? frames : MonitorPass(*engine, *monitor).drain(frames);
}

void LiveInputHooks::adoptLiveMidiRoutes() noexcept
{
    if (engine != nullptr) {
        MonitorPass(*engine, *monitor).refresh();
        midiTakes->refresh(*engine);
    }
}

void LiveInputHooks::publishTransportSnapshot() noexcept
{
    if (engine == nullptr)
        return;
    const ArrangementEngine::Impl& e = *engine;
    TransportSnapshot v;
    // Without a schedule the identity, revision, position and tempo keep the defaults of a fresh
    // snapshot, while the clock fields below are still filled in and the snapshot is marked valid.
    if (e.currentSchedule != nullptr) {
        const ArrangementEngine::PreparedSchedule::Data& s = *e.currentSchedule;
        v.graphIdentity = s.graphGeneration;
        v.scheduleRevision = s.serial;
        v.positionQuarterNotes = scheduleBeatAtSample(s, e.transportPosition);
        // The tempo lookup takes ticks at 960 per quarter note: position 2.5 becomes tick 2400.
        v.tempo = s.tempoTimeline.tempoAtTick(v.positionQuarterNotes * 960.0);
    }
    v.transportSerial = e.appliedTransportSerial;
    v.deviceClock = e.sampleClock;
    v.time = e.currentTime;
    v.sampleRate = e.sampleRate;
    v.positionSeconds = static_cast<double>(e.transportPosition) / e.sampleRate;
    // Frames become seconds before the device's own latency is added: 480 frames at 48000 Hz give
    // 0.01 s plus the device's share.
    v.latencySeconds = static_cast<double>(e.currentLatency.load(std::memory_order_relaxed)) / e.sampleRate
        + e.deviceOutputLatencySeconds;
    v.blockDuration = e.blockDuration;
    v.valid = true;
    // During a count-in the snapshot reports not playing, although the engine's own flag is
    // already set. With a count-in of 0 frames the comparison holds at once.
    v.playing = e.playing && e.countInElapsedFrames >= e.countInTotalFrames;
    v.looping = e.loopEnabled;
    v.fallbackClock = e.clockFromHighResolution;
    monitor->writeSnapshot(v);
}

void LiveInputHooks::clearTransportSnapshotFlags() noexcept
{
    monitor->clearSnapshotFlags();
}

void LiveInputHooks::publishCaptureState() noexcept
{
    if (engine == nullptr)
        return;
    for (LiveMidiSourceState& source : monitor->sources)
        source.captured = source.identity != 0 && midiTakes->capturing(source.identity);
    engine->midiHistory.captureIdentity = midiTakes->captureState();
}

void LiveInputHooks::mergeLiveMidi(std::int32_t channel, juce::MidiBuffer& into) noexcept
{
    if (channel < 0 || static_cast<std::size_t>(channel) >= LiveMidiMonitor::maxTracks)
        return;
    juce::MidiBuffer& live = monitor->tracks[static_cast<std::size_t>(channel)].midi;
    if (live.isEmpty())
        return;
    // The load reserves 64 KiB for each channel's instrument input.
    if (static_cast<std::size_t>(into.data.size() + live.data.size()) <= 64 * 1024)
        for (const juce::MidiMessageMetadata event : live)
            into.addEvent(event.data, event.numBytes, 0);
    // Cleared whether or not the events fitted: above 64 KiB together the live events of this
    // sub-block are dropped whole, and events left here would be delivered again next time.
    live.clear();
}

bool LiveInputHooks::anyLiveNoteHeld() const noexcept
{
    return monitor->notesHeld > 0;
}

bool LiveInputHooks::liveNoteHeld(std::int32_t channel, int pitch) const noexcept
{
    if (channel < 0 || static_cast<std::size_t>(channel) >= LiveMidiMonitor::maxTracks || pitch < 0 || pitch > 127)
        return false;
    return monitor->tracks[static_cast<std::size_t>(channel)].references[static_cast<std::size_t>(pitch)] > 0;
}

void LiveInputHooks::resetOnUnload() noexcept
{
    lastCaptureStatus = 1;
    audioTakes->setStatus(1);
    if (engine != nullptr) {
        midiTakes->abandon(*engine, 1);
        // A begin command still queued ends its carried audio capture too, so that the
        // capture's writer thread does not wait for an audio thread that never comes.
        MonitorPass(*engine, *monitor).flush();
    }
    monitor->clearAll();
}

bool LiveInputHooks::liveNoteHeldOn(std::int32_t channel) const noexcept
{
    if (channel < 0 || static_cast<std::size_t>(channel) >= LiveMidiMonitor::maxTracks)
        return false;
    const auto& references = monitor->tracks[static_cast<std::size_t>(channel)].references;
    // The counts are kept per pitch, so one pitch with a count above 0 is enough.
    return std::any_of(references.begin(), references.end(), [](std::int32_t count) { return count > 0; });
}

} // namespace velmora
