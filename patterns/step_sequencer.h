#pragma once

// The model behind the Steps editor: a pattern divided into bars by its own meter,
// a step grid over each bar, and every step edit. Each edit takes the pattern by
// reference to const and returns an edited copy; the source is never changed, and a
// refusal (std::invalid_argument with the user's sentence) returns nothing.
//
// A note's step position is its start minus its timing delay; it is the position
// that decides the step, row and bar the note belongs to.

#include <cstdint>
#include <vector>

#include "model/arrangement.h"
#include "model/midi_pattern.h"
#include "model/note.h"

namespace velmora {

// One bar of a pattern in time order.
struct PatternStepBar {
    std::int64_t start = 0;
    std::int64_t end = 0; // clipped to the pattern length
    std::int64_t nominalEnd = 0; // where the next bar begins by the meter
    std::int64_t meterTick = 0; // the meter point in force at the start
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    std::vector<std::int32_t> beatGroups;

    bool operator==(const PatternStepBar&) const = default;
};

// The bar clipboard; ticks are relative to the copied bar's start.
struct CopiedPatternBar {
    std::int64_t lengthTicks = 0;
    MeterPoint meter; // its tick is always 0
    std::vector<Note> notes;
    std::vector<ControllerEvent> controllers;

    bool operator==(const CopiedPatternBar&) const = default;
};

namespace step_limits {
constexpr std::int64_t maxPatternTicks = 115'200'000;
constexpr std::int64_t maxGrid = 960;
constexpr std::size_t maxBars = 65'536;
constexpr std::int64_t maxStepsPerBar = 4'096;
constexpr std::size_t maxEvents = 1'000'000;
} // namespace step_limits

// The step-sequencer rules of a whole pattern; refuses a pattern that breaks them.
void validatePatternSteps(const MidiPattern& pattern);
// The index of the latest note in list order in the step window, or -1.
std::int64_t findPatternStepNote(const MidiPattern& pattern, std::int64_t stepTick, std::int32_t pitch,
                                 std::int64_t grid);

std::vector<PatternStepBar> patternStepBars(const MidiPattern& pattern);
std::int32_t stepCountForBar(const PatternStepBar& bar, std::int64_t grid);

MidiPattern setPatternStep(const MidiPattern& pattern, std::int64_t stepTick, std::int32_t pitch, std::int64_t grid,
                           std::int32_t velocity);
MidiPattern clearPatternStep(const MidiPattern& pattern, std::int64_t stepTick, std::int32_t pitch, std::int64_t grid);
MidiPattern clearPatternRowInBar(const MidiPattern& pattern, std::uint64_t barIndex, std::int32_t pitch);
MidiPattern clearPatternBar(const MidiPattern& pattern, std::uint64_t barIndex);
CopiedPatternBar copyPatternBar(const MidiPattern& pattern, std::uint64_t barIndex);
MidiPattern pastePatternBar(const MidiPattern& pattern, std::uint64_t barIndex, const CopiedPatternBar& copied);
// Appends a copy of the bar after the pattern's last whole bar.
MidiPattern duplicatePatternBar(const MidiPattern& pattern, std::uint64_t barIndex);
// One note every 1, 2 or 4 steps of one row in one bar; notes that already match a
// fill note are kept with their identities and chance seeds.
MidiPattern fillPatternRow(const MidiPattern& pattern, std::uint64_t barIndex, std::int32_t pitch, std::int64_t grid,
                           std::int32_t every, std::int32_t velocity);
// A shorter pattern trims notes and releases held pedals at its new end.
MidiPattern resizePattern(const MidiPattern& pattern, std::int64_t newLength);
// Delays every second step of each bar by swing × grid (0 to 0.75); idempotent.
MidiPattern applyPatternSwing(const MidiPattern& pattern, std::int64_t grid, double swing);

} // namespace velmora
