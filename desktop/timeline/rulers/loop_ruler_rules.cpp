/*
 * Holds the loop band's arithmetic without touching the component or the song. One function
 * classifies a pixel position against the range's edges, and the other turns that hit and two drag
 * ticks into a new range. Ranges it returns are at least one tick long and lie within the song.
 */
#include "desktop/timeline/rulers/loop_ruler_rules.h"

#include <algorithm>
#include <cmath>

#include "desktop/shell/rules/grid_snap.h"

namespace velmora::desktop {

LoopHit loopHitAt(double x, double startX, double endX)
{
    if (std::isfinite(x) && startX < endX && x >= startX - loopEdgeTolerance && x <= endX + loopEdgeTolerance) {
        const double toStart = std::abs(x - startX);
        const double toEnd = std::abs(x - endX);
        // Edges win over the inside and reach a little outside the range as well. At equal
        // distance the start edge is chosen.
        if (std::min(toStart, toEnd) <= loopEdgeTolerance)
            return toEnd >= toStart ? LoopHit::startEdge : LoopHit::endEdge;
    }
    return startX < x && x < endX ? LoopHit::inside : LoopHit::none;
}

std::optional<TimelineLoopRange> loopDragRange(LoopHit hit, TimelineLoopRange initial, double down, double current,
                                               std::int64_t songLength, std::int64_t step)
{
    const std::int64_t L = songLength;
    if (L <= 0 || !std::isfinite(down) || !std::isfinite(current))
        return std::nullopt;
    // A song shorter than one grid step snaps to its own length.
    const std::int64_t s = L >= step ? std::max<std::int64_t>(step, 1) : L;
    // Clamped before rounding, so a pointer past the end lands on the last grid point inside.
    const auto snap = [&](double tick) { return snapTickToGrid(std::clamp(tick, 0.0, static_cast<double>(L)), s, L); };
    const std::int64_t C = snap(current);
    // With step 240, dragging from 500 to 1000 snaps to 480 and 960. If both ends snap to 480, a
    // drag to the left gives 240-480 and one to the right 480-720.
    if (hit == LoopHit::none) {
        const std::int64_t D = snap(down);
        if (C != D)
            return TimelineLoopRange{std::min(C, D), std::max(C, D)};
        // A drag within one step still makes a step-long range on the side it went.
        if (down > current && D > 0)
            return TimelineLoopRange{std::max<std::int64_t>(D - s, 0), D};
        if (D < L)
            return TimelineLoopRange{D, std::min(D + s, L)};
        return TimelineLoopRange{std::max<std::int64_t>(L - s, 0), L};
    }
    const std::int64_t S = initial.start;
    const std::int64_t E = initial.end;
    if (!(0 <= S && S < E && E <= L))
        return std::nullopt;
    // An edge dragged across the other stops one tick short of it, so the range never turns over
    // or becomes empty.
    if (hit == LoopHit::startEdge)
        return TimelineLoopRange{std::min(E - 1, C), E};
    if (hit == LoopHit::endEdge)
        return TimelineLoopRange{S, std::max(C, S + 1)};
    const double limit = static_cast<double>(L);
    const double moved = std::clamp(current - down, -limit, limit);
    // The distance is rounded, not the start, so an off-grid range keeps its offset: start 100
    // moved by 250 with step 240 lands on 340. The clamp then stops the range at the song's ends
    // without changing its length.
    const std::int64_t shift = std::llround(moved / static_cast<double>(s)) * s;
    const std::int64_t start = std::clamp<std::int64_t>(S + shift, 0, L - (E - S));
    return TimelineLoopRange{start, start + (E - S)};
}

} // namespace velmora::desktop
