/*
 * Turns the song's tempo map and a clip's musical window into a list of tick-to-frame anchors, and
 * uses that list to tell whether a stored render is still valid. Planning cuts the window at tempo
 * points and warp markers, then halves each piece until straight lines follow the tempo closely.
 * The render key hashes such a plan for the widened range, and the currency check compares both
 * plan and key with what the clip stored. Separate queries map ticks to original frames and render
 * frames back to ticks.
 */
#include "model/audio/tempo_follow.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "model/audio/audio_clip_queries.h"
#include "model/audio/audio_clip_rules.h"
#include "model/timing/song_timing.h"
#include "model/audio/tempo_follow_timing.h"
#include "storage/media/audio_asset.h"

namespace velmora {

namespace {

constexpr std::int64_t twoToThe40 = 1099511627776ll;

void refuse(const char* sentence)
{
    throw std::invalid_argument(sentence);
}

class RenderPlanner {
public:
    // The asset must be non-null, because its sample rate is read here.
    RenderPlanner(const Song& song, const AudioClip& clip, const TempoFollowState& state)
        : timeline(makeTempoTimeline(song)),
          start(clip.startTick),
          rate(static_cast<double>(state.asset->sampleRate)),
          s0(timeline.secondsAtTick(static_cast<double>(clip.startTick)))
    {
        const std::int64_t n = state.lengthTicks;
        // The origin is the tick where the whole source would begin, floored at 0. A forward clip
        // at tick 960 with offset 480 has origin 480. A reversed clip at 3840 with source length
        // 3840, length 960 and offset 480 has 2400 source ticks ahead of it, so its origin is
        // 1440.
        std::int64_t origin = clip.reversed
            ? clip.startTick - std::max<std::int64_t>(state.sourceLengthTicks - n - state.offsetTicks, 0)
            : clip.startTick - std::max<std::int64_t>(state.offsetTicks, 0);
        origin = std::max<std::int64_t>(origin, 0);
        so = timeline.secondsAtTick(static_cast<double>(origin));
        shift = roundHalfAway((s0 - so) * rate);
    }

    double frames(std::int64_t x) const { return (timeline.secondsAtTick(static_cast<double>(start + x)) - s0) * rate; }

    // Probes the quarter points and accepts the span if each lies within a quarter frame of the
    // straight line from u to v. Very short spans skip probes that land on an end, and an empty
    // span never reaches the division.
    bool linear(std::int64_t u, std::int64_t v) const
    {
        const std::int64_t length = v - u;
        const double fu = frames(u);
        const double fv = frames(v);
        for (std::int64_t j = 1; j <= 3; ++j) {
            const std::int64_t step = (j * length) / 4;
            const std::int64_t q = u + step;
            if (q <= u || q >= v)
                continue;
            const double line = (fv - fu) * static_cast<double>(step) / static_cast<double>(length) + fu;
            if (std::abs(frames(q) - line) > 0.25)
                return false;
        }
        return true;
    }

    void append(std::int64_t x)
    {
        const double f = frames(x);
        if (!std::isfinite(f) || f < 0.0 || f > rate * static_cast<double>(audioSourceSecondsLimit))
            refuse("Tempo-follow render exceeds two hours.");
        if (plan.size() >= maxTempoAnchorsPerClip)
            refuse("Tempo-follow map contains too many anchors.");
        // Rounding is done on a grid counted from the origin, so clips sharing an origin round
        // shared points alike. If the clip starts 10.4 frames after the origin, shift is 10; a
        // point 10.4 frames further on is at 20.8, giving 21 - 10 = 11, where rounding from the
        // clip start would give 10.
        const std::int64_t frame =
            roundHalfAway((timeline.secondsAtTick(static_cast<double>(start + x)) - so) * rate) - shift;
        plan.push_back(TempoAnchor{x, static_cast<std::uint64_t>(std::max<std::int64_t>(frame, 0))});
    }

    // Appends only right ends, relying on the anchor at u being in the plan already; visiting the
    // left half first therefore keeps the anchors in tick order. The depth cap accepts a span even
    // if it is still bent.
    void refine(std::int64_t u, std::int64_t v, int depth)
    {
        if (v - u < 2 || depth >= 32 || linear(u, v)) {
            append(v);
            return;
        }
        const std::int64_t m = u + (v - u) / 2;
        refine(u, m, depth + 1);
        refine(m, v, depth + 1);
    }

    // Members initialise in declaration order, so the timeline has to stay ahead of s0, which
    // queries it.
    const TempoTimeline timeline;
    const std::int64_t start;
    const double rate;
    const double s0;
    double so = 0.0;
    std::int64_t shift = 0;
    std::vector<TempoAnchor> plan;
};

// Mixes in the value byte by byte, lowest first, so the result does not depend on the machine's
// byte order.
void feed(std::uint64_t& hash, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        hash ^= (value >> (8 * i)) & 0xFFu;
        hash *= 0x100000001B3ull;
    }
}

} // namespace

std::vector<TempoAnchor> planTempoFollowRender(const Song& song, const AudioClip& clip)
{
    if (!clip.tempoFollow)
        refuse("This audio clip is not following tempo.");
    const TempoFollowState& state = *clip.tempoFollow;
    const std::int64_t songLength = song.lengthTicks();
    const std::int64_t n = state.lengthTicks;
    // Comparing n with the remaining length avoids the sum startTick + n, which could overflow for
    // a huge n.
    if (clip.startTick < 0 || clip.startTick >= songLength || n <= 0 || n > songLength - clip.startTick)
        refuse("Tempo-follow clip exceeds the arrangement.");
    if (!state.asset)
        refuse("The original audio is missing.");

    RenderPlanner planner(song, clip, state);
    std::vector<std::int64_t> breakpoints{0, n};
    for (const TempoPoint& point : planner.timeline.points())
        if (point.tick > clip.startTick && point.tick < clip.startTick + n)
            breakpoints.push_back(point.tick - clip.startTick);
    for (const WarpMarker& marker : state.warpMarkers) {
        // Converts a marker from source ticks to ticks from the clip start. With offset 480 and
        // length 1920, a marker at 960 falls at 480, or at 1440 when reversed.
        const std::int64_t p = clip.reversed ? n + state.offsetTicks - marker.tick : marker.tick - state.offsetTicks;
        if (p > 0 && p < n)
            breakpoints.push_back(p);
    }
    std::sort(breakpoints.begin(), breakpoints.end());
    // A repeated breakpoint would form an empty piece and append the same anchor twice.
    breakpoints.erase(std::unique(breakpoints.begin(), breakpoints.end()), breakpoints.end());

    planner.plan.push_back(TempoAnchor{0, 0});
    for (std::size_t k = 0; k + 1 < breakpoints.size(); ++k) {
        const std::int64_t u = breakpoints[k];
        const std::int64_t v = breakpoints[k + 1];
        if (v - u > 1 && !planner.linear(u, v)) {
            const std::int64_t m = u + (v - u) / 2;
            planner.refine(u, m, 1);
            planner.refine(m, v, 1);
        } else {
            planner.append(v);
        }
    }
    if (planner.plan.back().frame == 0)
        refuse("Tempo-follow render must contain audio.");
    return std::move(planner.plan);
}

// With start 1920, offset 480, length 960 and source length 3840, a forward clip covers 1440 to
// 5280; reversed, the span is -480 to 3360 and the start is raised to 0. Negative offsets, or
// windows reaching past the source, widen the range to include the clip.
TempoFollowRenderRange tempoFollowRenderRange(const Song& song, const AudioClip& clip)
{
    if (!clip.tempoFollow)
        refuse("This audio clip is not following tempo.");
    const TempoFollowState& state = *clip.tempoFollow;
    const std::int64_t a = state.offsetTicks;
    const std::int64_t s = state.sourceLengthTicks;
    const std::int64_t n = state.lengthTicks;
    std::int64_t c = 0, e = 0, d = 0;
    if (!clip.reversed) {
        c = clip.startTick - a;
        e = std::max(s, a + n);
        d = std::min<std::int64_t>(a, 0);
    } else {
        c = clip.startTick + n + a - s;
        e = std::max(s, s - a);
        d = std::min<std::int64_t>(s - n - a, 0);
    }
    return TempoFollowRenderRange{std::max<std::int64_t>(c + d, 0), std::min(c + e, song.lengthTicks())};
}

std::uint64_t tempoFollowRenderKey(const Song& song, const AudioClip& clip)
{
    // Comes first because it refuses clips without tempoFollow, which makes the dereference below
    // valid.
    const TempoFollowRenderRange range = tempoFollowRenderRange(song, clip);
    AudioClip widened = clip;
    TempoFollowState& state = *widened.tempoFollow;
    // Moves the offset along with the widened edge. Trimming a forward clip inside its source
    // shifts start and offset together, so the widened window and the key stay the same.
    state.offsetTicks +=
        clip.reversed ? state.lengthTicks + clip.startTick - range.endTick : range.startTick - clip.startTick;
    widened.startTick = range.startTick;
    state.lengthTicks = range.endTick - range.startTick;

    std::uint64_t hash = 0xCBF29CE484222325ull;
    feed(hash, static_cast<std::uint64_t>(state.offsetTicks));
    feed(hash, static_cast<std::uint64_t>(state.lengthTicks));
    for (const TempoAnchor& anchor : planTempoFollowRender(song, widened)) {
        feed(hash, static_cast<std::uint64_t>(anchor.tick));
        feed(hash, anchor.frame);
    }
    return hash == 0 ? 1 : hash;
}

// Cheap field comparisons run before the plan is rebuilt. Planning can throw for a clip that
// breaks its limits, so a caller may get an exception instead of false.
bool isTempoFollowRenderCurrent(const Song& song, const AudioClip& clip)
{
    if (!clip.tempoFollow)
        return true;
    const TempoFollowState& state = *clip.tempoFollow;
    if (state.lengthTicks != state.renderedLengthTicks || state.offsetTicks != state.renderedOffsetTicks
        || clip.reversed != state.renderedReversed || state.renderedWarpMarkers != state.warpMarkers)
        return false;
    if (state.tempoAnchors != planTempoFollowRender(song, clip))
        return false;
    if (state.tempoAnchors.empty() || state.tempoAnchors.back().frame != clip.frameCount)
        return false;
    if (!clip.asset || !state.asset || clip.asset->sampleRate != state.asset->sampleRate
        || clip.asset->channels != state.asset->channels)
        return false;
    // Catches changes the clip's own plan cannot show, such as a new tempo point after the clip's
    // end but within the widened range.
    return tempoFollowRenderKey(song, clip) == state.renderedContext;
}

TempoFollowSourceWindow resolveTempoFollowSource(const TempoFollowState& state)
{
    // The tick limits also keep offset plus length from overflowing and exactly representable as a
    // double.
    if (!state.asset || state.asset->sampleRate == 0 || state.sourceLengthTicks < 1
        || state.sourceLengthTicks > twoToThe40 || state.lengthTicks < 1 || state.lengthTicks > twoToThe40
        || state.offsetTicks < -twoToThe40 || state.offsetTicks > twoToThe40)
        refuse("Invalid tempo-follow musical source range.");
    const std::uint64_t frames = audioAssetFrameCount(*state.asset);
    if (state.sourceStartFrame >= frames || state.sourceFrameCount == 0
        || state.sourceFrameCount > frames - state.sourceStartFrame)
        refuse("Tempo-follow original source window is outside its retained media.");
    validateAudioClipTiming(state);
    const double d = state.warpPosition(static_cast<double>(state.offsetTicks));
    const double e = state.warpPosition(static_cast<double>(state.offsetTicks + state.lengthTicks));
    const double total = static_cast<double>(frames);
    if (!std::isfinite(d) || !std::isfinite(e) || d < -1e-6 || e > total + 1e-6)
        refuse("Tempo-follow trim exceeds the retained original source.");
    // Overshoot within the tolerance above is clamped to the media. Positions 100.4 and 500.6 give
    // first frame 100 and a count of 401.
    const std::int64_t f = roundHalfAway(std::max(d, 0.0));
    const std::int64_t m = roundHalfAway(std::min(e, total));
    if (f >= m)
        refuse("Tempo-follow source range must contain at least one original frame.");
    return TempoFollowSourceWindow{static_cast<std::uint64_t>(f), static_cast<std::uint64_t>(m - f)};
}

std::int64_t tempoAnchorTickAtFrame(const TempoFollowState& state, double x)
{
    const std::vector<TempoAnchor>& anchors = state.tempoAnchors;
    if (anchors.size() < 2)
        refuse("Source-frame trim exceeds supported musical time.");
    const auto it = std::upper_bound(anchors.begin(), anchors.end(), x, [](double value, const TempoAnchor& a) {
        return value < static_cast<double>(a.frame);
    });
    // Clamping keeps a segment on both sides of the lookup, so frames outside the anchors
    // extrapolate along the first or last one. With anchors (0, 0), (960, 24000) and (1920,
    // 36000), frame 30000 gives tick 1440 and frame 42000 gives 2400.
    const std::size_t c =
        std::clamp<std::size_t>(static_cast<std::size_t>(it - anchors.begin()), 1, anchors.size() - 1);
    std::size_t i = c - 1;
    // Steps back over anchors on the same frame to find a segment with real width; if none exists,
    // the minimum span of 1 prevents division by zero.
    while (i > 0 && anchors[i].frame == anchors[c].frame)
        --i;
    const double span = std::max(static_cast<double>(anchors[c].frame) - static_cast<double>(anchors[i].frame), 1.0);
    const double t =
        static_cast<double>(anchors[c].tick - anchors[i].tick) * (x - static_cast<double>(anchors[i].frame)) / span
        + static_cast<double>(anchors[i].tick);
    if (!std::isfinite(t) || std::abs(t) > static_cast<double>(twoToThe40))
        refuse("Source-frame trim exceeds supported musical time.");
    return roundHalfAway(t);
}

bool checkTempoFollowBudget(const Song& song)
{
    std::uint64_t following = 0;
    for (const Track& track : song.tracks)
        for (const AudioClip& clip : track.audioClips)
            if (clip.tempoFollow)
                ++following;
    // Dividing avoids an overflowing product: 1000 following clips allow 2000, so 1999 tempo
    // events pass and 2000 are refused. This runs before the loop below, where each following clip
    // may be planned again.
    if (following > 0 && 2000000 / following < song.tempos.size() + 1)
        refuse("Tempo-follow clips and tempo events exceed the supported scheduling-work budget.");
    for (const Track& track : song.tracks)
        for (const AudioClip& clip : track.audioClips)
            if (!isTempoFollowRenderCurrent(song, clip))
                return true;
    return false;
}

} // namespace velmora
