/*
 * Pattern edits here follow one path: validatePatternSteps accepts the source, the arguments are
 * checked, and a copy is changed and returned. Bars are not stored; patternStepBars derives them
 * from the meters and length on each call, so a bar index is only meaningful for that same pattern
 * state. Notes are matched to steps, rows and bars through stepPosition, while trimming, sorting
 * and fitting use the raw startTick. Copying, pasting and duplicating a bar share CopiedPatternBar
 * and pasteBarEvents, which sorts and validates the combined result. The functions keep no state
 * between calls.
 */
#include "patterns/step_sequencer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>

#include "model/timing/meter_map.h"

namespace velmora {
namespace {

using namespace step_limits;

[[noreturn]] void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

// A note that starts at 360 with a delay of 120 has position 240. If the subtraction overflows
// there is no position, so the note matches no step or bar, and validatePatternSteps refuses it.
std::optional<std::int64_t> stepPosition(const Note& note)
{
    std::int64_t position = 0;
    if (__builtin_sub_overflow(note.startTick, note.swingDelayTicks, &position))
        return std::nullopt;
    return position;
}

// Used both for stored notes and for pasted ones, so the clipboard cannot bring in values that the
// pattern itself would refuse.
bool validNoteValues(const Note& note)
{
    return note.pitch >= 0 && note.pitch <= 127 && note.velocity >= 1 && note.velocity <= 127
        && std::isfinite(note.probability) && note.probability >= 0.0f && note.probability <= 1.0f && note.ratchets >= 1
        && note.ratchets <= 16;
}

// The limit of 115,200,000 ticks over 120,000 quarter notes means 960 ticks per quarter, the same
// number as maxGrid.
void checkLength(std::int64_t length)
{
    if (length < 1 || length > maxPatternTicks)
        refuse("Pattern length must be between one tick and 120,000 quarter notes.");
}

// The lower bound matters as much as the upper one: later code divides by the grid and takes
// remainders by it.
void checkGrid(std::int64_t grid)
{
    if (grid < 1 || grid > maxGrid)
        refuse("Use a step grid of one quarter note or shorter.");
}

// The tick does not have to lie on the grid. The pattern's end is excluded, so with a length of
// 3840 the last accepted tick is 3839.
void checkStep(const MidiPattern& pattern, std::int64_t stepTick, std::int32_t pitch)
{
    if (stepTick < 0 || stepTick >= pattern.lengthTicks || pitch < 0 || pitch > 127)
        refuse("Choose a step inside the pattern and a valid MIDI pitch.");
}

void checkPitch(std::int32_t pitch)
{
    if (pitch < 0 || pitch > 127)
        refuse("Choose a valid MIDI pitch.");
}

void checkVelocity(std::int32_t velocity)
{
    if (velocity < 1 || velocity > 127)
        refuse("Use a step velocity between 1 and 127.");
}

// The result refers into the vector passed in, so callers keep that vector in a local for as long
// as they use the bar.
const PatternStepBar& requireBar(const std::vector<PatternStepBar>& bars, std::uint64_t barIndex)
{
    if (barIndex >= bars.size())
        refuse("Choose an existing pattern bar.");
    return bars[static_cast<std::size_t>(barIndex)];
}

// stepCountForBar receives its bar from the caller, so the bounds are checked before stepsInBar
// subtracts and divides.
void checkBarBounds(const PatternStepBar& bar)
{
    if (bar.start < 0 || bar.start >= bar.end || bar.end > maxPatternTicks)
        refuse("Choose a valid pattern bar.");
}

std::int64_t stepsInBar(const PatternStepBar& bar, std::int64_t grid)
{
    // Rounds up so that a partial step at the end still counts: 1000 ticks on a grid of 240 give
    // (1000 + 239) / 240 = 5 steps, the last one 40 ticks long.
    const std::int64_t steps = (bar.end - bar.start + grid - 1) / grid;
    if (steps > maxStepsPerBar)
        refuse("This bar has too many steps. Choose a coarser grid.");
    return steps;
}

// The step window of one step: the note's pitch, its step position inside the bar
// that holds the step tick, and within half a grid step of that tick.
class StepWindow {
public:
    // With holds() comparing strictly, a grid of 240 gives a reach of 120 and accepts distances up
    // to 119. A note exactly halfway between two steps belongs to neither. A grid of 1 gives a
    // reach of 1, which accepts the exact tick only.
    StepWindow(const MidiPattern& pattern, std::int64_t stepTick, std::int32_t pitch, std::int64_t grid)
        : tick_(stepTick), pitch_(pitch), reach_((grid + 1) / 2)
    {
        // Expects a step tick already accepted by checkStep. The bar's end is cut at the pattern
        // length, as it is in patternStepBars.
        const MeterMap meter(pattern.meters);
        barStart_ = meter.tickAtBar(meter.barAtTick(stepTick));
        barEnd_ = std::min(meter.nextBarTick(barStart_), pattern.lengthTicks);
    }

    bool holds(const Note& note) const
    {
        if (note.pitch != pitch_)
            return false;
        const auto position = stepPosition(note);
        // The bar limits apply before the distance. If a bar starts at 3840, a note at position
        // 3800 is only 40 ticks from its first step but still belongs to the bar before.
        if (!position || *position < barStart_ || *position >= barEnd_)
            return false;
        const std::int64_t distance = *position > tick_ ? *position - tick_ : tick_ - *position;
        return distance < reach_;
    }

private:
    std::int64_t tick_;
    std::int32_t pitch_;
    std::int64_t reach_;
    std::int64_t barStart_ = 0;
    std::int64_t barEnd_ = 0;
};

bool noteInBar(const Note& note, const PatternStepBar& bar)
{
    const auto position = stepPosition(note);
    return position && *position >= bar.start && *position < bar.end;
}

bool noteInRow(const Note& note, const PatternStepBar& bar, std::int32_t pitch)
{
    return note.pitch == pitch && noteInBar(note, bar);
}

// The last bar owns a controller at the pattern's end.
bool controllerInBar(const ControllerEvent& event, const PatternStepBar& bar, std::int64_t patternLength)
{
    // validatePatternSteps allows a controller exactly at the pattern length. Without the second
    // case such an event would be in no bar, and copying or clearing the last bar would miss it.
    return event.tick >= bar.start && (event.tick < bar.end || (bar.end == patternLength && event.tick == bar.end));
}

void sortNotesByStartThenPitch(std::vector<Note>& notes)
{
    // The pitch breaks ties so that notes appended by a row fill take their place within a chord.
    // Notes equal in both keep their list order, which findPatternStepNote depends on when it
    // picks the latest.
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return a.startTick != b.startTick ? a.startTick < b.startTick : a.pitch < b.pitch;
    });
}

// Stable sorts: notes by start tick, controller events by tick.
void sortPatternEvents(MidiPattern& pattern)
{
    // Stability matters for events on the same tick: pasteBarEvents and resizePattern rely on list
    // order to decide which controller comes last.
    std::stable_sort(pattern.notes.begin(), pattern.notes.end(),
                     [](const Note& a, const Note& b) { return a.startTick < b.startTick; });
    std::stable_sort(pattern.controllers.begin(), pattern.controllers.end(),
                     [](const ControllerEvent& a, const ControllerEvent& b) { return a.tick < b.tick; });
}

// Looks for locked notes before erasing anything. Only notes can block the clearing; the bar's
// controllers are removed regardless. The pattern length must still be the one the bar was derived
// from, because controllerInBar compares against it.
void clearBarEvents(MidiPattern& pattern, const PatternStepBar& bar)
{
    for (const auto& note : pattern.notes)
        if (note.locked && noteInBar(note, bar))
            refuse("Unlock the notes in this bar before replacing or clearing it.");
    std::erase_if(pattern.notes.edit(), [&](const Note& note) { return noteInBar(note, bar); });
    std::erase_if(pattern.controllers.edit(),
                  [&](const ControllerEvent& event) { return controllerInBar(event, bar, pattern.lengthTicks); });
}

// The caller prepares the target first: the length must already hold the pasted events, and a bar
// being replaced must already be cleared. The offset is the tick where the copied bar's tick 0
// lands. The pattern may be partly changed when a refusal is thrown, so pass a working copy.
void pasteBarEvents(MidiPattern& pattern, std::int64_t offset, const CopiedPatternBar& copied, bool endControllersFirst)
{
    checkLength(copied.lengthTicks);
    if (copied.meter.tick != 0)
        refuse("The copied bar must use relative meter timing.");
    const MeterMap copiedMeter(std::vector<MeterPoint>{copied.meter});
    if (copied.notes.size() + copied.controllers.size() + pattern.notes.size() + pattern.controllers.size() > maxEvents)
        refuse("Pasting this bar would exceed the one-million event limit.");

    for (const auto& source : copied.notes) {
        if (!validNoteValues(source))
            refuse("A step has invalid pitch, velocity, probability or repeat count.");
        // The position must lie inside the copied bar, but the start need not: with a delay of
        // -20, a start of -20 has position 0. Limiting the start to the maximum pattern length on
        // both sides keeps the addition of the offset below from overflowing.
        const auto position = stepPosition(source);
        if (!position || *position < 0 || *position >= copied.lengthTicks || source.startTick < -maxPatternTicks
            || source.startTick > maxPatternTicks || source.lengthTicks < 1 || source.lengthTicks > maxPatternTicks)
            refuse("The copied bar contains an invalid step.");
        const std::int64_t start = source.startTick + offset;
        // Tails may cross a bar line but not the pattern's end. In a pattern of 7680 ticks a note
        // starting at 7200 has 480 ticks of room, so a length of 600 is refused.
        if (start < 0 || start >= pattern.lengthTicks || source.lengthTicks > pattern.lengthTicks - start)
            refuse("The copied note tails do not fit. Extend the pattern before pasting this bar.");
        Note note = source;
        note.startTick = start;
        // The source note may still be in the same pattern, so keeping its id would leave two
        // notes with one identity.
        note.regionId.clear();
        note.id.clear();
        pattern.notes.push_back(std::move(note));
    }

    std::vector<ControllerEvent> heldBack;
    for (const auto& source : copied.controllers) {
        // A tick equal to the copied length is accepted, because copyPatternBar produces it for a
        // controller at the very end of the pattern.
        if (source.tick < 0 || source.tick > copied.lengthTicks || source.controller < 0 || source.controller > 127
            || source.value < 0 || source.value > 127)
            refuse("The copied bar contains an invalid controller.");
        if (source.tick + offset > pattern.lengthTicks)
            refuse("The copied controllers do not fit in the pattern.");
        ControllerEvent event = source;
        event.tick = source.tick + offset;
        event.regionId.clear();
        event.id.clear();
        if (endControllersFirst && source.tick == copied.lengthTicks)
            heldBack.push_back(std::move(event));
        else
            pattern.controllers.push_back(std::move(event));
    }
    // At the boundary the pasted bar's closing controllers come before those that the
    // next bar already starts with.
    const std::int64_t boundary = offset + copied.lengthTicks;
    // Suppose the pasted bar ends with a pedal value of 0 and the next bar starts with 127 on the
    // same tick. Inserting before the first event there keeps the order 0, 127; the reverse would
    // leave the pedal up. With no event at the boundary this appends, and the stable sort does the
    // rest.
    const auto at = std::find_if(pattern.controllers.begin(), pattern.controllers.end(),
                                 [&](const ControllerEvent& event) { return event.tick == boundary; });
    pattern.controllers.insert(at, heldBack.begin(), heldBack.end());

    sortPatternEvents(pattern);
    validatePatternSteps(pattern);
}

} // namespace

void validatePatternSteps(const MidiPattern& pattern)
{
    checkLength(pattern.lengthTicks);
    if (pattern.notes.size() > maxEvents || pattern.notes.size() + pattern.controllers.size() > maxEvents)
        refuse("The pattern exceeds the one-million event limit.");
    const MeterMap meter(pattern.meters);
    // A signature must start before the pattern's end, while a controller may sit exactly on it.
    for (const auto& point : pattern.meters)
        if (point.tick >= pattern.lengthTicks)
            refuse("A pattern signature lies outside its length.");
    for (const auto& note : pattern.notes) {
        if (!validNoteValues(note))
            refuse("A step has invalid pitch, velocity, probability or repeat count.");
        // The length is compared with the room left after the start, so no sum can overflow. The
        // step position only has to be computable: a note at tick 0 with a delay of 60 has
        // position -60, passes here and belongs to no bar.
        if (note.startTick < 0 || note.startTick >= pattern.lengthTicks || note.lengthTicks <= 0
            || note.lengthTicks > pattern.lengthTicks - note.startTick || !stepPosition(note))
            refuse("A step lies outside the pattern.");
    }
    for (const auto& event : pattern.controllers)
        if (event.tick < 0 || event.tick > pattern.lengthTicks || event.controller < 0 || event.controller > 127
            || event.value < 0 || event.value > 127)
            refuse("A controller lies outside the pattern or valid MIDI range.");
}

std::int64_t findPatternStepNote(const MidiPattern& pattern, std::int64_t stepTick, std::int32_t pitch,
                                 std::int64_t grid)
{
    checkGrid(grid);
    checkStep(pattern, stepTick, pitch);
    if (pattern.notes.size() > maxEvents)
        refuse("The pattern exceeds the one-million note limit.");
    const StepWindow window(pattern, stepTick, pitch, grid);
    // Walks backwards, so the first match is the latest in the list. The test comes before the
    // decrement, which lets the unsigned index reach 0 and makes an empty list fall through to -1.
    for (std::size_t i = pattern.notes.size(); i-- > 0;)
        if (window.holds(pattern.notes[i]))
            return static_cast<std::int64_t>(i);
    return -1;
}

// The length check guarantees at least one bar, so callers may use back() on the result. If a bar
// takes 3840 ticks, a length of 5000 gives 0 to 3840 and 3840 to 5000, the second with a
// nominalEnd of 7680.
std::vector<PatternStepBar> patternStepBars(const MidiPattern& pattern)
{
    checkLength(pattern.lengthTicks);
    const MeterMap meter(pattern.meters);
    std::vector<PatternStepBar> bars;
    for (std::int64_t start = 0; start < pattern.lengthTicks;) {
        if (bars.size() >= maxBars)
            refuse("The step sequencer supports up to 65,536 pattern bars.");
        const std::int64_t nominalEnd = meter.nextBarTick(start);
        // Each bar must move the start forward, or the loop would not advance.
        if (nominalEnd <= start)
            refuse("A pattern bar has invalid timing.");
        const MeterPoint& point = meter.pointAt(start);
        bars.push_back({start, std::min(pattern.lengthTicks, nominalEnd), nominalEnd, point.tick, point.numerator,
                        point.denominator, point.beatGroups});
        start = nominalEnd;
    }
    return bars;
}

std::int32_t stepCountForBar(const PatternStepBar& bar, std::int64_t grid)
{
    checkGrid(grid);
    checkBarBounds(bar);
    // The cast cannot lose anything, since stepsInBar refuses counts above 4,096.
    return static_cast<std::int32_t>(stepsInBar(bar, grid));
}

MidiPattern setPatternStep(const MidiPattern& pattern, std::int64_t stepTick, std::int32_t pitch, std::int64_t grid,
                           std::int32_t velocity)
{
    validatePatternSteps(pattern);
    checkGrid(grid);
    checkStep(pattern, stepTick, pitch);
    checkVelocity(velocity);
    MidiPattern copy = pattern;
    const StepWindow window(copy, stepTick, pitch, grid);
    // Changes the velocity of the unlocked notes already in the window and adds none, so an empty
    // step comes back unchanged. Locked notes are skipped silently here, whereas clearing a step
    // refuses them.
    for (auto& note : copy.notes)
        if (!note.locked && window.holds(note))
            note.velocity = velocity;
    return copy;
}

MidiPattern clearPatternStep(const MidiPattern& pattern, std::int64_t stepTick, std::int32_t pitch, std::int64_t grid)
{
    validatePatternSteps(pattern);
    checkGrid(grid);
    checkStep(pattern, stepTick, pitch);
    const StepWindow window(pattern, stepTick, pitch, grid);
    // One locked note blocks the whole step, so a step is never half cleared.
    for (const auto& note : pattern.notes)
        if (note.locked && window.holds(note))
            refuse("Unlock all notes in this step before clearing it.");
    MidiPattern copy = pattern;
    std::erase_if(copy.notes.edit(), [&](const Note& note) { return window.holds(note); });
    return copy;
}

// Works without a grid, so notes of this pitch that lie between steps are cleared too. Controllers
// stay.
MidiPattern clearPatternRowInBar(const MidiPattern& pattern, std::uint64_t barIndex, std::int32_t pitch)
{
    validatePatternSteps(pattern);
    checkPitch(pitch);
    const auto bars = patternStepBars(pattern);
    const PatternStepBar& bar = requireBar(bars, barIndex);
    for (const auto& note : pattern.notes)
        if (note.locked && noteInRow(note, bar, pitch))
            refuse("Unlock the notes in this sound row and bar before clearing it.");
    MidiPattern copy = pattern;
    std::erase_if(copy.notes.edit(), [&](const Note& note) { return noteInRow(note, bar, pitch); });
    return copy;
}

// Empties the bar of notes and controllers but keeps the length and meters, so later bars do not
// move.
MidiPattern clearPatternBar(const MidiPattern& pattern, std::uint64_t barIndex)
{
    validatePatternSteps(pattern);
    const auto bars = patternStepBars(pattern);
    const PatternStepBar& bar = requireBar(bars, barIndex);
    MidiPattern copy = pattern;
    clearBarEvents(copy, bar);
    return copy;
}

CopiedPatternBar copyPatternBar(const MidiPattern& pattern, std::uint64_t barIndex)
{
    validatePatternSteps(pattern);
    const auto bars = patternStepBars(pattern);
    const PatternStepBar& bar = requireBar(bars, barIndex);
    CopiedPatternBar copied;
    copied.lengthTicks = bar.end - bar.start;
    copied.meter.tick = 0;
    copied.meter.numerator = bar.numerator;
    copied.meter.denominator = bar.denominator;
    copied.meter.beatGroups = bar.beatGroups;
    // Only the start is made relative. Lengths are not cut at the bar line, and the delay, lock
    // and id are copied as they are; pasteBarEvents drops the ids later.
    for (const auto& note : pattern.notes)
        if (noteInBar(note, bar)) {
            copied.notes.push_back(note);
            copied.notes.back().startTick -= bar.start;
        }
    for (const auto& event : pattern.controllers)
        if (controllerInBar(event, bar, pattern.lengthTicks)) {
            copied.controllers.push_back(event);
            copied.controllers.back().tick -= bar.start;
        }
    return copied;
}

MidiPattern pastePatternBar(const MidiPattern& pattern, std::uint64_t barIndex, const CopiedPatternBar& copied)
{
    validatePatternSteps(pattern);
    const auto bars = patternStepBars(pattern);
    const PatternStepBar& bar = requireBar(bars, barIndex);
    // A shorter bar may go into a longer one. The whole destination is cleared first, so the
    // remainder stays empty, and the destination keeps its own meter.
    if (copied.lengthTicks <= 0 || copied.lengthTicks > bar.end - bar.start)
        refuse("The copied bar is longer than the destination. Choose a bar that can hold it.");
    MidiPattern copy = pattern;
    clearBarEvents(copy, bar);
    pasteBarEvents(copy, bar.start, copied, true);
    return copy;
}

MidiPattern duplicatePatternBar(const MidiPattern& pattern, std::uint64_t barIndex)
{
    const CopiedPatternBar copied = copyPatternBar(pattern, barIndex);
    const auto bars = patternStepBars(pattern);
    // Uses the nominal end rather than the pattern length, so the copy starts on a bar line: a
    // pattern of 5000 ticks with bars of 3840 gets it at 7680, with empty space between.
    const std::int64_t insertion = bars.back().nominalEnd;
    // Note tails that reach past the bar are kept.
    std::int64_t extent = copied.lengthTicks;
    // In a bar of 3840 ticks, a note at 3600 lasting 480 ends at 4080, so the pattern is extended
    // by 4080 rather than 3840.
    for (const auto& note : copied.notes)
        extent = std::max(extent, note.startTick + note.lengthTicks);
    if (extent <= 0 || insertion + extent > maxPatternTicks)
        refuse("Duplicating this bar would exceed the maximum pattern length.");
    MidiPattern copy = pattern;
    // The length and meter must be set before pasting, because pasteBarEvents checks the notes
    // against the new length and validates the result. Existing meter points lie below the old
    // length, so the new one cannot share a tick with them.
    copy.lengthTicks = insertion + extent;
    MeterPoint meter = copied.meter;
    meter.tick = insertion;
    copy.meters.push_back(std::move(meter));
    pasteBarEvents(copy, insertion, copied, false);
    return copy;
}

MidiPattern fillPatternRow(const MidiPattern& pattern, std::uint64_t barIndex, std::int32_t pitch, std::int64_t grid,
                           std::int32_t every, std::int32_t velocity)
{
    validatePatternSteps(pattern);
    checkGrid(grid);
    checkPitch(pitch);
    if (every != 1 && every != 2 && every != 4)
        refuse("Fill every one, two or four steps.");
    checkVelocity(velocity);
    const auto bars = patternStepBars(pattern);
    const PatternStepBar& bar = requireBar(bars, barIndex);
    checkBarBounds(bar);
    const std::int64_t steps = stepsInBar(bar, grid);
    std::vector<std::int64_t> fillTicks;
    // With a grid of 240, 16 steps and every fourth step filled, the offsets are 0, 960, 1920 and
    // 2880.
    for (std::int64_t k = 0; k < steps; k += every)
        fillTicks.push_back(bar.start + k * grid);

    std::size_t rowNotes = 0;
    // The pointers lead into the source pattern, which is not modified, so they survive the
    // erasing and appending done on the copy. If several notes match one tick, the first is kept
    // and the others go with the rest of the row.
    std::map<std::int64_t, const Note*> kept; // fill tick -> the first note that already is the fill note
    for (const auto& note : pattern.notes) {
        if (!noteInRow(note, bar, pitch))
            continue;
        if (note.locked)
            refuse("Unlock the notes in this sound row and bar before filling it.");
        ++rowNotes;
        // The delay is tested first: at zero the start equals the step position, which noteInRow
        // has placed inside the bar, so the remainder is taken from a non-negative offset. A swung
        // note therefore does not match and is replaced.
        const bool isFillNote = note.swingDelayTicks == 0 && (note.startTick - bar.start) % (grid * every) == 0
            && note.lengthTicks == std::min(bar.end - note.startTick, grid) && note.velocity == velocity
            && note.probability == 1.0f && note.ratchets == 1;
        if (isFillNote)
            kept.emplace(note.startTick, &note);
    }
    // Counts the result before building it: the fill notes, the notes outside this row and bar,
    // and the controllers.
    if (fillTicks.size() + (pattern.notes.size() - rowNotes) + pattern.controllers.size() > maxEvents)
        refuse("Filling this row would exceed the one-million event limit.");

    MidiPattern copy = pattern;
    // The row is emptied completely, including notes between fill steps, and then rebuilt from the
    // fill ticks.
    std::erase_if(copy.notes.edit(), [&](const Note& note) { return noteInRow(note, bar, pitch); });
    for (const std::int64_t tick : fillTicks) {
        const auto found = kept.find(tick);
        if (found != kept.end()) {
            copy.notes.push_back(*found->second);
            continue;
        }
        Note note;
        note.startTick = tick;
        // The last step may be short: in a bar ending at 1000, a note at 960 on a grid of 240 gets
        // 40 ticks.
        note.lengthTicks = std::min(bar.end - tick, grid);
        note.pitch = pitch;
        note.velocity = velocity;
        note.locked = false;
        note.regionId.clear();
        note.id.clear();
        note.probability = 1.0f;
        note.ratchets = 1;
        note.swingDelayTicks = 0;
        note.chanceSeed = 0;
        copy.notes.push_back(std::move(note));
    }
    sortNotesByStartThenPitch(copy.notes);
    validatePatternSteps(copy);
    return copy;
}

MidiPattern resizePattern(const MidiPattern& pattern, std::int64_t newLength)
{
    validatePatternSteps(pattern);
    checkLength(newLength);
    MidiPattern copy = pattern;
    // Growing changes only the length, as every event still fits.
    if (newLength >= pattern.lengthTicks) {
        copy.lengthTicks = newLength;
        return copy;
    }
    for (const auto& note : pattern.notes)
        if (note.locked && (note.startTick >= newLength || newLength - note.startTick < note.lengthTicks))
            refuse("The new pattern length would remove or trim a locked note.");
    // Notes beyond the end must go before the trimming below, which would otherwise compute zero
    // or negative lengths for them.
    std::erase_if(copy.notes.edit(), [&](const Note& note) { return note.startTick >= newLength; });
    for (auto& note : copy.notes)
        note.lengthTicks = std::min(note.lengthTicks, newLength - note.startTick);
    std::erase_if(copy.controllers.edit(), [&](const ControllerEvent& event) { return event.tick > newLength; });

    // No pedal may stay held past the new end.
    for (const std::int32_t pedal : {64, 66, 69}) {
        const ControllerEvent* last = nullptr;
        // On equal ticks the later event in the list wins, matching the order the stable sorts
        // preserve.
        for (const auto& event : copy.controllers)
            if (event.controller == pedal && (last == nullptr || event.tick >= last->tick))
                last = &event;
        if (last != nullptr && last->value > 63) {
            // The release is appended after the existing events, so the stable sort puts it behind
            // a press that already sits on the new end. The pointer found above is not used after
            // the append, which may move the elements.
            ControllerEvent release;
            release.tick = newLength;
            release.controller = pedal;
            release.value = 0;
            copy.controllers.push_back(std::move(release));
        }
    }
    std::erase_if(copy.meters, [&](const MeterPoint& point) { return point.tick >= newLength; });
    copy.lengthTicks = newLength;
    sortPatternEvents(copy);
    validatePatternSteps(copy);
    return copy;
}

MidiPattern applyPatternSwing(const MidiPattern& pattern, std::int64_t grid, double swing)
{
    validatePatternSteps(pattern);
    checkGrid(grid);
    if (!std::isfinite(swing) || swing < 0.0 || swing > 0.75)
        refuse("Use a swing delay between zero and 75 percent.");
    const auto bars = patternStepBars(pattern);
    // A grid of 240 and a swing of 0.5 give a delay of 120 ticks.
    const std::int64_t delay = std::llround(static_cast<double>(grid) * swing);
    MidiPattern copy = pattern;
    for (auto& note : copy.notes) {
        if (note.locked)
            continue;
        // Starting from the undelayed position is what keeps repeated swings from adding up. A
        // note at 360 with delay 120 has position 240; a new delay of 60 moves it to 300, not 420.
        const auto position = stepPosition(note);
        if (!position || *position < 0 || *position > copy.lengthTicks - 1)
            continue;
        // Finds the first bar starting after the position, so the one before it holds the note.
        // That one exists because the first bar starts at 0 and negative positions were skipped.
        const auto bar = std::upper_bound(bars.begin(), bars.end(), *position,
                                          [](std::int64_t p, const PatternStepBar& b) { return p < b.start; });
        const std::int64_t offset = *position - std::prev(bar)->start;
        // Notes off the grid keep their timing and any delay they had.
        if (offset % grid != 0)
            continue;
        // Steps are counted from the bar's start, so a bar with an odd number of steps does not
        // flip the pattern in the next. Even steps get a delay of zero, which also removes an
        // earlier swing.
        const std::int64_t newDelay = (offset / grid) % 2 == 1 ? delay : 0;
        if (newDelay == note.swingDelayTicks)
            continue;
        // The note's end stays where it was.
        const std::int64_t newStart = *position + newDelay;
        const std::int64_t newLength = note.startTick + note.lengthTicks - newStart;
        // At least one tick per repeat must remain. With a delay of 180, a note at 240 lasting 120
        // would start at 420 but end at 360, leaving -60 ticks, so it is refused.
        if (newStart < 0 || newStart >= copy.lengthTicks || newLength < note.ratchets)
            refuse("This swing delay cannot fit a note. Lengthen that note or reduce swing.");
        // Start and delay change together, which leaves the step position, and so the note's step
        // and bar, as they were.
        note.startTick = newStart;
        note.lengthTicks = newLength;
        note.swingDelayTicks = newDelay;
    }
    // A delayed note may now start after notes that followed it in the list.
    sortPatternEvents(copy);
    return copy;
}

} // namespace velmora
