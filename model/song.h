#pragma once

// The whole project as one plain value. Every edit copies it, changes the copy
// and commits it; audio is shared between copies, never duplicated.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/arrangement.h"
#include "model/automation.h"
#include "model/frozen_track.h"
#include "model/midi_pattern.h"
#include "model/plugin_state.h"
#include "model/routing.h"
#include "model/track.h"

namespace velmora {

struct Song {
    std::string title = "Neon afterglow";
    std::string engineVersion = "1.4.0";
    SongSettings settings;
    std::vector<Section> sections;
    std::vector<Track> tracks;
    std::vector<Chord> chords; // one per bar
    std::vector<TempoPoint> tempos;
    std::uint32_t tempoMode = 1; // 0 = Fixed (base tempo only), 1 = Tempo Map
    std::vector<MeterPoint> meters; // empty = 4/4 throughout
    std::int64_t explicitLengthTicks = 0; // > 0: the length; otherwise it follows the bars
    std::vector<GenerationRecord> generationHistory; // oldest first
    bool harmonyLocked = false;
    std::vector<Marker> markers;
    std::optional<TimelineLoopRange> loopRange;
    std::int32_t arrangementBars = 0; // 0 = none
    std::vector<MidiPattern> patterns;
    std::vector<RoutingNode> routingNodes;
    std::vector<AutomationLane> automationLanes;
    std::vector<FrozenTrackPair> frozenTracks;

    // The master channel's mix and effects.
    float masterGain = 1.0f;
    float masterPan = 0.0f;
    bool masterMuted = false;
    std::vector<PluginState> masterEffects;

    std::uint64_t masterRevision = 0;

    // Engine-only: empty in every song the user edits, commits or saves.
    std::string engineMasterId;
    std::map<std::string, std::string> kitMixBuses;

    bool operator==(const Song&) const = default;
};

} // namespace velmora
