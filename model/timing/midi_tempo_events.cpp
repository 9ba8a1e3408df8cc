/*
 * Turns a tempo timeline, ramps included, into constant-tempo steps for a MIDI file. The range is
 * cut at each tempo point inside it, and each stretch is halved until one step follows the real
 * time closely enough. The shared state carries the file time reached so far, so stretches must be
 * handled strictly from left to right.
 */
#include "model/timing/midi_tempo_events.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "model/timing/time_base.h"

namespace velmora {
namespace {

constexpr double fastestMicroseconds = 60'000.0; // 1,000 BPM
constexpr double slowestMicroseconds = 15'000'000.0; // 4 BPM
constexpr int crossingSteps = 40;
// Splitting starts at 80% of the tolerance but refusal only at 100%. With 1 ms, an error of 0.9 ms
// is split while the stretch has two ticks or more, and accepted on a single tick.
constexpr double splitShare = 0.8;

} // namespace

std::vector<TempoPoint> midiTempoEvents(const TempoTimeline& timeline, std::int64_t startTick, std::int64_t endTick,
                                        double toleranceSeconds, std::uint64_t eventBudget)
{
    if (startTick < 0 || startTick >= endTick || endTick > timeline.endTick() || !std::isfinite(toleranceSeconds)
        || !(toleranceSeconds > 0.0))
        throw std::invalid_argument("Invalid MIDI tempo export range.");

    MidiTempoExportState state{
        timeline, timeline.secondsAtTick(static_cast<double>(startTick)), 0.0, toleranceSeconds, {}, eventBudget};
    std::int64_t from = startTick;
    for (const TempoPoint& point : timeline.points()) {
        // The point at or before the start needs no cut, as the first stretch reads its tempo from
        // the timeline.
        if (point.tick <= startTick)
            continue;
        if (point.tick >= endTick)
            break;
        midiTempoRamp(state, from, point.tick);
        from = point.tick;
    }
    midiTempoRamp(state, from, endTick);
    // A member of a local is not moved implicitly on return, so without std::move the events would
    // be copied.
    return std::move(state.events);
}

void midiTempoRamp(MidiTempoExportState& state, std::int64_t fromTick, std::int64_t toTick)
{
    const TempoTimeline& timeline = state.timeline;
    const auto real = [&](double tick) { return timeline.secondsAtTick(tick) - state.startSeconds; };
    for (;;) {
        const std::int64_t span = toTick - fromTick;
        const double quarters = static_cast<double>(span) / static_cast<double>(time_base::ticksPerQuarter);
        // Real and file time both count from the range start. If a one-quarter stretch should end
        // at 1.0 s and the file stands at 0.499 s, the event gets 501,000 microseconds, about
        // 119.76 BPM.
        const double realEnd = real(static_cast<double>(toTick));
        // The constant tempo that brings the file time back onto the real time at the
        // stretch end, correcting what earlier events left over.
        const double microseconds = std::clamp<double>(
            static_cast<double>(std::llround((realEnd - state.fileSeconds) * 1'000'000.0 / quarters)),
            fastestMicroseconds, slowestMicroseconds);
        const double secondsPerTick = microseconds / 1'000'000.0 / static_cast<double>(time_base::ticksPerQuarter);
        const double duration = static_cast<double>(span) * secondsPerTick;
        double error = std::abs(state.fileSeconds + duration - realEnd);
        const double bpm = 60'000'000.0 / microseconds;

        // The largest gap inside lies where the real tempo crosses the event's tempo.
        const double tempoFrom = timeline.tempoAtTick(static_cast<double>(fromTick));
        // Reads the tempo just before the end, because a step at toTick belongs to the next
        // stretch.
        const double tempoTo =
            timeline.tempoAtTick(std::nextafter(static_cast<double>(toTick), -std::numeric_limits<double>::infinity()));
        if (bpm > std::min(tempoFrom, tempoTo) && bpm < std::max(tempoFrom, tempoTo)) {
            const bool rising = tempoTo > tempoFrom;
            double lo = static_cast<double>(fromTick);
            double hi = static_cast<double>(toTick);
            // Bisection towards the tick where the ramp meets the event's tempo. The direction
            // flag lets the same loop serve rising and falling ramps.
            for (int i = 0; i < crossingSteps; ++i) {
                const double mid = 0.5 * (lo + hi);
                const bool below = timeline.tempoAtTick(mid) < bpm;
                if (below == rising)
                    lo = mid;
                else
                    hi = mid;
            }
            const double crossing = 0.5 * (lo + hi);
            const double fileAtCrossing =
                state.fileSeconds + (crossing - static_cast<double>(fromTick)) * secondsPerTick;
            error = std::max(error, std::abs(fileAtCrossing - real(crossing)));
        }

        if (error > splitShare * state.tolerance && span >= 2) {
            const std::int64_t middle = fromTick + span / 2;
            // The left half recurses first and advances the file time, then the loop measures the
            // right half against that new time. Swapping them would put events out of order and
            // spoil the correction.
            midiTempoRamp(state, fromTick, middle);
            fromTick = middle;
            continue;
        }
        if (error > state.tolerance)
            throw std::invalid_argument("MIDI tick resolution cannot represent the tempo ramp within 1 ms.");
        if (state.events.size() >= state.budget)
            throw std::invalid_argument("MIDI tempo event budget cannot represent this ramp within 1 ms.");
        TempoPoint event;
        event.tick = fromTick;
        event.bpm = bpm;
        event.curve = static_cast<std::int32_t>(TempoCurve::Step);
        state.events.push_back(event);
        // Adds the rounded step's duration, not the real one, so the next stretch sees the
        // leftover error and makes up for it.
        state.fileSeconds += duration;
        return;
    }
}

} // namespace velmora
