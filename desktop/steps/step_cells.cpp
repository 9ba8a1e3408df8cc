/*
 * Turns a page of pattern bars into step columns and sorts the pattern's notes into cells of row
 * and column. The columns come first, because the map relies on their order and on their being
 * consecutive steps of consecutive bars. Both functions need the same bars and the same positive
 * grid. They keep no state, so the caller has to rebuild both results when the pattern or page
 * changes.
 */
#include "desktop/steps/step_cells.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora::desktop {

std::vector<StepColumn> stepColumnsFor(const std::vector<PatternStepBar>& bars, int firstBar, int barCount,
                                       std::int64_t grid)
{
    std::vector<StepColumn> result;
    const int count = static_cast<int>(bars.size());
    // Only the start is clamped, so firstBar -1 with barCount 4 yields bars 0 to 2.
    for (int b = std::max(firstBar, 0); b < firstBar + barCount && b < count; ++b) {
        const auto& bar = bars[static_cast<std::size_t>(b)];
        // Steps restart at each bar's start. A bar of 1000 ticks at grid 240 gives offsets 0, 240,
        // 480, 720 and 960, the last one only 40 ticks long.
        for (std::int64_t t = bar.start; t < bar.end; t += grid)
            result.push_back({t, b});
    }
    return result;
}

StepCellMap buildStepCellMap(const MidiPattern& pattern, const std::vector<PatternStepBar>& bars,
                             const std::vector<StepColumn>& columns, const std::vector<int>& rows, std::int64_t grid)
{
    StepCellMap map;
    const std::size_t size = columns.size() * rows.size();
    map.noteIndex.assign(size, -1);
    map.hitCount.assign(size, 0);
    map.maxVelocity.assign(size, 0);
    map.maxAudibleVelocity.assign(size, 0);
    if (columns.empty() || rows.empty() || bars.empty())
        return map;

    // Direct lookup from pitch to row; a pitch listed twice resolves to its later row.
    std::array<int, 128> rowOfPitch;
    rowOfPitch.fill(-1);
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r] >= 0 && rows[r] < 128)
            rowOfPitch[static_cast<std::size_t>(rows[r])] = static_cast<int>(r);

    const int columnCount = static_cast<int>(columns.size());
    const std::int64_t firstTick = columns.front().tick;
    const std::int64_t pageEnd = bars[static_cast<std::size_t>(columns.back().bar)].end;
    // The page's columns are consecutive steps of consecutive bars, so a step tick
    // finds its column from the first column of its bar.
    const int firstBar = columns.front().bar;
    // Walking backwards lets the lowest column of a bar be written last. A bar without columns
    // keeps -1.
    std::vector<int> barFirstColumn(static_cast<std::size_t>(columns.back().bar - firstBar + 1), -1);
    for (int c = columnCount - 1; c >= 0; --c)
        barFirstColumn[static_cast<std::size_t>(columns[static_cast<std::size_t>(c)].bar - firstBar)] = c;

    const auto half = grid / 2;
    for (std::size_t i = 0; i < pattern.notes.size(); ++i) {
        const Note& note = pattern.notes[i];
        if (note.pitch < 0 || note.pitch >= 128)
            continue;
        const int row = rowOfPitch[static_cast<std::size_t>(note.pitch)];
        if (row < 0)
            continue;
        // Swing is taken off first, so a hit at tick 280 delayed by 40 still counts for the step
        // at 240.
        const std::int64_t position = note.startTick - note.swingDelayTicks;
        if (position < 0 || position >= pattern.lengthTicks || position < firstTick || position >= pageEnd)
            continue;
        // Finds the last bar that starts at or before the position, which needs bars sorted by
        // start.
        const auto barIt = std::upper_bound(bars.begin(), bars.end(), position,
                                            [](std::int64_t t, const PatternStepBar& bar) { return t < bar.start; });
        if (barIt == bars.begin())
            continue;
        const PatternStepBar& bar = *std::prev(barIt);
        const int barNumber = static_cast<int>(std::prev(barIt) - bars.begin());
        const std::int64_t offset = position - bar.start;
        const std::int64_t stepTick = bar.start
            + static_cast<std::int64_t>(std::llround(static_cast<double>(offset) / static_cast<double>(grid))) * grid;
        // A hit near the bar line can round up to the bar's end. It is counted as off grid and not
        // moved into the next bar.
        if (stepTick >= bar.end) {
            ++map.offGrid;
            continue;
        }
        if (barNumber < firstBar || barNumber - firstBar >= static_cast<int>(barFirstColumn.size()))
            continue;
        const int first = barFirstColumn[static_cast<std::size_t>(barNumber - firstBar)];
        if (first < 0)
            continue;
        const auto column = first + static_cast<int>((stepTick - bar.start) / grid);
        if (column >= columnCount || columns[static_cast<std::size_t>(column)].tick != stepTick)
            continue;
        // At grid 240, offset 350 rounds to 240 and is 110 away, so it is kept; offset 360 rounds
        // to 480, is 120 away and is rejected.
        if (std::llabs(position - stepTick) >= half) {
            ++map.offGrid;
            continue;
        }
        const auto cell = static_cast<std::size_t>(map.at(row, column, columnCount));
        map.noteIndex[cell] = static_cast<int>(i);
        ++map.hitCount[cell];
        const auto velocity = static_cast<std::uint8_t>(std::clamp(note.velocity, 0, 127));
        map.maxVelocity[cell] = std::max(map.maxVelocity[cell], velocity);
        if (note.probability > 0.0f)
            map.maxAudibleVelocity[cell] = std::max(map.maxAudibleVelocity[cell], velocity);
    }
    return map;
}

} // namespace velmora::desktop
