/*
 * Each edit finds its channel by identity, tracks first and routing nodes second, alters a private
 * copy of the song and passes that copy through validateRouting before it replaces the caller's.
 * Because the copy is simply dropped on a throw, checks may run after the copy has already been
 * altered. Tracks carry a lock and a revision that every change has to respect, while routing
 * nodes are edited here without either. New buses and sends take their identities from one atomic
 * counter, the only state kept between calls.
 */
#include "document/routing/routing_edits.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <stdexcept>

#include "model/routing/routing_graph.h"
#include "model/song.h"

namespace velmora {
namespace {

[[noreturn]] void refuse(const char* sentence)
{
    throw std::invalid_argument(sentence);
}

std::atomic<std::uint64_t> routingIdCounter{0};

// Meant to run before a revision is raised: at the largest 64-bit value the increment would wrap
// to 0, and a changed track would look older than it was.
void requireTrackRoutable(const Track& track)
{
    if (track.locked)
        refuse("Unlock or unfreeze the track before changing its routing.");
    if (track.revision == std::numeric_limits<std::uint64_t>::max())
        refuse("The track has reached its revision limit.");
}

} // namespace

std::string makeRoutingId(std::string_view prefix)
{
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // fetch_add returns the value before the addition, so the extra 1 makes the first count 1. The
    // count keeps two identities apart when the clock reads the same for both: prefix "bus-",
    // clock 5000 and count 3 give "bus-5000-3".
    const std::uint64_t count = routingIdCounter.fetch_add(1) + 1;
    std::string id(prefix);
    id += std::to_string(static_cast<std::int64_t>(nanoseconds));
    id += '-';
    id += std::to_string(count);
    return id;
}

// The reference points into the song that was passed in, so it ends when that song's tracks or
// routingNodes are resized or the song is moved from. Callers pass their copy and finish with the
// list before moving it back.
std::vector<Send>& requireChannelSends(Song& song, const std::string& channelId)
{
    if (Track* track = song.findTrack(channelId))
        return track->sends;
    for (RoutingNode& node : song.routingNodes)
        if (node.id == channelId)
            return node.sends;
    refuse("Select an existing source track or bus.");
}

void markRoutingEdited(Song& song, const std::string& channelId)
{
    for (Track& track : song.tracks) {
        if (track.id != channelId)
            continue;
        requireTrackRoutable(track);
        ++track.revision;
        return;
    }
}

std::string addBusOrReturn(Song& song, std::int32_t kind, const std::string& name)
{
    Song copy = song;
    RoutingNode node;
    node.id = makeRoutingId("bus-");
    node.name = !name.empty() ? name : kind == static_cast<std::int32_t>(RoutingNodeKind::Return) ? "Return" : "Bus";
    node.kind = kind;
    node.outputId.clear();
    node.gain = 1.0f;
    node.pan = 0.0f;
    node.muted = false;
    // Taken before the node is moved into the list, because its string can no longer be relied on
    // afterwards.
    std::string id = node.id;
    copy.routingNodes.push_back(std::move(node));
    validateRouting(copy);
    song = std::move(copy);
    return id;
}

std::string addSend(Song& song, const std::string& sourceId, const std::string& destinationId, float gain,
                    bool preFader, bool sidechain)
{
    Song copy = song;
    std::string id = makeRoutingId("send-");
    requireChannelSends(copy, sourceId)
        .push_back(Send{.id = id,
                        .targetId = destinationId,
                        .gain = gain,
                        .preFader = preFader,
                        .enabled = true,
                        .sidechain = sidechain});
    // A locked track is refused only here, after the send was added, which is harmless because the
    // throw discards the copy.
    markRoutingEdited(copy, sourceId);
    validateRouting(copy);
    song = std::move(copy);
    return id;
}

void removeSend(Song& song, const std::string& sourceId, const std::string& sendId)
{
    Song copy = song;
    std::vector<Send>& sends = requireChannelSends(copy, sourceId);
    // The identity is looked for only within the source channel, so a send that belongs to another
    // channel counts as gone.
    const auto removed = std::erase_if(sends, [&](const Send& send) { return send.id == sendId; });
    if (removed == 0)
        refuse("The selected send no longer exists.");
    markRoutingEdited(copy, sourceId);
    validateRouting(copy);
    song = std::move(copy);
}

void editTrackSend(Song& song, const std::string& sourceId, const Send& previous, const Send& edited)
{
    if (previous.id.empty() || previous.id != edited.id)
        refuse("An edited send must retain its stable identity.");
    Song copy = song;
    std::vector<Send>& sends = requireChannelSends(copy, sourceId);
    const auto found =
        std::find_if(sends.begin(), sends.end(), [&](const Send& send) { return send.id == previous.id; });
    // The whole send is compared, not just its identity, so an edit based on old values cannot
    // overwrite a newer one.
    if (found == sends.end() || !(*found == previous))
        refuse("This send changed. Open its controls again.");
    // Comes after the stale check, so even an edit without effect is refused when the send has
    // changed meanwhile. Otherwise it leaves the revision alone and ignores the lock.
    if (edited == previous)
        return;
    *found = edited;
    markRoutingEdited(copy, sourceId);
    validateRouting(copy);
    song = std::move(copy);
}

void setChannelOutput(Song& song, const std::string& channelId, const std::string& outputId)
{
    Song copy = song;
    bool found = false;
    for (Track& track : copy.tracks) {
        if (track.id != channelId)
            continue;
        found = true;
        // Choosing the output already in use drops the copy, so it raises no revision and is
        // accepted on a locked track too.
        if (track.outputId == outputId)
            return;
        requireTrackRoutable(track);
        ++track.revision;
        track.outputId = outputId;
    }
    for (RoutingNode& node : copy.routingNodes) {
        if (node.id != channelId)
            continue;
        found = true;
        if (node.outputId == outputId)
            return;
        node.outputId = outputId;
    }
    if (!found)
        refuse("The source track/bus no longer exists.");
    validateRouting(copy);
    song = std::move(copy);
}

void removeBusOrReturn(Song& song, const std::string& nodeId)
{
    Song copy = song;
    const auto removedNodes =
        std::erase_if(copy.routingNodes, [&](const RoutingNode& node) { return node.id == nodeId; });
    if (removedNodes == 0)
        refuse("The bus/return no longer exists.");

    const auto aimedAtNode = [&](const Send& send) { return send.targetId == nodeId; };
    for (Track& track : copy.tracks) {
        // Collects every kind of reference so that the revision rises once per track: a track at
        // revision 7 with its output and two sends aimed at the node ends at 8. A single locked
        // track that refers to the node refuses the whole removal, while locked tracks without a
        // reference do not matter.
        bool changed = false;
        if (track.outputId == nodeId) {
            track.outputId.clear();
            changed = true;
        }
        if (std::erase_if(track.sends, aimedAtNode) > 0)
            changed = true;
        if (track.sampler) {
            if (track.sampler->source.output == nodeId) {
                track.sampler->source.output.clear();
                changed = true;
            }
            for (SamplerPad& pad : track.sampler->pads)
                if (pad.source.output == nodeId) {
                    pad.source.output.clear();
                    changed = true;
                }
        }
        if (changed) {
            requireTrackRoutable(track);
            ++track.revision;
        }
    }
    for (RoutingNode& node : copy.routingNodes) {
        if (node.outputId == nodeId)
            node.outputId.clear();
        std::erase_if(node.sends, aimedAtNode);
    }
    // Lanes elsewhere that name a removed send stay: the editor shows them as unavailable.
    std::erase_if(copy.automationLanes, [&](const AutomationLane& lane) { return lane.targetId == nodeId; });
    validateRouting(copy);
    song = std::move(copy);
}

} // namespace velmora
