#pragma once

// The points where live input (audio capture, MIDI takes, live MIDI routing, input
// monitoring) meets the arrangement engine's block. Only what the engine calls is
// here; until the live input engine fills it in, no capture runs and no live MIDI or
// monitored input arrives, so every hook keeps the block as it is. Audio thread
// unless noted; nothing here allocates, locks or waits.

#include <cstdint>

namespace velmora {

class LiveInputHooks {
public:
    // Ends queued and running captures with a status (1 unloaded, 2 device stopped or
    // failed, 7 latency re-planned, 11 clock jump); a running MIDI take ends interrupted.
    void finishPendingCaptures(std::int32_t status) noexcept { lastCaptureStatus = status; }
    void setAudioCaptureStatus(std::int32_t status) noexcept { lastCaptureStatus = status; }
    void endMidiTake(bool /*interrupted*/) noexcept {}
    // Each returns the sub-block length, shortened to the next capture boundary.
    std::int64_t applyCaptureRequests(std::int64_t frames) noexcept { return frames; }
    std::int64_t captureSubBlockLimit(std::int64_t frames) noexcept { return frames; }
    std::int64_t captureStep(std::int64_t frames) noexcept { return frames; }
    void writeCapturedInput(std::int64_t /*frames*/, std::int64_t /*offset*/) noexcept {}
    void adoptLiveMidiRoutes() noexcept {}
    bool captureRunningOrPending() const noexcept { return false; }
    bool anyLiveNoteHeld() const noexcept { return false; }
    bool inputMonitored() const noexcept { return false; }
    // Message thread, on unload: captures end with status 1, destinations are emptied.
    void resetOnUnload() noexcept { lastCaptureStatus = 1; }

    std::int32_t lastCaptureStatus = 0; // for inspection
};

} // namespace velmora
