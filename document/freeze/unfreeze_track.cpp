/*
 * Turns a frozen pair back into one live track on a private copy of the song, which replaces the
 * caller's song in the last step, so an exception on the way leaves that song as it was. Mixer
 * values, effects, output and sends go from the audio track to the source, and automation lanes
 * follow. The pair's link lists map ids copied at freeze time back to the ids they came from. Then
 * the audio track is erased, sends aimed at it are redirected, and the pair record is dropped
 * before the final checks.
 */
#include "document/freeze/unfreeze_track.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "model/audio/frozen_track_rules.h"
#include "project_format/project_size_limit.h"

namespace velmora {
namespace {

// Null means the id was not created by the freeze, which callers read as "keep the present id".
// The pointer refers into `links`, so it lives only as long as that list.
const FrozenLink* linkByCopy(const std::vector<FrozenLink>& links, const std::string& copyId)
{
    for (const FrozenLink& link : links)
        if (link.copyId == copyId)
            return &link;
    return nullptr;
}

bool isClonedSource(const std::vector<FrozenLink>& links, const std::string& laneId)
{
    return std::any_of(links.begin(), links.end(), [&](const FrozenLink& link) { return link.sourceId == laneId; });
}

// The lanes of the audio track go back to the source: a clone returns to its original
// lane's identity and place with the edits made while frozen; a clone deleted while
// frozen takes its original with it; lanes made while frozen follow at the end.
std::vector<AutomationLane> restoredLanes(const std::vector<AutomationLane>& lanes, const FrozenTrackPair& pair)
{
    std::vector<AutomationLane> restored;
    for (const AutomationLane& lane : lanes) {
        if (lane.targetId != pair.audioTrackId)
            continue;
        AutomationLane back = lane;
        back.targetId = pair.sourceTrackId;
        if (const FrozenLink* link = linkByCopy(pair.frozenAutomationLinks, lane.id))
            back.id = link->sourceId;
        // A Send lane names its send through parameterId, so that id has to go back together with
        // the send ids that unfreezeTrack restores.
        if (static_cast<AutomationTarget>(lane.target) == AutomationTarget::Send)
            if (const FrozenLink* link = linkByCopy(pair.frozenSendLinks, lane.parameterId))
                back.parameterId = link->sourceId;
        restored.push_back(std::move(back));
    }

    std::vector<bool> moved(restored.size(), false);
    std::vector<AutomationLane> result;
    result.reserve(lanes.size());
    for (const AutomationLane& lane : lanes) {
        if (lane.targetId == pair.audioTrackId)
            continue;
        if (!isClonedSource(pair.frozenAutomationLinks, lane.id)) {
            result.push_back(lane);
            continue;
        }
        // The restored lane is put where its original stood. With lanes [S, X, C] and a link from
        // copy C to source S, the result is [C's content under id S, X]. If C was deleted, nothing
        // matches and S is dropped here.
        for (std::size_t i = 0; i < restored.size(); ++i)
            if (!moved[i] && restored[i].id == lane.id) {
                moved[i] = true;
                result.push_back(std::move(restored[i]));
                break;
            }
    }
    for (std::size_t i = 0; i < restored.size(); ++i)
        if (!moved[i])
            result.push_back(std::move(restored[i]));
    return result;
}

// A sidechain send is always redirected; another send only when the pair lists its owner and send
// id.
bool retargetsToSource(const FrozenTrackPair& pair, const std::string& ownerId, const Send& send)
{
    if (send.sidechain)
        return true;
    return std::any_of(pair.frozenSendTargets.begin(), pair.frozenSendTargets.end(),
                       [&](const FrozenSendTarget& t) { return t.ownerId == ownerId && t.sendId == send.id; });
}

} // namespace

void unfreezeTrack(Song& song, const std::string& pairId)
{
    Song copy = song;
    const auto found = std::find_if(copy.frozenTracks.begin(), copy.frozenTracks.end(),
                                    [&](const FrozenTrackPair& pair) { return pair.id == pairId; });
    if (found == copy.frozenTracks.end())
        throw std::invalid_argument("The selected freeze link no longer exists.");
    const FrozenTrackPair pair = *found;

    // `source` refers into copy.tracks and must not be used once the erase below shifts that
    // vector; `audio` is a copy for the same reason.
    Track& source = requireFrozenTrack(copy, pair.sourceTrackId);
    const Track audio = requireFrozenTrack(copy, pair.audioTrackId);
    source.muted = audio.muted;
    source.soloed = audio.soloed;
    source.gain = audio.gain;
    source.pan = audio.pan;
    source.effects = audio.effects;
    source.outputId = audio.outputId;
    source.sends = audio.sends;
    source.locked = pair.sourceLocked;
    // Sends copied at freeze time take back their identities; sends added while
    // frozen keep theirs.
    for (Send& send : source.sends)
        if (const FrozenLink* link = linkByCopy(pair.frozenSendLinks, send.id))
            send.id = link->sourceId;

    copy.automationLanes = restoredLanes(copy.automationLanes, pair);
    std::erase_if(copy.tracks, [&](const Track& track) { return track.id == pair.audioTrackId; });

    for (Track& track : copy.tracks)
        for (Send& send : track.sends)
            if (send.targetId == pair.audioTrackId && retargetsToSource(pair, track.id, send))
                send.targetId = pair.sourceTrackId;
    for (RoutingNode& node : copy.routingNodes)
        for (Send& send : node.sends)
            if (send.targetId == pair.audioTrackId && retargetsToSource(pair, node.id, send))
                send.targetId = pair.sourceTrackId;
    std::erase_if(copy.frozenTracks, [&](const FrozenTrackPair& p) { return p.id == pairId; });

    // Both checks see the finished copy and run before the move, so a refusal cannot leave a
    // half-unfrozen song behind.
    checkProjectSerializable(copy);
    validateFrozenTracks(copy);
    song = std::move(copy);
}

} // namespace velmora
