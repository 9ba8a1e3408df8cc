#pragma once

// The step grid of the Steps editor as plain values: the visible step columns of a
// page of bars, and the map from each (row, column) cell to the hit that paints it.
// The map is rebuilt when the view changes, never while painting, so a cell finds
// its note in constant time.

#include <cstdint>
#include <vector>

#include "model/midi_pattern.h"
#include "patterns/step_sequencer.h"

namespace velmora::desktop {

struct StepColumn {
    std::int64_t tick = 0; // within the pattern
    int bar = 0; // index into the pattern's bars
};

// Four lists of rows x columns, indexed row * column count + column.
struct StepCellMap {
    std::vector<int> noteIndex; // -1: no hit; else the last note of the cell in list order
    std::vector<int> hitCount;
    std::vector<std::uint8_t> maxVelocity;
    std::vector<std::uint8_t> maxAudibleVelocity; // notes whose chance is above 0
    int offGrid = 0; // notes of a shown row in the page that sit 120 ticks or more off a step

    int at(int row, int column, int columnCount) const noexcept { return row * columnCount + column; }
};

// The columns of the bars [firstBar, firstBar + barCount) at `grid` ticks; a bar that
// is not a whole number of steps ends with a shorter column.
std::vector<StepColumn> stepColumnsFor(const std::vector<PatternStepBar>& bars, int firstBar, int barCount,
                                       std::int64_t grid);

// `rows` are pitches top to bottom; notes of other pitches are left out.
StepCellMap buildStepCellMap(const MidiPattern& pattern, const std::vector<PatternStepBar>& bars,
                             const std::vector<StepColumn>& columns, const std::vector<int>& rows, std::int64_t grid);

} // namespace velmora::desktop
