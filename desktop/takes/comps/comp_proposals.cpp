/*
 * Chooses which recorded pass a new take group plays and writes that choice as a one-segment comp.
 * selectTakeGroupPass ranks the passes of a single group, and proposeGroupComp turns its answer
 * into a comp, or into a warning when there is none. planTakeGroups looks across audio and MIDI
 * destinations together: linkedCandidate measures one pass index over the request, and the winning
 * index is written over the comps that the new groups already own. It therefore has to run after
 * those comps exist, and it edits the state inside the result it is given.
 */
#include "desktop/takes/comps/comp_proposals.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "recording_store/state/recording_state_error.h"
#include "recording_store/state/recording_validation.h"

namespace velmora {

// A MIDI take counts as recorded if it holds a note, a controller event or a pitch wheel point, so
// a pass with nothing but pedal movements still qualifies.
bool hasMidiEvents(const MidiTakePass& take)
{
    return !take.recorded.notes.empty() || !take.recorded.controllerEvents.empty()
        || !take.recorded.pitchWheelPoints.empty();
}

// Walks the passes in ascending order and lets a later match overwrite an earlier one, keeping
// complete and partial winners apart. With two destinations, pass 0 complete at 960 on both and
// pass 1 at 960 and 480, pass 1 becomes the partial winner with length 480, yet position 0 is
// returned because a complete pass beats a later partial one.
std::optional<TakePassSelection> selectTakeGroupPass(const std::vector<std::vector<TakePassPart>>& passes,
                                                     const std::vector<std::string>& destinations)
{
    std::optional<TakePassSelection> complete, partial;
    for (std::size_t position = 0; position < passes.size(); ++position) {
        const std::vector<TakePassPart>& parts = passes[position];
        // Equal sizes together with a count of one per destination rule out both a missing part
        // and a part for some other destination, as long as destinations holds no duplicates.
        if (parts.size() != destinations.size())
            continue;
        bool onePerDestination = true;
        for (const std::string& destination : destinations)
            onePerDestination = onePerDestination
                && std::count_if(parts.begin(), parts.end(),
                                 [&](const TakePassPart& p) { return p.destination == destination; })
                    == 1;
        // With no destinations the check above holds trivially; without the empty test such a pass
        // would be chosen with the maximum 64-bit length.
        if (!onePerDestination || parts.empty())
            continue;
        std::uint64_t shortest = std::numeric_limits<std::uint64_t>::max();
        bool allComplete = true;
        for (const TakePassPart& part : parts) {
            shortest = std::min(shortest, part.length);
            allComplete = allComplete && part.complete && part.length == parts.front().length;
        }
        if (shortest == 0)
            continue;
        (allComplete ? complete : partial) = TakePassSelection{position, allComplete, shortest};
    }
    return complete ? complete : partial;
}

void proposeGroupComp(RecordingState& state, RecordingGroup& group, const std::optional<TakePassSelection>& selection,
                      const std::vector<std::string>& passIdentities, RecordingIdentities& identities,
                      CapturedTakeGroups& result)
{
    if (!selection) {
        result.warnings.push_back(group.name
                                  + ": no pass contains every armed destination. Originals are retained; choose "
                                    "recovery before making a comp.");
        return;
    }
    if (selection->position >= passIdentities.size())
        throw RecordingStateError("A common recorded pass has no retained identity.");
    RecordingComp comp;
    comp.id = identities.fresh();
    comp.groupId = group.id;
    comp.name = selection->complete ? "Latest complete take" : "Latest partial take";
    if (!selection->complete)
        result.warnings.push_back(group.name
                                  + ": the proposed comp uses the common recorded part of an incomplete pass.");
    // The single segment spans group.length, not selection->length, so the group's length has to
    // be set before this call.
    comp.segments.push_back({identities.fresh(), 0, group.length, passIdentities[selection->position], 0});
    group.compIds.push_back(comp.id);
    result.proposedCompIds.push_back(comp.id);
    state.comps.push_back(std::move(comp));
}

namespace {
// One destination's part of a linked pass, on the capture clock and in ticks.
struct LinkedPart {
    std::uint64_t startClock = 0, endClock = 0;
    std::int64_t startTick = 0, endTick = 0;
    bool complete = false;
};

struct LinkedCandidate {
    std::uint32_t passIndex = 0;
    bool complete = false;
    std::uint64_t shortestFrames = 0;
    std::int64_t startTick = 0, smallestEndTick = 0;
};

// Measures one pass index over every armed destination, or gives nothing when a destination lacks
// it. The parts must start at the same clock and tick; their common range runs to the earliest
// end. Parts from clock 48000 to 144000 and from 48000 to 120000 give shortestFrames 72000 and an
// incomplete candidate, even if both are marked complete.
std::optional<LinkedCandidate> linkedCandidate(const TakePublicationRequest& request, std::uint32_t index)
{
    std::vector<LinkedPart> parts;
    for (const std::string& destination : request.audioDestinations) {
        const auto found = std::find_if(request.audioPasses.begin(), request.audioPasses.end(), [&](const auto& p) {
            return p.passIndex == index && p.trackId == destination;
        });
        if (found == request.audioPasses.end())
            return std::nullopt;
        parts.push_back({found->startClock, found->endClock, found->startTick, found->endTick, found->complete});
    }
    for (const std::string& destination : request.midiDestinations) {
        const auto found = std::find_if(request.midiTakes.begin(), request.midiTakes.end(), [&](const auto& t) {
            // The sign is tested before the cast, since a passIndex of -1 would otherwise turn
            // into 4294967295.
            return t.passIndex >= 0 && static_cast<std::uint32_t>(t.passIndex) == index && t.trackId == destination
                && hasMidiEvents(t);
        });
        if (found == request.midiTakes.end())
            return std::nullopt;
        parts.push_back({found->startClock, found->endClock, found->startTick, found->endTick, found->complete});
    }
    if (parts.empty())
        return std::nullopt;
    LinkedCandidate candidate{index, true, std::numeric_limits<std::uint64_t>::max(), parts.front().startTick,
                              std::numeric_limits<std::int64_t>::max()};
    for (const LinkedPart& part : parts) {
        if (part.startClock != parts.front().startClock || part.startTick != parts.front().startTick
            || part.startClock >= part.endClock)
            return std::nullopt;
        candidate.shortestFrames = std::min(candidate.shortestFrames, part.endClock - part.startClock);
        candidate.smallestEndTick = std::min(candidate.smallestEndTick, part.endTick);
        candidate.complete = candidate.complete && part.complete && part.endClock == parts.front().endClock
            && part.endTick == parts.front().endTick;
    }
    // The clock ranges were tested part by part; the tick range is tested here, because a very
    // short pass can span frames without reaching the next tick.
    if (candidate.shortestFrames == 0 || candidate.startTick >= candidate.smallestEndTick)
        return std::nullopt;
    return candidate;
}

// The pass indices a new group holds, ascending: one retained pass each.
std::vector<std::uint32_t> groupPassIndices(const TakePublicationRequest& request, RecordingGroupKind kind)
{
    // This ascending list must line up with the order of group->passes, because planTakeGroups
    // uses a place in it as an index there. MIDI passes without events are left out, so indices 0,
    // 2 and 3 put pass 2 at position 1.
    std::set<std::uint32_t> indices;
    if (kind == RecordingGroupKind::audio) {
        for (const RecordedAudioPass& pass : request.audioPasses)
            indices.insert(pass.passIndex);
    } else {
        for (const MidiTakePass& take : request.midiTakes)
            if (take.passIndex >= 0 && hasMidiEvents(take))
                indices.insert(static_cast<std::uint32_t>(take.passIndex));
    }
    return {indices.begin(), indices.end()};
}
} // namespace

bool planTakeGroups(CapturedTakeGroups& result, const TakePublicationRequest& request)
{
    if (!result.hasSources || result.session == nullptr || !result.session->state.has_value())
        return false;
    std::set<std::uint32_t> indices;
    for (const RecordedAudioPass& pass : request.audioPasses)
        indices.insert(pass.passIndex);
    for (const MidiTakePass& take : request.midiTakes)
        if (take.passIndex >= 0)
            indices.insert(static_cast<std::uint32_t>(take.passIndex));

    std::optional<LinkedCandidate> lastComplete, last;
    for (std::uint32_t index : indices)
        if (const auto candidate = linkedCandidate(request, index)) {
            last = candidate;
            if (candidate->complete)
                lastComplete = candidate;
        }
    const std::optional<LinkedCandidate> choice = lastComplete ? lastComplete : last;
    if (!choice) {
        // Only the list of proposals is emptied; the comps themselves stay in the state.
        result.proposedCompIds.clear();
        result.warnings.push_back("No pass contains all armed audio and MIDI destinations. All captured originals "
                                  "are retained; no incomplete group was made audible.");
        return false;
    }

    RecordingState& state = *result.session->state;
    for (const std::string& groupId : result.groupIds) {
        const auto group = std::find_if(state.groups.begin(), state.groups.end(),
                                        [&](const RecordingGroup& g) { return g.id == groupId; });
        if (group == state.groups.end())
            throw RecordingStateError("A new recording group is missing.");
        const std::vector<std::uint32_t> own = groupPassIndices(request, group->kind);
        const auto at = std::find(own.begin(), own.end(), choice->passIndex);
        if (at == own.end())
            throw RecordingStateError("A common recorded pass has no retained group.");
        const auto position = static_cast<std::size_t>(at - own.begin());
        if (position >= group->passes.size())
            throw RecordingStateError("A common recorded pass has no retained identity.");
        // The length is in the group's own unit: frames for audio, ticks for MIDI. A MIDI range
        // from tick 1920 to 4800 gives 2880.
        group->length = group->kind == RecordingGroupKind::audio
            ? choice->shortestFrames
            : static_cast<std::uint64_t>(choice->smallestEndTick - choice->startTick);
        for (RecordingComp& comp : state.comps) {
            if (comp.groupId != group->id)
                continue;
            // The overwrite below assumes an untouched proposal. A comp with several segments or a
            // transition holds other edits, so it is refused rather than flattened.
            if (comp.segments.size() != 1 || !comp.transitions.empty())
                throw RecordingStateError("A new common pass proposal unexpectedly owns existing music.");
            comp.name = choice->complete ? "Latest complete take" : "Latest common partial take";
            comp.segments.front().start = 0;
            comp.segments.front().end = group->length;
            comp.segments.front().passId = group->passes[position].id;
            comp.segments.front().sourceStart = 0;
        }
    }
    if (!choice->complete)
        result.warnings.push_back("No complete pass contains every armed destination. The comp uses only their "
                                  "latest common recorded range; longer source tails remain retained.");
    validateRecordingState(state);
    return true;
}

} // namespace velmora
