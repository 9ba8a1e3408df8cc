/*
 * Checks how the notes of a pattern are laid out on the step grid. A pattern goes through
 * patternStepBars to get its bars, stepColumnsFor turns a page of those bars into columns, and
 * buildStepCellMap places notes in the cells formed by columns and row pitches. Steps are 240
 * ticks here, so a full 3840-tick bar has 16 of them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/steps/step_cells.h"

namespace velmora::desktop {
namespace {

// The start passed in already includes the delay. For example, start 4380 with delay 60 belongs at
// 4320, which is step 2 of the second bar.
Note stepNote(std::int64_t start, int pitch, int velocity, std::int64_t delay = 0, float chance = 1.0f)
{
    Note note;
    note.startTick = start;
    note.lengthTicks = 240;
    note.pitch = pitch;
    note.velocity = velocity;
    note.swingDelayTicks = delay;
    note.probability = chance;
    return note;
}

// Two 4/4 bars; the page is the second bar, rows 38 (top) and 36.
TEST(StepCellMap, PlacesEachNoteInItsCellOrCountsItOffGrid)
{
    struct Case {
        const char* what;
        std::vector<Note> notes;
        // With a row of -1 the test expects no filled cell, and the per-cell numbers are not
        // compared.
        int row, column; // the cell that must hold the hit, or -1
        // noteIndex counts within the case's own notes. maxAudible skips notes of probability 0,
        // so velocities 50 and a silent 110 give 110 and 50.
        int noteIndex, hitCount, maxVelocity, maxAudible, offGrid;
    };
    // Half a step, 120 ticks, is the limit for lateness. A note 3740 ticks into the bar is 140
    // past step 15, nearer to step 16, which this bar doesn't have.
    const std::int64_t bar2 = 3840;
    const Case cases[] = {
        {"on the step", {stepNote(bar2 + 480, 36, 90)}, 1, 2, 0, 1, 90, 90, 0},
        {"119 ticks late still counts", {stepNote(bar2 + 480 + 119, 36, 90)}, 1, 2, 0, 1, 90, 90, 0},
        {"120 ticks late is off the grid", {stepNote(bar2 + 480 + 120, 36, 90)}, -1, -1, -1, 0, 0, 0, 1},
        {"the grid position is start minus delay", {stepNote(bar2 + 480 + 60, 38, 70, 60)}, 0, 2, 0, 1, 70, 70, 0},
        {"the last note of a cell wins and both count",
         {stepNote(bar2, 36, 50), stepNote(bar2 + 10, 36, 110, 0, 0.0f)},
         1,
         0,
         1,
         2,
         110,
         50,
         0},
        {"a silent hit is not audible", {stepNote(bar2, 38, 100, 0, 0.0f)}, 0, 0, 0, 1, 100, 0, 0},
        {"rounding past the bar's end is off the grid", {stepNote(bar2 + 3840 - 100, 36, 90)}, -1, -1, -1, 0, 0, 0, 1},
        {"other pages and rows are left out", {stepNote(0, 36, 90), stepNote(bar2, 40, 90)}, -1, -1, -1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MidiPattern pattern;
        pattern.lengthTicks = 7680;
        pattern.notes = c.notes;
        const auto bars = patternStepBars(pattern);
        const auto columns = stepColumnsFor(bars, 1, 1, 240);
        ASSERT_EQ(columns.size(), 16u);
        const auto map = buildStepCellMap(pattern, bars, columns, {38, 36}, 240);
        EXPECT_EQ(map.offGrid, c.offGrid);
        int filled = 0;
        for (std::size_t i = 0; i < map.noteIndex.size(); ++i)
            filled += map.noteIndex[i] >= 0 ? 1 : 0;
        // Counting filled cells over the whole map also catches a note that lands in a second
        // cell.
        EXPECT_EQ(filled, c.row >= 0 ? 1 : 0);
        if (c.row < 0)
            continue;
        // The last argument is the number of columns in a row and must match the column count
        // asserted above.
        const auto at = static_cast<std::size_t>(map.at(c.row, c.column, 16));
        EXPECT_EQ(map.noteIndex[at], c.noteIndex);
        EXPECT_EQ(map.hitCount[at], c.hitCount);
        EXPECT_EQ(map.maxVelocity[at], c.maxVelocity);
        EXPECT_EQ(map.maxAudibleVelocity[at], c.maxAudible);
    }
}

TEST(StepCellMap, AShortLastBarEndsWithAShorterColumn)
{
    MidiPattern pattern;
    pattern.lengthTicks = 3840 + 600; // a bar and two and a half steps
    const auto bars = patternStepBars(pattern);
    const auto columns = stepColumnsFor(bars, 0, 4, 240);
    // The full bar gives 16 columns and the 600 remaining ticks give 3, starting at 0, 240 and
    // 480; the last spans 120 ticks. Asking for four bars yields just the two that exist.
    ASSERT_EQ(columns.size(), 19u);
    EXPECT_EQ(columns[16].tick, 3840);
    EXPECT_EQ(columns[18].tick, 3840 + 480);
    EXPECT_EQ(columns[18].bar, 1);
}

} // namespace
} // namespace velmora::desktop
