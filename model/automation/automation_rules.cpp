/*
 * Decides which automation a song may hold. validateAutomation walks the lanes and throws at the
 * first broken rule, taking value limits from automationValueRange. Song::hasAutomationTarget
 * answers a separate question with a bool: whether the track, node, send or plug-in slot that a
 * lane drives is present in the song. Neither changes the song.
 */
#include "model/automation/automation_rules.h"

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

#include "model/song.h"

namespace velmora {
namespace {

[[noreturn]] void refuse(const char* sentence)
{
    throw std::invalid_argument(sentence);
}

// Returns a pointer into the song's own nodes, or null, so it must not outlive them.
const RoutingNode* nodeWithId(const Song& song, const std::string& id)
{
    for (const RoutingNode& node : song.routingNodes)
        if (node.id == id)
            return &node;
    return nullptr;
}

bool hasSlot(const std::vector<PluginState>& slots, const std::string& id)
{
    for (const PluginState& slot : slots)
        if (slot.id == id)
            return true;
    return false;
}

bool hasSend(const std::vector<Send>& sends, const std::string& id)
{
    for (const Send& send : sends)
        if (send.id == id)
            return true;
    return false;
}

} // namespace

std::pair<double, double> automationValueRange(AutomationTarget target)
{
    switch (target) {
    case AutomationTarget::Volume:
        return {0.0, 2.0};
    case AutomationTarget::Pan:
        return {-1.0, 1.0};
    case AutomationTarget::Send:
        return {0.0, 2.0};
    case AutomationTarget::PluginParameter:
        return {0.0, 1.0};
    case AutomationTarget::MidiController:
        return {0.0, 127.0};
    case AutomationTarget::PitchBend:
        return {-1.0, 1.0};
    }
    // Reached only by a value outside the enumeration, such as a cast 6. Since refuse never
    // returns, no result is needed here.
    refuse("Unknown automation target.");
}

bool Song::hasAutomationTarget(const AutomationLane& lane) const
{
    const Track* track = findTrack(lane.targetId);
    const RoutingNode* node = nodeWithId(*this, lane.targetId);
    // An empty targetId passes with both pointers null; below, that combination stands for the
    // master.
    if (!lane.targetId.empty() && track == nullptr && node == nullptr)
        return false;
    switch (static_cast<AutomationTarget>(lane.target)) {
    case AutomationTarget::Volume:
    case AutomationTarget::Pan:
        return true;
    case AutomationTarget::MidiController:
    case AutomationTarget::PitchBend:
        // Routing nodes and the master have no track here, so they cannot take MIDI lanes.
        return track != nullptr && track->kind == 0;
    case AutomationTarget::Send:
        if (track != nullptr)
            return hasSend(track->sends, lane.parameterId);
        // For the master node is null, so a send lane on it has no target.
        return node != nullptr && hasSend(node->sends, lane.parameterId);
    case AutomationTarget::PluginParameter:
        // Both ids must be present, but only the slot is looked up; whether the plug-in knows the
        // parameter is not tested.
        if (lane.parameterId.empty() || lane.slotId.empty())
            return false;
        // A track's instrument counts as a slot beside its effects; nodes and the master have
        // effects only.
        if (track != nullptr)
            return (track->instrument && track->instrument->id == lane.slotId) || hasSlot(track->effects, lane.slotId);
        if (node != nullptr)
            return hasSlot(node->effects, lane.slotId);
        return hasSlot(masterEffects, lane.slotId);
    }
    // An unknown target number gives false here, whereas validateAutomation throws for it.
    return false;
}

void validateAutomation(const Song& song)
{
    if (song.automationLanes.size() > maxAutomationLanes)
        refuse("The project exceeds 4096 automation lanes.");
    const std::int64_t length = song.lengthTicks();
    std::set<std::string, std::less<>> laneIds;
    // Tracks and routing nodes go into one set, because a lane's targetId may name either.
    std::set<std::string, std::less<>> channelIds;
    for (const Track& track : song.tracks)
        channelIds.insert(track.id);
    for (const RoutingNode& node : song.routingNodes)
        channelIds.insert(node.id);

    std::size_t totalPoints = 0;
    // Cleared for each lane, so two lanes may use the same point id, while totalPoints keeps
    // adding up across lanes.
    std::set<std::string, std::less<>> pointIds;
    for (const AutomationLane& lane : song.automationLanes) {
        if (lane.id.empty() || !laneIds.insert(lane.id).second)
            refuse("Automation lane IDs must be nonempty and unique.");
        if (!lane.targetId.empty() && channelIds.count(lane.targetId) == 0)
            refuse("Automation references a missing track/bus.");
        // Must come before the cast and automationValueRange below, which expect a known target.
        if (lane.target < 0 || lane.target > 5)
            refuse("Unknown automation target.");
        if (lane.readMode != static_cast<std::int32_t>(AutomationReadMode::Read)
            && lane.readMode != static_cast<std::int32_t>(AutomationReadMode::Off))
            refuse("Unknown automation read mode.");
        // Applies to lanes of every target, also those that do not use the number.
        if (lane.controllerNumber < 0 || lane.controllerNumber > 127)
            refuse("Automation MIDI controller number must be 0–127.");
        const auto [low, high] = automationValueRange(static_cast<AutomationTarget>(lane.target));
        pointIds.clear();
        for (std::size_t i = 0; i < lane.points.size(); ++i) {
            const AutomationPoint& point = lane.points[i];
            // A point may sit exactly on the song's end. Two points on one tick are refused, since
            // evaluation and copying rely on strictly rising ticks.
            if (point.tick < 0 || point.tick > length || (i > 0 && point.tick <= lane.points[i - 1].tick))
                refuse("Automation points must be strictly ordered inside the song.");
            // The finite test is what catches NaN: both range comparisons are false for it.
            if (!std::isfinite(point.value) || point.value < low || point.value > high)
                refuse("Automation value is outside its target range.");
            if (point.curve < 0 || point.curve > 2)
                refuse("Unknown automation point curve.");
            // Empty ids are skipped, so many points may go without one.
            if (!point.id.empty() && !pointIds.insert(point.id).second)
                refuse("Automation point IDs must be unique.");
        }
        totalPoints += lane.points.size();
        // Two lanes of 600,000 points each fail at the second lane, although each alone would
        // pass; exactly one million in total is accepted.
        if (totalPoints > maxAutomationPoints)
            refuse("Automation exceeds one million points.");
    }
}

} // namespace velmora
