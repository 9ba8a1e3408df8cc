/*
 * Turns note starts or beat markers into a repeating pattern of offsets and velocities, and pulls
 * other notes or markers toward such a pattern. Both directions find a tick's nearest grid
 * position with nearestPosition and wrap it with slotOf into one step of the cycle. The sources
 * are first reduced to hits, which extractGroove averages step by step. The apply functions
 * validate the groove before they divide by its grid or index its steps.
 */
#include "audio_processing/groove/groove_template.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "model/audio/tempo_follow_timing.h"
#include "model/utf8.h"

namespace velmora {

namespace {

constexpr std::int64_t maxGrid = 3840;
constexpr std::int64_t maxCycle = 61440; // 64 quarter notes
constexpr std::int64_t maxSteps = 1024;
constexpr std::int64_t maxNoteTick = 115200000; // 120,000 quarter notes

[[noreturn]] void refuse(const char* sentence)
{
    throw std::invalid_argument(sentence);
}

// Testing grid > 0 first keeps the later remainder and division from dividing by zero. The step
// limit binds on its own: 61440 over 60 gives 1024 and passes, 61440 over 48 gives 1280 and fails.
bool isCompleteCycle(std::int64_t cycle, std::int64_t grid)
{
    return grid > 0 && grid <= maxGrid && cycle >= grid && cycle <= maxCycle && cycle % grid == 0
        && cycle / grid <= maxSteps;
}

bool isReadableName(const std::string& name)
{
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = utf8SequenceLength(name, i);
        const auto first = static_cast<unsigned char>(name[i]);
        if (length == 0 || first < 0x20 || first == 0x7F)
            return false;
        // U+0080 to U+009F are control characters too.
        if (length == 2 && first == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0)
            return false;
        i += length;
    }
    return true;
}

// The grid position nearest to a tick, counted from the downbeat; positions
// before the downbeat are negative.
std::int64_t nearestPosition(std::int64_t tick, std::int64_t origin, std::int64_t grid)
{
    // llround takes halves away from zero: with a grid of 240, 120 ticks after the origin is
    // position 1 and 120 before it is -1. A tick is thus at most half a grid from its position,
    // the bound validate sets.
    return std::llround(static_cast<double>(tick - origin) / static_cast<double>(grid));
}

std::size_t slotOf(std::int64_t k, std::size_t steps)
{
    // A C++ remainder keeps the sign of k, hence the second step: with 16 steps, k = -1 gives -1,
    // then 15.
    const auto n = static_cast<std::int64_t>(steps);
    return static_cast<std::size_t>(((k % n) + n) % n);
}

void requireStrength(double strength)
{
    // NaN needs the finite test, since both comparisons are false for it.
    if (!std::isfinite(strength) || strength < 0.0 || strength > 1.0)
        refuse("Groove strengths must be from 0 to 100 percent.");
}

} // namespace

GrooveTemplate GrooveTemplate::makeStraight(std::int64_t cycle, std::int64_t grid)
{
    if (!isCompleteCycle(cycle, grid))
        refuse("Choose a cycle and grid with at most 1024 complete steps.");
    GrooveTemplate straight;
    straight.name = "Straight timing";
    straight.cycle = cycle;
    straight.grid = grid;
    straight.steps.assign(static_cast<std::size_t>(cycle / grid), GrooveStep{0.0, 90.0, true, false});
    straight.validate();
    return straight;
}

void GrooveTemplate::validate() const
{
    // The explicit length 3 keeps the NUL in the search set; a view of the bare literal would end
    // before it.
    if (name.empty() || name.size() > 128 || name.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        refuse("Name the groove with 1–128 bytes and no line breaks or NUL.");
    if (!isReadableName(name))
        refuse("Groove names must be readable UTF-8 text.");
    // The size match is what lets the result of slotOf index steps without a further check.
    if (!isCompleteCycle(cycle, grid) || static_cast<std::size_t>(cycle / grid) != steps.size())
        refuse("Use a repeating groove of at most 64 beats and 1024 evenly spaced positions.");
    const double halfGrid = static_cast<double>(grid) * 0.5;
    for (const GrooveStep& step : steps)
        if (!std::isfinite(step.offset) || std::abs(step.offset) > halfGrid || !std::isfinite(step.velocity)
            || step.velocity < 1.0 || step.velocity > 127.0)
            refuse("Each groove offset must fit half its grid step; velocities must be 1–127.");
}

GrooveTemplate extractGroove(const std::vector<GrooveHit>& hits, std::int64_t downbeat, std::int64_t cycle,
                             std::int64_t grid, const GrooveTemplate& naming, bool useVelocities)
{
    if (hits.empty())
        refuse("Select notes or confirm audio beat markers before extracting a groove.");
    // Refuses a bad cycle or grid before the loop divides by the grid. From naming only the name
    // is used.
    GrooveTemplate groove = GrooveTemplate::makeStraight(cycle, grid);
    groove.name = naming.name;

    const std::size_t n = groove.steps.size();
    std::vector<double> offsetSums(n, 0.0), velocitySums(n, 0.0);
    std::vector<std::size_t> counts(n, 0);
    for (const GrooveHit& hit : hits) {
        // The offset is measured from the unwrapped k; only the sums use the slot. With downbeat
        // 0, grid 240 and 16 steps, hits at 250 and 4100 have k 1 and 17 and offsets 10 and 20, so
        // slot 1 averages 15.
        const std::int64_t k = nearestPosition(hit.position, downbeat, grid);
        const std::size_t slot = slotOf(k, n);
        offsetSums[slot] += static_cast<double>(hit.position - k * grid - downbeat);
        velocitySums[slot] += hit.velocity;
        ++counts[slot];
    }
    // A slot without hits ends with both flags off, so the apply functions leave its notes and
    // markers alone instead of pulling them straight.
    for (std::size_t slot = 0; slot < n; ++slot) {
        GrooveStep& step = groove.steps[slot];
        const bool hit = counts[slot] > 0;
        step.hasTiming = hit;
        step.hasVelocity = useVelocities && hit;
        if (hit) {
            const auto count = static_cast<double>(counts[slot]);
            step.offset = offsetSums[slot] / count;
            step.velocity = useVelocities ? velocitySums[slot] / count : 90.0;
        }
    }
    groove.validate();
    return groove;
}

GrooveTemplate grooveFromNotes(const std::vector<Note>& notes, std::int64_t downbeat, std::int64_t cycle,
                               std::int64_t grid, const GrooveTemplate& naming)
{
    if (downbeat < 0 || downbeat > maxNoteTick)
        refuse("Choose a valid groove downbeat.");
    std::vector<GrooveHit> hits;
    hits.reserve(notes.size());
    // The lock is not looked at here, so locked notes shape the groove too. An empty list is
    // refused by extractGroove.
    for (const Note& note : notes) {
        if (note.startTick < 0 || note.startTick > maxNoteTick || note.velocity < 1 || note.velocity > 127)
            refuse("The source contains an invalid note.");
        hits.push_back(GrooveHit{note.startTick, static_cast<double>(note.velocity)});
    }
    return extractGroove(hits, downbeat, cycle, grid, naming, true);
}

GrooveTemplate grooveFromAudioTiming(const TempoFollowState& state, std::int64_t cycle, std::int64_t grid,
                                     const GrooveTemplate& naming, bool reversed)
{
    validateAudioClipTiming(state);
    if (state.warpMarkers.size() < 3)
        refuse("Confirm interior beat markers in Audio Timing before extracting a groove.");
    const std::int64_t start = state.offsetTicks;
    const std::int64_t end = start + state.lengthTicks;
    std::vector<GrooveHit> hits;
    // The playing start belongs to the range and the playing end does not, so the open side
    // changes with the direction. Reversed over 0 to 3840, a marker at 3840 becomes position 0 and
    // one at 3600 becomes 240.
    for (const WarpMarker& marker : state.warpMarkers) {
        const std::int64_t t = marker.tick;
        if (!reversed && start <= t && t < end)
            hits.push_back(GrooveHit{t, 90.0});
        else if (reversed && start < t && t <= end)
            hits.push_back(GrooveHit{end - t, 90.0});
    }
    const std::int64_t downbeat = reversed ? end - state.warpDownbeat : state.warpDownbeat;
    return extractGroove(hits, downbeat, cycle, grid, naming, false);
}

std::vector<Note> applyGrooveToNotes(std::vector<Note> notes, std::int64_t sourceLength, const GrooveTemplate& groove,
                                     const GrooveApplyOptions& options)
{
    groove.validate();
    requireStrength(options.timingStrength);
    requireStrength(options.velocityStrength);
    if (sourceLength < 1 || sourceLength > maxNoteTick || options.downbeat < 0 || options.downbeat > sourceLength)
        refuse("Choose a valid source length and groove downbeat.");

    for (Note& note : notes) {
        // Locked notes pass before the range checks, so they cannot cause a refusal.
        if (note.locked)
            continue;
        // Subtracting the length avoids the overflow that start plus a huge length could cause,
        // and ensures that the clamp below has an upper bound of at least 0.
        if (note.startTick < 0 || note.lengthTicks < 1 || note.startTick > sourceLength - note.lengthTicks
            || note.velocity < 1 || note.velocity > 127)
            refuse("The target contains an invalid note.");
        const std::int64_t k = nearestPosition(note.startTick, options.downbeat, groove.grid);
        const GrooveStep& step = groove.steps[slotOf(k, groove.steps.size())];
        if (step.hasTiming && options.timingStrength > 0.0) {
            // With downbeat 0, grid 240 and step offset 20, a start of 250 has target 260 and
            // moves to 255 at strength 0.5. The clamp keeps the whole note inside the source.
            const double target = static_cast<double>(options.downbeat + k * groove.grid) + step.offset;
            const double start = static_cast<double>(note.startTick);
            const std::int64_t moved = std::clamp<std::int64_t>(
                std::llround(start + (target - start) * options.timingStrength), 0, sourceLength - note.lengthTicks);
            // A note that rounds back to its own tick keeps its swing delay.
            if (moved != note.startTick) {
                note.startTick = moved;
                note.swingDelayTicks = 0;
            }
        }
        if (step.hasVelocity && options.velocityStrength > 0.0) {
            const double velocity = static_cast<double>(note.velocity);
            note.velocity = static_cast<std::int32_t>(std::clamp<long long>(
                std::llround(velocity + options.velocityStrength * (step.velocity - velocity)), 1, 127));
        }
    }
    return notes;
}

std::vector<WarpMarker> applyGrooveToAudio(const TempoFollowState& state, const GrooveTemplate& groove,
                                           double timingStrength, bool reversed)
{
    groove.validate();
    validateAudioClipTiming(state);
    requireStrength(timingStrength);
    if (state.warpMarkers.size() < 3)
        refuse("Confirm interior beat markers in Audio Timing before applying a groove.");

    const std::int64_t start = state.offsetTicks;
    const std::int64_t end = start + state.lengthTicks;
    // A reversed clip plays its range backwards: look the groove up in playing
    // order and mirror the result back.
    const std::int64_t origin = reversed ? end - state.warpDownbeat : state.warpDownbeat;
    std::vector<WarpMarker> markers = state.warpMarkers;
    // The first and last markers are left out of the loop and stay put. At strength 0 the checks
    // below still run.
    if (timingStrength != 0.0)
        for (std::size_t i = 1; i + 1 < markers.size(); ++i) {
            WarpMarker& marker = markers[i];
            if (marker.pinned || marker.tick < start || marker.tick >= end)
                continue;
            const std::int64_t d = reversed ? end - marker.tick : marker.tick;
            const std::int64_t k = nearestPosition(d, origin, groove.grid);
            const GrooveStep& step = groove.steps[slotOf(k, groove.steps.size())];
            if (!step.hasTiming)
                continue;
            // Reversed with end 3840 and origin 0, a marker at 3600 has d 240 and k 1. A step
            // offset of 20 at full strength gives g 260, so tick 3580: later in playing order is
            // earlier in the clip.
            const double straight = static_cast<double>(origin + k * groove.grid) + step.offset;
            const std::int64_t g =
                std::llround((straight - static_cast<double>(d)) * timingStrength + static_cast<double>(d));
            marker.tick = reversed ? end - g : g;
        }
    // Markers move one by one, so neighbours can meet, or one can run into a marker that stayed
    // fixed.
    for (std::size_t i = 1; i < markers.size(); ++i)
        if (markers[i].tick <= markers[i - 1].tick)
            refuse("Groove markers would cross or coincide. Use a finer grid or reduce timing strength.");
    TempoFollowState moved = state;
    moved.warpMarkers = markers;
    validateAudioClipTiming(moved);
    return markers;
}

} // namespace velmora
