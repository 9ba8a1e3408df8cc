/*
 * Answers a song's time queries by building a MeterMap or TempoTimeline from its lists and keeping
 * the latest of each per thread. Bar queries go through meterMap, while tempo and seconds queries
 * go through tempoTimeline, which first needs lengthTicks. Length and bar count lean on each other
 * without looping: lengthTicks asks barCount only when no explicit length is set, and barCount
 * reads the meter map only when one is.
 */
#include "model/timing/song_timing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace velmora {
namespace {

constexpr std::int64_t ticksPerCountedBar = time_base::ticksPerWhole;

// Each thread keeps the map and timeline of the last timing it was asked about, keyed by
// a full copy of what they were built from. Thread-local, so no locks; released at
// thread exit.
struct MeterSlot {
    std::vector<MeterPoint> key;
    std::optional<MeterMap> map;
};

struct TempoSlot {
    std::vector<TempoPoint> points;
    double baseTempo = 0.0;
    // The song's raw mode, not the folded 0 or 1, so going from mode 0 to 2 rebuilds an equal
    // timeline.
    std::uint32_t tempoMode = 0;
    std::int64_t lengthTicks = 0;
    std::optional<TempoTimeline> timeline;
};

thread_local MeterSlot meterSlot;
thread_local TempoSlot tempoSlot;

bool sameMeters(const std::vector<MeterPoint>& a, const std::vector<MeterPoint>& b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].tick != b[i].tick || a[i].numerator != b[i].numerator || a[i].denominator != b[i].denominator
            || a[i].beatGroups != b[i].beatGroups)
            return false;
    }
    return true;
}

// Stored ramp values count only when both points carry a ramp.
bool sameTempos(const std::vector<TempoPoint>& a, const std::vector<TempoPoint>& b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const TempoPoint& p = a[i];
        const TempoPoint& q = b[i];
        // Written as a negated equality so that a NaN tempo never matches and always leads to a
        // rebuild.
        if (p.tick != q.tick || !(p.bpm == q.bpm) || p.curve != q.curve)
            return false;
        if (p.ramp.has_value() != q.ramp.has_value())
            return false;
        if (p.ramp
            && (p.ramp->startTick != q.ramp->startTick || p.ramp->endTick != q.ramp->endTick
                || !(p.ramp->startBpm == q.ramp->startBpm) || !(p.ramp->endBpm == q.ramp->endBpm)))
            return false;
    }
    return true;
}

int timelineMode(std::uint32_t tempoMode) noexcept
{
    return tempoMode == 1 ? 1 : 0;
}

} // namespace

TempoTimeline makeTempoTimeline(const Song& song)
{
    return TempoTimeline(song.tempos, song.settings.baseTempo, timelineMode(song.tempoMode), song.lengthTicks());
}

// The reference points into this thread's slot. It lasts until a query on the same thread for
// other meters, from this song or another, replaces the map.
const MeterMap& Song::meterMap() const
{
    MeterSlot& slot = meterSlot;
    if (slot.map && sameMeters(slot.key, meters))
        return *slot.map;
    // Build first: a refused meter list leaves the slot as it was.
    std::vector<MeterPoint> key = meters;
    MeterMap map(meters);
    // The old map goes before the key changes, so a filled slot always holds the map built from
    // its key.
    slot.map.reset();
    slot.key = std::move(key);
    slot.map.emplace(std::move(map));
    return *slot.map;
}

const TempoTimeline& Song::tempoTimeline() const
{
    const double baseTempo = settings.baseTempo;
    const std::int64_t length = lengthTicks();
    TempoSlot& slot = tempoSlot;
    // Plain values are compared first, and the walk over the points runs only when they all match.
    if (slot.timeline && slot.baseTempo == baseTempo && slot.tempoMode == tempoMode && slot.lengthTicks == length
        && sameTempos(slot.points, tempos))
        return *slot.timeline;
    std::vector<TempoPoint> key = tempos;
    // The copy and the build can both throw, so they come before the first change to the slot.
    TempoTimeline timeline(tempos, baseTempo, timelineMode(tempoMode), length);
    slot.timeline.reset();
    slot.points = std::move(key);
    slot.baseTempo = baseTempo;
    slot.tempoMode = tempoMode;
    slot.lengthTicks = length;
    slot.timeline.emplace(std::move(timeline));
    return *slot.timeline;
}

std::int64_t Song::lengthTicks() const
{
    if (explicitLengthTicks > 0)
        return explicitLengthTicks;
    // A 4/4 bar per counted bar, whatever the meter.
    return static_cast<std::int64_t>(barCount()) * ticksPerCountedBar;
}

std::int32_t Song::barCount() const
{
    constexpr std::int64_t maxBars = std::numeric_limits<std::int32_t>::max();
    if (explicitLengthTicks > 0) {
        // The length is an exclusive end, hence the last tick inside it: two full 4/4 bars end in
        // bar index 1 and count as 2, and one tick more makes 3.
        const std::int64_t bars = static_cast<std::int64_t>(meterMap().barAtTick(explicitLengthTicks - 1)) + 1;
        return static_cast<std::int32_t>(std::min(bars, maxBars));
    }
    if (arrangementBars > 0)
        return arrangementBars;
    std::int64_t bars = 0;
    // The furthest section end counts, not the sum: a section at bar 8 with 4 bars gives 12,
    // whatever gaps or overlaps precede it. No sections give 0.
    for (const Section& section : sections)
        bars = std::max(bars, static_cast<std::int64_t>(section.startBar) + section.barCount);
    return static_cast<std::int32_t>(std::min(bars, maxBars));
}

std::int32_t Song::barAtTick(std::int64_t tick) const
{
    return meterMap().barAtTick(tick);
}

std::int64_t Song::tickAtBar(std::int32_t bar) const
{
    return meterMap().tickAtBar(bar);
}

std::int64_t Song::chordStartTick(const Chord& chord) const
{
    // A negative anchor means unset, and the chord then starts wherever its bar falls under the
    // current meter.
    return chord.anchorTick >= 0 ? chord.anchorTick : tickAtBar(chord.bar);
}

double Song::tempoAtTick(std::int64_t tick) const
{
    return tempoTimeline().tempoAtTick(static_cast<double>(tick));
}

double Song::secondsAtTick(std::int64_t tick) const
{
    return tempoTimeline().secondsAtTick(static_cast<double>(tick));
}

// Zero, negative and NaN seconds give tick 0, and times past the end give the last tick.
std::int64_t Song::tickAtSeconds(double seconds) const
{
    const TempoTimeline& timeline = tempoTimeline();
    const double tick = timeline.tickAtSeconds(seconds);
    const std::int64_t length = lengthTicks();
    // The timeline already clamps to its end tick, so the rounding cannot overflow.
    return std::clamp<std::int64_t>(std::llround(tick), 0, std::max<std::int64_t>(length, 0));
}

} // namespace velmora
