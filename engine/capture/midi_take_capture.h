#pragma once

// The arrangement engine's side of a MIDI take. The message thread begins, stops,
// cancels and polls the take and drains the capture ring; the audio thread learns of
// a take only through the begin command of the MIDI input queue, then owns every
// field of the running take, cuts it into passes at punch and loop boundaries and
// writes one record per pass start, event, pass end and take end into the ring.
// Everything the audio thread touches is a fixed part of this object: nothing there
// allocates, locks or waits.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/capture/midi_take_types.h"
#include "engine/schedule/prepared_schedule.h"

namespace velmora {

struct MidiInputCommand;

class MidiTakeCapture {
public:
    static constexpr std::size_t ringSlots = 65536;
    static constexpr std::size_t destinationSlots = 128;
    static constexpr std::size_t maxDestinations = 64;
    static constexpr std::uint32_t startedBit = 1u, endedBit = 2u, failedBit = 4u, clockInterruptedBit = 8u;

    MidiTakeCapture(); // message thread; the ring is built by the first begin

    // Message thread.
    std::uint64_t begin(ArrangementEngine::Impl& e, const std::vector<MidiMonitorHandle>& destinations,
                        std::int64_t startTick, const RecordingBounds& bounds, void* audioCapture);
    bool requestStop(const ArrangementEngine::Impl& e, std::uint64_t take) noexcept;
    void cancel(std::uint64_t take, std::int32_t status = 1) noexcept;
    MidiRecordingStatus status() const noexcept;
    std::vector<CapturedMidiRecord> takeRecords();
    bool inProgress() const noexcept; // the current take has not ended

    // Audio thread.
    void onBeginCommand(ArrangementEngine::Impl& e, const MidiInputCommand& command) noexcept;
    // Every drain of the input queue, and once as the begin command arrives.
    void reexaminePending(ArrangementEngine::Impl& e, bool arrival = false) noexcept;
    void checkStop(ArrangementEngine::Impl& e, std::uint64_t queueRead) noexcept;
    void refresh(ArrangementEngine::Impl& e) noexcept; // block start
    // Applies the range rules at the current playhead and returns the frames shortened
    // to the next boundary (0 in, 0 out).
    std::int64_t limit(ArrangementEngine::Impl& e, std::int64_t frames) noexcept;
    void captureEvent(ArrangementEngine::Impl& e, const LiveMidiEvent& event, bool applied,
                      MidiMonitorHandle session) noexcept;
    void endTake(ArrangementEngine::Impl& e, bool failed, bool clockInterrupted = false) noexcept;
    // A device stop, clock jump or unload: a running take ends failed; a pending begin
    // command, or one of the current take dropped from the input queue, ends it too.
    // The status is the audio capture's (1 unloaded, 2 device stopped, 7 latency, 11 clock).
    void abandon(ArrangementEngine::Impl& e, std::int32_t status) noexcept;
    // Any thread: an event was refused for lying more than two seconds ahead of the
    // audio clock, and its input is closed for it; the current take, when that costs
    // it a destination, ends with status 12 rather than as a changed input.
    void noteEarlyInput() noexcept;
    void dropQueuedBegin(std::uint64_t take) noexcept;
    bool runningOrPending() const noexcept { return running != 0 || pendingTake != 0; }
    // Audio thread: whether the session's events go into the running take now (it is a
    // destination and a pass is open), so the MIDI history leaves them out of what it
    // offers again.
    bool capturing(MidiMonitorHandle session) const noexcept
    {
        return running != 0 && inPass && session != 0 && destinations[monitorHandleSlot(session)] == session;
    }
    // Audio thread: one word that changes whenever a take (with any audio it carries)
    // begins to wait, starts or stops capturing, or ends; 0 when there is none.
    std::uint64_t captureState() const noexcept
    {
        constexpr std::uint64_t notCapturing = std::uint64_t{1} << 63;
        if (running != 0)
            return inPass ? running : running | notCapturing;
        return pendingTake != 0 ? pendingTake | notCapturing : 0;
    }
    // Audio thread: what the audio capture reads of the take.
    std::uint64_t runningTake() const noexcept { return running; }
    std::uint64_t cancelledTake() const noexcept { return cancelled.load(std::memory_order_acquire); }
    const ResolvedRecordingBounds& resolvedBounds() const noexcept { return resolved; }
    bool transportMatchesTake(const ArrangementEngine::Impl& e) const noexcept { return transportMatches(e); }
    std::int32_t audioStatus() const noexcept { return audioCode.load(std::memory_order_acquire); }

private:
    bool push(const CapturedMidiRecord& record) noexcept;
    bool writeRecord(ArrangementEngine::Impl& e, CapturedMidiKind kind, double position, std::uint8_t complete,
                     const LiveMidiEvent& event = {}, std::uint8_t applied = 1, MidiMonitorHandle session = 0) noexcept;
    bool openPass(ArrangementEngine::Impl& e, bool first) noexcept;
    void closePass(ArrangementEngine::Impl& e, bool complete) noexcept;
    void captureHeldState(ArrangementEngine::Impl& e, double position) noexcept;
    void refusePending(ArrangementEngine::Impl& e, std::int32_t code, bool markFlags) noexcept;
    void setAudioStatus(ArrangementEngine::Impl& e, std::int32_t code) noexcept;
    bool destinationsValid(const ArrangementEngine::Impl& e) const noexcept;
    // The status of a take whose destination went away: a begin that never started is
    // refused (1), a running take lost its input (6); an early event's closed input is 12.
    std::int32_t lostDestinationCode(const ArrangementEngine::Impl& e, std::uint64_t take, bool started) const noexcept;
    bool transportMatches(const ArrangementEngine::Impl& e) const noexcept;
    bool stopAtEnd() const noexcept { return !resolved.bounded && resolved.bounds.stopAtRangeEnd; }
    bool boundedTake() const noexcept { return resolved.bounded || resolved.bounds.stopAtRangeEnd; }

    // Ring: one producer (audio thread), one consumer (message thread); made by the
    // first begin, before its command reaches the audio thread.
    std::unique_ptr<CapturedMidiRecord[]> ring;
    std::atomic<std::uint64_t> readPosition{0}, writePosition{0};

    // Published between threads.
    std::atomic<std::uint64_t> takeCounter{1};
    std::atomic<std::uint64_t> current{0}, cancelled{0}, stopRequested{0}, stopMark{0};
    std::atomic<std::uint32_t> flags{0};
    std::atomic<std::int32_t> audioCode{0};
    std::atomic<std::int32_t> failureCode{0};
    std::atomic<std::int32_t> cancelCode{1}; // stored before cancelled
    std::atomic<std::uint64_t> earlyInputTake{0};

    // Written by the message thread between takes; read by the audio thread after the
    // begin command (the queue orders them).
    std::array<MidiMonitorHandle, destinationSlots> destinations{};
    ResolvedRecordingBounds resolved;
    bool carriesAudio = false;

    // Audio thread.
    std::uint64_t running = 0;
    std::uint32_t passIndex = 0;
    bool inPass = false;
    bool transportSeen = false;
    std::uint64_t startSerial = 0;
    std::uint64_t lastPassEnd = 0;
    std::uint64_t pendingTake = 0;
    std::uint64_t pendingRevision = 0;
};

// Resolves a punch and loop request against a loaded schedule (any thread).
ResolvedRecordingBounds resolveRecordingBounds(const ArrangementEngine::PreparedSchedule::Data& schedule,
                                               const RecordingBounds& bounds, std::int64_t startTick);

} // namespace velmora
