// The MIDI monitor's storage: the session table, the multi-producer input queue that
// MIDI input threads push into, and the transport snapshot the audio thread publishes.
// The audio thread's side is the monitor pass (monitor_pass.h).

#include "engine/monitoring/live_midi_monitor.h"

#include <bit>

namespace velmora {
namespace {

// Passes commands and transport state between threads without locks. push claims a queue cell and
// publishes it through the cell's sequence number, and clearAll drains whatever is still queued.
// writeSnapshot and clearSnapshotFlags make the snapshot's sequence odd while they write, and
// readSnapshot retries until it sees the same even number before and after its copy. Doubles
// travel as their bit patterns, so every snapshot word can be the same kind of atomic.
double wordToDouble(std::uint64_t word) noexcept
{
    return std::bit_cast<double>(word);
}

std::uint64_t doubleToWord(double value) noexcept
{
    return std::bit_cast<std::uint64_t>(value);
}

} // namespace

// ---- the monitor's storage ------------------------------------------------------------

LiveMidiMonitor::LiveMidiMonitor()
{
    // A cell is free for position p when its sequence equals p, and readable when it is p + 1.
    // Cell 5 starts at 5, becomes 6 once filled, and 2053 once consumed, ready for the next lap.
    for (std::size_t k = 0; k < queueSlots; ++k)
        queue[k].sequence.store(k, std::memory_order_relaxed);
    for (auto& pitch : fixedPitch)
        pitch.store(-1, std::memory_order_relaxed);
    for (auto& track : scheduleTrack)
        track.store(-1, std::memory_order_relaxed);
}

void LiveMidiMonitor::clearAll() noexcept
{
    for (auto& handle : handles)
        handle.store(0, std::memory_order_release);
    for (auto& handle : audibleHandles)
        handle.store(0, std::memory_order_relaxed);
    for (LiveMidiSourceState& source : sources)
        source.identity = 0;
    for (MonitorSessionState& s : sessions) {
        s.handle = 0;
        s.owner = -1;
        s.audible = false;
        for (auto& row : s.held)
            row.fill(0);
        s.pedal.fill(false);
        s.logCount = 0;
        s.logOverflowed = false;
        s.programChanged = false;
    }
    // JUCE's clear removes the messages but keeps the buffer's storage, so the reservation
    // survives.
    for (MonitorTrackState& t : tracks) {
        t.references.fill(0);
        t.monitored = false;
        t.open = false;
        t.midi.clear();
    }
    notesHeld = 0;
    // Drops queued commands by advancing the read position rather than resetting the counters,
    // which keeps cell sequences in step with writePosition. The loop stops at the first
    // unpublished cell and after at most one lap.
    for (std::size_t step = 0; step < queueSlots; ++step) {
        MidiInputQueueSlot& cell = queue[readPosition % queueSlots];
        if (cell.sequence.load(std::memory_order_acquire) != readPosition + 1)
            break;
        cell.sequence.store(readPosition + queueSlots, std::memory_order_release);
        ++readPosition;
    }
}

bool LiveMidiMonitor::close(MidiMonitorHandle handle) noexcept
{
    // Zero marks a free slot, so without this check the exchange below could succeed on an empty
    // slot and report a close.
    if (handle == 0)
        return false;
    std::uint64_t expected = handle;
    // The exchange succeeds only while the slot still holds this very handle, so a stale handle
    // cannot close a later session in the same slot, and a second close returns false.
    return handles[monitorHandleSlot(handle)].compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

bool LiveMidiMonitor::holds(MidiMonitorHandle handle) const noexcept
{
    return handle != 0 && handles[monitorHandleSlot(handle)].load(std::memory_order_acquire) == handle;
}

bool LiveMidiMonitor::push(const MidiInputCommand& command) noexcept
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::uint64_t position = writePosition.load(std::memory_order_acquire);
        MidiInputQueueSlot& cell = queue[position % queueSlots];
        const std::uint64_t sequence = cell.sequence.load(std::memory_order_acquire);
        // A sequence above the position means another producer has already taken it, so the loop
        // reads a new position. A lower one means the cell from the previous lap is not consumed
        // yet: at position 2053, cell 5 still shows 6.
        if (sequence == position) {
            if (writePosition.compare_exchange_weak(position, position + 1, std::memory_order_acq_rel)) {
                // Winning the exchange gives this thread sole use of the cell. The command must be
                // written before the release store, which is what lets the consumer read it.
                cell.command = command;
                cell.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        } else if (sequence < position) {
            break; // full
        }
    }
    // Also reached after 64 lost attempts. The command is gone, so its session is closed rather
    // than left running with an event missing.
    queueFull.fetch_add(1, std::memory_order_relaxed);
    close(command.session);
    return false;
}

void LiveMidiMonitor::writeSnapshot(const TransportSnapshot& v) noexcept
{
    // The sequence goes from 6 to 7 while writing and to 8 when done. It is read and raised in
    // separate steps, so writeSnapshot and clearSnapshotFlags must never overlap. The fence keeps
    // the odd value ahead of the word stores.
    const std::uint64_t begin = snapshotSequence.load(std::memory_order_relaxed) + 1;
    snapshotSequence.store(begin, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    const std::uint64_t flags =
        (v.valid ? 1u : 0u) | (v.playing ? 2u : 0u) | (v.looping ? 4u : 0u) | (v.fallbackClock ? 8u : 0u);
    // readSnapshot picks the words by index, so the order here must match it. The flags must stay
    // last, where clearSnapshotFlags expects them.
    const std::array<std::uint64_t, snapshotWords> words = {
        v.graphIdentity,
        v.scheduleRevision,
        v.transportSerial,
        v.deviceClock,
        doubleToWord(v.time),
        doubleToWord(v.sampleRate),
        doubleToWord(v.positionSeconds),
        doubleToWord(v.positionQuarterNotes),
        doubleToWord(v.tempo),
        doubleToWord(v.latencySeconds),
        doubleToWord(v.blockDuration),
        flags,
    };
    for (std::size_t i = 0; i < snapshotWords; ++i)
        snapshot[i].store(words[i], std::memory_order_relaxed);
    snapshotSequence.store(begin + 1, std::memory_order_release);
}

void LiveMidiMonitor::clearSnapshotFlags() noexcept
{
    const std::uint64_t begin = snapshotSequence.load(std::memory_order_relaxed) + 1;
    snapshotSequence.store(begin, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    snapshot[snapshotWords - 1].store(0, std::memory_order_relaxed);
    snapshotSequence.store(begin + 1, std::memory_order_release);
}

bool LiveMidiMonitor::readSnapshot(TransportSnapshot& out) const noexcept
{
    // After eight failed attempts the result is false and out is left untouched.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::uint64_t before = snapshotSequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        std::array<std::uint64_t, snapshotWords> words{};
        for (std::size_t i = 0; i < snapshotWords; ++i)
            words[i] = snapshot[i].load(std::memory_order_relaxed);
        // The fence keeps the word loads ahead of the second sequence load; without it, a write
        // that began during the copy could go unnoticed.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (snapshotSequence.load(std::memory_order_relaxed) != before)
            continue;
        out.graphIdentity = words[0];
        out.scheduleRevision = words[1];
        out.transportSerial = words[2];
        out.deviceClock = words[3];
        out.time = wordToDouble(words[4]);
        out.sampleRate = wordToDouble(words[5]);
        out.positionSeconds = wordToDouble(words[6]);
        out.positionQuarterNotes = wordToDouble(words[7]);
        out.tempo = wordToDouble(words[8]);
        out.latencySeconds = wordToDouble(words[9]);
        out.blockDuration = wordToDouble(words[10]);
        // A sequence of 0 means no snapshot was ever written, so the result is not valid although
        // the read succeeds.
        out.valid = (words[11] & 1u) != 0 && before != 0;
        out.playing = (words[11] & 2u) != 0;
        out.looping = (words[11] & 4u) != 0;
        out.fallbackClock = (words[11] & 8u) != 0;
        return true;
    }
    return false;
}

bool isTrackMonitored(const LiveMidiMonitor& monitor, std::int32_t track) noexcept
{
    // A track index that is negative or at least 64 has no monitor state and counts as not
    // monitored.
    return track >= 0 && static_cast<std::size_t>(track) < LiveMidiMonitor::maxTracks
        && monitor.tracks[static_cast<std::size_t>(track)].monitored;
}

} // namespace velmora
