#pragma once

// The realtime MIDI history: fixed-size records the arrangement audio thread writes
// into a single-producer, single-consumer ring of 65,536 slots, so that retrospective
// capture can learn afterwards what live MIDI was played against which song, schedule
// and transport. The audio thread is the only writer of the slots and of the write
// index; the message thread (ArrangementEngine::takeMidiHistory) the only writer of the
// read index. Nothing on the audio side allocates, locks or waits.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/monitoring/live_midi_types.h"

namespace velmora {

enum class MidiHistoryKind : std::int32_t {
    ContextStart = 0,
    Event = 1,
    Position = 2,
    ContextEnd = 3,
    ResumedAfterOverflow = 4,
};

// One live MIDI event as the live input engine plays it. Held notes written at a
// context start use kind 1 (note), held controllers kind 3 (controller).
struct LiveEventRecord {
    std::int32_t kind = 1;
    std::int32_t sourceChannel = 0;
    std::int32_t targetChannel = 0;
    std::int32_t number = 60;
    std::int32_t value = 90;
    double time = 0.0;
    std::uint8_t flagA = 0;
    std::uint8_t flagB = 1;
};

inline constexpr std::int32_t liveEventNote = 1;
inline constexpr std::int32_t liveEventController = 3;
inline constexpr std::int32_t liveEventPitchBend = 4;
inline constexpr std::int32_t liveEventOther = 5; // pressure or program change

struct MidiHistoryRecord {
    std::int32_t kind = 0;
    std::uint64_t contextId = 0;
    std::uintptr_t retrospectiveContext = 0;
    std::uint64_t graphGeneration = 0;
    std::uint64_t serial = 0;
    std::uint64_t sampleClock = 0;
    std::int64_t eventPosition = 0;
    LiveEventRecord event;
    double elapsedSeconds = 0.0;
    double beats = 0.0;
    double sampleRate = 0.0;
    std::uint8_t playing = 0;
    std::uint8_t countingIn = 0;
    std::uint8_t recorded = 0; // events: the source is being captured; context starts: held material outside capture
    std::int32_t end = 1;
    // Events: the monitor session that received it, the input port and the routed
    // event's type (LiveMidiEventType); seeded events were written from held state at
    // a context start.
    MidiMonitorHandle session = 0;
    std::int32_t port = 0;
    std::int32_t liveType = 0;
    std::uint8_t seeded = 0;
    // Context starts: an unrecorded session's controller log overflowed or it received
    // a program change, so its controller state cannot be rebuilt.
    std::uint8_t controllerStateLost = 0;
};

inline constexpr std::size_t midiHistoryCapacity = 65'536;
inline constexpr std::size_t liveMidiSourceCount = 128;

// What the history reads of one of the live input engine's 128 MIDI sources. The live
// engine owns the array and updates it on the audio thread.
struct LiveMidiSourceState {
    struct HeldNote {
        std::uint8_t note = 0;
        std::uint8_t velocity = 0;
        bool sustained = false;
    };
    std::uint64_t identity = 0; // 0: the source is not in use
    std::int32_t targetChannel = 0;
    bool captured = false; // its events go into the running MIDI take (set before each history update)
    bool sustainDown = false;
    std::uint32_t heldCount = 0;
    std::array<HeldNote, 128> held{};
};

// The ring and the remembered context, owned by ArrangementEngine::Impl.
struct MidiHistory {
    MidiHistory();

    std::unique_ptr<MidiHistoryRecord[]> records; // midiHistoryCapacity slots, made when first followed
    std::once_flag ringMade; // whichever thread follows a context first makes the ring
    std::atomic<std::uint64_t> historyWriteIndex{0};
    std::atomic<std::uint64_t> historyReadIndex{0};
    std::atomic<bool> historyOverflowed{false};
    std::uint64_t nextContextId = 1;
    std::uint64_t currentContextId = 0;
    bool anyContextStarted = false;
    // Set by the message thread (setRetrospectiveContext).
    std::atomic<std::uintptr_t> retrospectiveContext{0};

    // Filled in by the live input engine (audio thread): its sources (null when it has
    // none) and the capture state of the running or waiting take, with any audio it
    // carries (0: none).
    const LiveMidiSourceState* liveSources = nullptr;
    std::uint64_t captureIdentity = 0;

    // Remembered context values.
    std::uintptr_t rememberedContext = 0;
    std::uint64_t rememberedGeneration = 0, rememberedSerial = 0, rememberedRelocation = 0;
    std::uint64_t rememberedCapture = 0;
    bool rememberedPlaying = false, rememberedCountingIn = false, rememberedLoop = false;
    std::int64_t rememberedLoopStart = 0, rememberedLoopEnd = 0;
    std::int64_t lastPosition = 0;
    double lastBeats = 0.0;
    double contextElapsed = 0.0;
    std::array<std::uint64_t, liveMidiSourceCount> rememberedSources{};
};

} // namespace velmora
