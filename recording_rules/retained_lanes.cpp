/*
 * Sorts retained recording lanes into passes, puts each pass in destination order and picks the
 * latest pass that has material on every destination. Grouping comes first: it refuses bad
 * indices, unknown destinations and duplicates with RecordingStateError, and latestCommon relies
 * on that when it compares only lane counts. The pass maps hold pointers into the caller's vector,
 * so that vector must outlive them and stay unchanged, by removeEmptyMidiLanes too, while they are
 * in use.
 */
#include "recording_rules/retained_lanes.h"

#include <algorithm>
#include <utility>

#include "recording_store/state/recording_state_error.h"

namespace velmora {

namespace {

bool hasEvents(const RetainedMidiLane& lane)
{
    return !lane.recorded.notes.empty() || !lane.recorded.controllerEvents.empty()
        || !lane.recorded.pitchWheelPoints.empty();
}

std::uint64_t laneLength(const RetainedAudioLane& lane)
{
    return static_cast<std::uint64_t>(lane.length);
}

// A lane that ends before it starts holds nothing; its length never wraps round.
std::uint64_t laneLength(const RetainedMidiLane& lane)
{
    return lane.endTick > lane.startTick ? static_cast<std::uint64_t>(lane.endTick - lane.startTick) : 0;
}

template <typename Lane>
void orderLanes(std::vector<const Lane*>& lanes, const std::vector<std::string>& destinations)
{
    const auto position = [&destinations](const Lane* lane) {
        return static_cast<std::size_t>(std::find(destinations.begin(), destinations.end(), lane->trackId)
                                        - destinations.begin());
    };
    // The sort is not stable, so two lanes of one destination would end in no fixed order;
    // groupByPass rules that out by refusing duplicates. A track missing from the destinations
    // sorts last.
    std::sort(lanes.begin(), lanes.end(),
              [&position](const Lane* a, const Lane* b) { return position(a) < position(b); });
}

template <typename Lane, typename Listed>
std::map<std::uint32_t, std::vector<const Lane*>>
groupByPass(const std::vector<Lane>& lanes, const std::vector<std::string>& destinations, Listed listed)
{
    if (lanes.size() > maxRetainedLanes)
        throw RecordingStateError("Too many retained recording lanes.");
    std::map<std::uint32_t, std::vector<const Lane*>> passes;
    std::set<std::pair<std::uint32_t, std::string>> seen;
    for (const Lane& lane : lanes) {
        // MIDI pass indices are signed; a negative one is as unknown as one past the limit.
        const auto index = static_cast<std::int64_t>(lane.passIndex);
        if (index < 0 || index >= passLimit
            || std::find(destinations.begin(), destinations.end(), lane.trackId) == destinations.end())
            throw RecordingStateError("A take has an unknown destination or pass index.");
        const auto pass = static_cast<std::uint32_t>(index);
        if (!seen.emplace(pass, lane.trackId).second)
            throw RecordingStateError("A recording pass repeats a destination.");
        // The filter runs after the checks, so a MIDI lane without events can still be refused as
        // a duplicate. A pass holding only such lanes gets no map entry.
        if (listed(lane))
            passes[pass].push_back(&lane);
    }
    for (auto& [index, list] : passes)
        orderLanes(list, destinations);
    return passes;
}

// The map runs in rising pass order, so a later match overwrites an earlier one. A complete pass
// still beats a newer partial one: with pass 1 complete and pass 2 partial, the result is pass 1.
template <typename Lane>
CommonPass latestCommon(const std::map<std::uint32_t, std::vector<const Lane*>>& passes, std::size_t count)
{
    CommonPass complete, partial;
    for (const auto& [index, lanes] : passes) {
        // With two destinations, a MIDI pass where one lane had no events lists a single lane and
        // is skipped. The empty test protects front() when the count is 0.
        if (lanes.size() != count || lanes.empty())
            continue;
        std::uint64_t common = laneLength(*lanes.front());
        for (const Lane* lane : lanes)
            common = std::min(common, laneLength(*lane));
        if (common == 0)
            continue;
        // Lanes flagged complete but unequal in length make the pass partial: lengths 960 and 720
        // give a common length of 720, and the first lane fails the comparison.
        const bool whole = std::all_of(lanes.begin(), lanes.end(), [common](const Lane* lane) {
            return lane->complete && laneLength(*lane) == common;
        });
        (whole ? complete : partial) = CommonPass{index, true, common, whole};
    }
    return complete.found ? complete : partial;
}

template <typename Lane>
bool anyIncomplete(const std::vector<const Lane*>& lanes)
{
    // An empty list counts as having no incomplete lane.
    return std::any_of(lanes.begin(), lanes.end(), [](const Lane* lane) { return !lane->complete; });
}

} // namespace

AudioLanesByPass groupAudioLanesByPass(const std::vector<RetainedAudioLane>& lanes,
                                       const std::vector<std::string>& destinations)
{
    return groupByPass(lanes, destinations, [](const RetainedAudioLane&) { return true; });
}

MidiLanesByPass groupMidiLanesByPass(const std::vector<RetainedMidiLane>& lanes,
                                     const std::vector<std::string>& destinations)
{
    return groupByPass(lanes, destinations, hasEvents);
}

CommonPass latestCommonAudioPass(const AudioLanesByPass& passes, std::size_t destinationCount)
{
    return latestCommon(passes, destinationCount);
}

CommonPass latestCommonMidiPass(const MidiLanesByPass& passes, std::size_t destinationCount)
{
    return latestCommon(passes, destinationCount);
}

// Moves the lanes with events forward in their old order and returns the new end. The vector keeps
// its size, so the caller has to erase from there to `last`; what remains in that tail may be
// moved-from.
std::vector<RetainedMidiLane>::iterator removeEmptyMidiLanes(std::vector<RetainedMidiLane>::iterator first,
                                                             std::vector<RetainedMidiLane>::iterator last)
{
    auto kept = first;
    for (auto it = first; it != last; ++it)
        if (hasEvents(*it)) {
            // Until the first empty lane is met both iterators are equal, and the test avoids
            // moving a lane onto itself.
            if (kept != it)
                *kept = std::move(*it);
            ++kept;
        }
    return kept;
}

void orderPassLanes(std::vector<const RetainedAudioLane*>& lanes, const std::vector<std::string>& destinations)
{
    orderLanes(lanes, destinations);
}

void orderPassLanes(std::vector<const RetainedMidiLane*>& lanes, const std::vector<std::string>& destinations)
{
    orderLanes(lanes, destinations);
}

bool passHasIncompleteLane(const std::vector<const RetainedAudioLane*>& lanes)
{
    return anyIncomplete(lanes);
}

bool passHasIncompleteLane(const std::vector<const RetainedMidiLane*>& lanes)
{
    return anyIncomplete(lanes);
}

std::set<std::string> collectTakeSongIdentities(const Song& song)
{
    // All kinds of identity share one set, so an identity used by both a pattern and a clip
    // appears once.
    std::set<std::string> ids;
    for (const MidiPattern& pattern : song.patterns)
        ids.insert(pattern.id);
    for (const Track& track : song.tracks) {
        ids.insert(track.id);
        for (const MidiClip& clip : track.midiClips)
            ids.insert(clip.id);
        for (const MidiClip& placement : track.kitSourceBackups)
            ids.insert(placement.id);
    }
    for (const AutomationLane& lane : song.automationLanes)
        ids.insert(lane.id);
    return ids;
}

} // namespace velmora
