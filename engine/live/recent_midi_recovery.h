#pragma once

// Recent-MIDI recovery: the rows of the recent MIDI window and a recovered performance,
// one recorded pass per route, made from the recent MIDI history (LiveEngine's
// attachRetrospectiveSource, recentMidiSnapshot and recoverRecentMidi).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/monitoring/live_midi_types.h"
#include "engine/live/live_engine.h"
#include "engine/live/live_take_types.h"
#include "engine/live/midi_take_recorder.h"
#include "engine/live/recent_midi_history.h"

namespace velmora {

struct Song;

// One row of the recent MIDI window: a section's summary.
struct RetrospectiveMidiSegment {
    std::uint64_t id = 0, documentIdentity = 0, contextId = 0;
    std::uint64_t clockData = 0, clockControl = 0;
    std::int64_t startTick = 0, endTick = 0;
    double durationSeconds = 0.0;
    bool playing = false, countIn = false, recoverable = false, hasNotes = false, closed = false;
    std::string status;
};

// One route's share of a recovery.
struct RecoveredMidiPass {
    MidiTakePass pass; // as a take's passes are handed over
    MidiInputRoute route;
    MidiMonitorHandle session = 0;
    std::uint32_t portMask = 0;
};

struct RetrospectiveMidiRecovery {
    std::uint64_t id = 0, documentIdentity = 0, contextId = 0;
    std::uint64_t clockData = 0, clockControl = 0;
    std::int64_t startTick = 0, endTick = 0; // the recovered window
    double durationSeconds = 0.0;
    bool playing = false, countIn = false, recoverable = false, hasNotes = false, closed = false;
    std::string status;
    std::shared_ptr<const Song> song; // the song current when the source was attached
    std::vector<RecoveredMidiPass> passes; // in the order of the context's routes
    std::string selection;
};

// The bytes a recent-MIDI source context holds for a song and its routes: the song record,
// everything the song owns, the route list and each route's two texts. Any thread.
std::uint64_t estimateRetrospectiveContextBytes(const Song& song,
                                                const std::vector<RetrospectiveHistory::RouteBinding>& routes) noexcept;

// Stops tying new sections to any source (the history already held stays), so that the
// next attach registers its source afresh. Message thread.
void detachRetrospectiveSource(LiveEngine& live);

} // namespace velmora
