#pragma once

// What an automation lane sounds like: values at any tick, standalone copies of a range,
// and the MIDI controller and pitch-bend stream of a MIDI track's lanes. Pure functions;
// any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/automation/automation.h"

namespace velmora {

struct Song;

struct AutomationMidiEvent {
    std::int64_t tick = 0;
    std::int32_t controller = 0; // the lane's controller number; 0 for pitch bend
    std::int32_t value = 0; // 0..127 for a controller, 0..16,383 for pitch bend
    bool pitchBend = false;

    bool operator==(const AutomationMidiEvent&) const = default;
};

// The streaming schedule holds at most this many automation events per track.
inline constexpr std::size_t maxAutomationMidiEvents = 800'000;

// The value between point a and the next point b at a tick, shaped by a's curve.
// Allocates nothing and locks nothing.
double automationSegmentValue(const AutomationPoint& a, const AutomationPoint& b, std::int64_t tick) noexcept;

// The points that reproduce the lane over [start, end], ticks relative to start and
// identities empty; a smooth segment cut by the range becomes one linear point per tick.
// Throws std::invalid_argument.
std::vector<AutomationPoint> copyAutomationPoints(const AutomationLane& lane, std::int64_t start, std::int64_t end);

// The controller and pitch-bend events of the read-mode lanes on a MIDI track, sorted
// stably by tick; empty for a missing or audio track. Throws std::invalid_argument past
// the streaming event limit.
std::vector<AutomationMidiEvent> automationMidiEvents(const Song& song, const std::string& trackId);

} // namespace velmora
