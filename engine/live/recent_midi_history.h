#pragma once

// The recent MIDI history: what was played on monitored inputs and not recorded,
// kept for the last 120 seconds of performance time in at most 256 sections and 65,536
// counted events, so that a performance can be kept after the fact. Events that leave
// the window fold into per-route seeds (held notes and ordered controllers) so that a
// recovery can rebuild the state at the start of its window. Message thread only; the
// audio thread's side is the arrangement engine's history ring.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/monitoring/live_midi_types.h"
#include "engine/live/live_engine.h"
#include "model/timing/time_base.h"

namespace velmora {

struct Song;
class TempoTimeline;
struct MidiHistoryRecord;

// One record of the engine's history queue, as the history reads it.
struct MidiHistoryEvent {
    static constexpr std::uint32_t sectionStart = 0, midiEvent = 1, clockOnly = 2, sectionEnd = 3, overflow = 4;

    std::uint32_t kind = 0;
    std::uint64_t section = 0;
    std::uint64_t context = 0;
    std::array<std::uint64_t, 2> clock{}; // the schedule applied when the section started
    std::uint64_t deviceClock = 0;
    MidiMonitorHandle session = 0;
    LiveMidiEvent event;
    double seconds = 0.0; // performance clock
    double beat = 0.0; // song position in quarter notes
    double sampleRate = 0.0;
    bool playing = false;
    bool countIn = false;
    bool seeded = false;
    bool recorded = false;
    bool valid = true;
    bool controllerStateLost = false;
};

// The engine's ring record in the history's terms.
MidiHistoryEvent historyEventFromRecord(const MidiHistoryRecord& record);

inline constexpr double retrospectiveWindowSeconds = 120.0;
inline constexpr std::size_t retrospectiveMaxSections = 256;
inline constexpr std::uint64_t retrospectiveEventBudget = 65'536;
inline constexpr std::uint64_t retrospectiveSeedCost = 128;
inline constexpr std::size_t retrospectiveSeedCapacity = 1'024;
inline constexpr std::uint64_t retrospectiveContextBudget = 67'108'864;
inline constexpr std::size_t retrospectiveMaxContexts = 256;
inline constexpr std::int64_t retrospectiveTickCeiling = time_base::maxArrangementTicks;
inline constexpr double retrospectiveSecondsCeiling = 7200.000000001;

struct RetrospectiveHistory {
    struct RouteBinding {
        MidiInputRoute route;
        MidiMonitorHandle session = 0;
    };

    struct Context {
        std::uint64_t id = 0;
        std::uint64_t documentIdentity = 0;
        const void* sourceToken = nullptr;
        std::uint64_t scheduleData = 0, scheduleControl = 0;
        std::shared_ptr<const Song> song;
        std::shared_ptr<const TempoTimeline> timeline;
        std::vector<RouteBinding> routes;
        std::uint64_t bytes = 0;
    };

    struct ControllerSeed {
        std::array<std::int32_t, 128> velocity{};
        std::vector<LiveMidiEvent> ordered; // controllers and pitch bends, arrival order
        std::uint32_t portMask = 0;
        bool overflow = false;
        bool liveControllers = false;

        void apply(const LiveMidiEvent& event, bool live);
        bool holdsNote() const noexcept;
    };

    struct Section {
        std::uint64_t id = 0, documentIdentity = 0, contextId = 0;
        std::array<std::uint64_t, 2> clock{};
        std::int64_t startTick = 0, endTick = 0;
        double durationSeconds = 0.0;
        bool playing = false, countIn = false, recoverable = false, hasNotes = false, closed = false;
        std::string status;
        std::shared_ptr<const Context> context;
        MidiHistoryEvent startEvent, latestEvent;
        std::deque<MidiHistoryEvent> events;
        std::map<MidiMonitorHandle, ControllerSeed> seeds;
        std::string error;

        // The clamped cursor tick of a stopped performance.
        std::int64_t cursorTick() const;
        std::int64_t tickOf(const MidiHistoryEvent& event) const;
    };

    std::deque<Section> sections;
    std::deque<std::shared_ptr<const Context>> contexts;
    std::shared_ptr<const Context> current;
    std::uint64_t nextContextId = 1;
    std::uint64_t routingGeneration = 1;
    std::uint64_t attachedGeneration = 0;
    std::uint64_t maxContextSeen = 0;
    double nowSeconds = 0.0;
    std::string lastError;

    void append(const MidiHistoryEvent& event);
    // scheduleData/scheduleControl: the schedule applied now.
    void prune(std::uint64_t scheduleData, std::uint64_t scheduleControl);
    void refreshSection(Section& section) const;
    // Drops a registered context; the sections that held it lose their content.
    void evict(const std::shared_ptr<const Context>& context);
};

// Whether an event counts as an unrecorded note or, played live, a controller: what
// keeps a closed section worth holding.
bool retrospectiveEventMatters(const MidiHistoryEvent& event);

} // namespace velmora
