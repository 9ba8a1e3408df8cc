#pragma once

#include <cstdint>
#include <vector>

#include "model/arrangement.h"
#include "model/timing/tempo_timeline.h"

namespace velmora {

// Working state of one tempo export: the events so far and the time they give.
struct MidiTempoExportState {
    const TempoTimeline& timeline;
    double startSeconds = 0.0; // the timeline's seconds at the range start
    double fileSeconds = 0.0; // time the events so far give, from the range start
    double tolerance = 0.0;
    std::vector<TempoPoint> events;
    std::uint64_t budget = 0;
};

// Step tempo events for [startTick, endTick) whose file time stays within the tolerance
// of the timeline's time at every tick. Each event's BPM is 60,000,000 divided by whole
// microseconds per quarter note. Throws std::invalid_argument.
std::vector<TempoPoint> midiTempoEvents(const TempoTimeline& timeline, std::int64_t startTick, std::int64_t endTick,
                                        double toleranceSeconds, std::uint64_t eventBudget);

// Appends the events of one stretch [fromTick, toTick), splitting it until each event
// follows the real time within the tolerance.
void midiTempoRamp(MidiTempoExportState& state, std::int64_t fromTick, std::int64_t toTick);

} // namespace velmora
