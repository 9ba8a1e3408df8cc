/*
 * Converts positions between musical ticks and source frames of a tempo-following clip, and checks
 * the marker lists that this rests on. Both conversions pick the pair of markers around the input
 * and interpolate in a straight line; with fewer than two markers they scale over the whole source
 * window instead. They divide by differences between neighbouring markers, so they depend on the
 * strict order that validateWarpMap enforces and should run on a state that has passed
 * validateAudioClipTiming.
 */
#include "model/audio/tempo_follow_timing.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "model/audio/audio_clip_queries.h"
#include "storage/media/audio_asset.h"

namespace velmora {

namespace {

// Index i of the segment (i - 1, i) around x: the first marker whose key is
// greater than x, clamped to 1 .. count - 1.
template <class Key>
std::size_t segmentAfter(const std::vector<WarpMarker>& markers, double x, Key key)
{
    const auto it = std::upper_bound(markers.begin(), markers.end(), x,
                                     [&](double value, const WarpMarker& m) { return value < key(m); });
    const auto index = static_cast<std::size_t>(it - markers.begin());
    // Needs at least two markers, since std::clamp is undefined when its upper bound is below 1;
    // both callers test the size first. The clamp makes positions outside the map continue the
    // slope of the first or last segment.
    return std::clamp<std::size_t>(index, 1, markers.size() - 1);
}

double tickOf(const WarpMarker& m)
{
    return static_cast<double>(m.tick);
}
double frameOf(const WarpMarker& m)
{
    return static_cast<double>(m.sourceFrame);
}

} // namespace

// With markers at tick 0, frame 0 and tick 960, frame 48,000, tick 480 gives frame 24,000 and tick
// 1,920 extrapolates to 96,000. A tick exactly on an inner marker starts the next segment and
// returns that marker's frame.
double TempoFollowState::warpPosition(double musicalTick) const noexcept
{
    if (warpMarkers.size() < 2)
        return static_cast<double>(sourceStartFrame)
            + musicalTick * static_cast<double>(sourceFrameCount) / static_cast<double>(sourceLengthTicks);
    const std::size_t i = segmentAfter(warpMarkers, musicalTick, tickOf);
    const WarpMarker& a = warpMarkers[i - 1];
    const WarpMarker& b = warpMarkers[i];
    return frameOf(a) + (frameOf(b) - frameOf(a)) * (musicalTick - tickOf(a)) / (tickOf(b) - tickOf(a));
}

// The inverse of warpPosition: the same segments, searched by frame instead of tick. This works
// only because source frames rise strictly along with the ticks.
double TempoFollowState::unwarpPosition(double sourceFrame) const noexcept
{
    if (warpMarkers.size() < 2)
        return (sourceFrame - static_cast<double>(sourceStartFrame)) * static_cast<double>(sourceLengthTicks)
            / static_cast<double>(sourceFrameCount);
    const std::size_t i = segmentAfter(warpMarkers, sourceFrame, frameOf);
    const WarpMarker& a = warpMarkers[i - 1];
    const WarpMarker& b = warpMarkers[i];
    return tickOf(a) + (tickOf(b) - tickOf(a)) * (sourceFrame - frameOf(a)) / (frameOf(b) - frameOf(a));
}

std::vector<WarpMarker> TempoFollowState::warpMarkersOrEndpoints() const
{
    if (!warpMarkers.empty())
        return warpMarkers;
    // These two markers describe the same straight line that the conversions use when the list is
    // empty.
    return {WarpMarker{"warp-start", sourceStartFrame, 0, true},
            WarpMarker{"warp-end", sourceStartFrame + sourceFrameCount, sourceLengthTicks, true}};
}

// Leaves warpMarkers alone. An empty rendered map still passes validation.
void TempoFollowState::clearRenderedTiming() noexcept
{
    renderedWarpMarkers.clear();
    tempoAnchors.clear();
}

void validateWarpMap(const TempoFollowState& state, const std::vector<WarpMarker>& markers, bool checkEndpoints)
{
    if (markers.empty())
        return;
    throwInvalidUnless(markers.size() >= 2, "An audio warp map needs two endpoints.");
    // Without an asset the frame limit is 0, so a second marker, whose frame must be larger, is
    // refused.
    const std::uint64_t originalFrames = state.asset ? audioAssetFrameCount(*state.asset) : 0;
    // The views point into the ids of markers, which must not change during the call.
    std::unordered_set<std::string_view> identities;
    identities.reserve(markers.size());
    // Starting at -1 lets the first marker sit on tick 0.
    std::int64_t previousTick = -1;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const WarpMarker& marker = markers[i];
        throwInvalidUnless(!marker.id.empty() && marker.id.size() <= 256 && identities.insert(marker.id).second,
                           "Warp marker identities must be unique and bounded.");
        throwInvalidUnless(marker.tick >= 0 && marker.tick > previousTick && marker.sourceFrame <= originalFrames
                               && (i == 0 || marker.sourceFrame > markers[i - 1].sourceFrame),
                           "Warp markers must be ordered in both musical time and source frames.");
        previousTick = marker.tick;
    }
    if (checkEndpoints) {
        const WarpMarker& first = markers.front();
        const WarpMarker& last = markers.back();
        throwInvalidUnless(first.tick == 0 && first.sourceFrame == state.sourceStartFrame
                               && last.tick == state.sourceLengthTicks
                               && last.sourceFrame == state.sourceStartFrame + state.sourceFrameCount,
                           "Warp endpoints must match the retained source range.");
    }
}

void validateAudioClipTiming(const TempoFollowState& state)
{
    // The sizes are tested first, so an oversized map is refused before it is walked.
    throwInvalidUnless(state.warpMarkers.size() <= maxWarpMarkersPerMap
                           && state.renderedWarpMarkers.size() <= maxWarpMarkersPerMap,
                       "Too many audio warp markers.");
    throwInvalidUnless(state.asset != nullptr, "Audio timing is missing its original source.");
    validateWarpMap(state, state.warpMarkers, true);
    validateWarpMap(state, state.renderedWarpMarkers, false);
    throwInvalidUnless(state.warpDownbeat >= 0 && state.warpDownbeat <= state.sourceLengthTicks,
                       "The downbeat must fit the original musical source range.");
}

} // namespace velmora
