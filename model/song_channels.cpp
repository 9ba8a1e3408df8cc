/*
 * Resolves a channel id to its effect list and answers questions about sends and section locks
 * without changing the song. A channel lookup tries the master first, then tracks, then routing
 * nodes. The pointers it hands out lead into the song's own vectors, so they dangle once those
 * vectors reallocate.
 */
#include "model/song.h"

#include <algorithm>
#include <utility>

namespace velmora {

const std::vector<PluginState>* Song::channelEffects(std::string_view channelId) const
{
    if (channelId.empty())
        return &masterEffects;
    if (const Track* track = findTrack(channelId))
        return &track->effects;
    for (const RoutingNode& node : routingNodes)
        if (node.id == channelId)
            return &node.effects;
    return nullptr;
}

std::vector<PluginState>* Song::channelEffects(std::string_view channelId)
{
    // The cast only takes off the const that as_const added, so both overloads share one search
    // order.
    return const_cast<std::vector<PluginState>*>(std::as_const(*this).channelEffects(channelId));
}

const Send* Song::findSend(std::string_view trackId, std::string_view sendId) const
{
    const Track* track = findTrack(trackId);
    if (track == nullptr)
        return nullptr;
    for (const Send& send : track->sends)
        if (send.id == sendId)
            return &send;
    return nullptr;
}

bool Song::isSendAutomated(std::string_view trackId, std::string_view sendId) const
{
    // A lane with no points, or in a mode other than Read, does not make the send automated.
    return std::any_of(automationLanes.begin(), automationLanes.end(), [&](const AutomationLane& lane) {
        return lane.targetId == trackId && lane.target == static_cast<std::int32_t>(AutomationTarget::Send)
            && lane.parameterId == sendId && lane.readMode == static_cast<std::int32_t>(AutomationReadMode::Read)
            && !lane.points.empty();
    });
}

bool Song::hasLockedSection() const
{
    return std::any_of(sections.begin(), sections.end(), [](const Section& section) { return section.locked; });
}

} // namespace velmora
