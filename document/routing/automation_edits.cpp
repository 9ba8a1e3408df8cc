/*
 * Changes a song's automation lanes by building each edit on a copy of the song and moving that
 * copy back as the last step, so an exception on the way leaves the caller's song as it was. Each
 * change passes a shared lock check that compares the points shaping every locked section before
 * and after. A change of points or read mode also raises the lane's revision, which
 * setAutomationPoints compares with the one its caller expected.
 */
#include "document/routing/automation_edits.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <stdexcept>

#include "model/automation/automation_rules.h"
#include "model/song.h"

namespace velmora {
namespace {

[[noreturn]] void refuse(const char* sentence)
{
    throw std::invalid_argument(sentence);
}

std::atomic<std::uint64_t> automationIdCounter{0};

struct TickWindow {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

// The points that shape [begin, end): from the one carrying the curve into begin
// through the first at or after end.
std::vector<AutomationPoint> pointsShaping(std::vector<AutomationPoint> points, TickWindow window)
{
    // The binary searches below need tick order, while requireAutomationEditable passes lists in
    // whatever order its callers hold them. The list is a by-value copy, so sorting it does not
    // touch theirs.
    std::stable_sort(points.begin(), points.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; });
    if (points.empty() || points.front().tick >= window.end)
        return {};
    const auto byTick = [](const AutomationPoint& p, std::int64_t t) { return p.tick < t; };
    // With points at 0, 100, 300 and 500 and a window from 200 to 400, this search lands on 300
    // and steps back to 100, whose ramp enters the window. The end search lands on 500, kept
    // because the ramp from 300 heads there. A point exactly at begin needs no predecessor.
    auto first = std::lower_bound(points.begin(), points.end(), window.begin, byTick);
    if (first != points.begin() && (first == points.end() || first->tick != window.begin))
        --first;
    auto last = std::lower_bound(first, points.end(), window.end, byTick);
    if (last != points.end())
        ++last;
    return {first, last};
}

void requireRevisionRoom(const AutomationLane& lane)
{
    // At the maximum, the increment would wrap to 0 and old expected revisions could match again.
    if (lane.revision == std::numeric_limits<std::uint64_t>::max())
        refuse("Automation revision limit reached.");
}

} // namespace

std::string makeAutomationId(std::string_view prefix)
{
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // Keeps ids apart when two calls read the same clock value: count 3 at 5000 ns with the prefix
    // "point-" gives "point-5000-3".
    const std::uint64_t count = automationIdCounter.fetch_add(1) + 1;
    std::string id(prefix);
    id += std::to_string(static_cast<std::int64_t>(nanoseconds));
    id += '-';
    id += std::to_string(count);
    return id;
}

AutomationLane& requireAutomationLane(Song& song, const std::string& laneId)
{
    for (AutomationLane& lane : song.automationLanes)
        if (lane.id == laneId)
            return lane;
    refuse("The selected automation lane no longer exists.");
}

void requireAutomationEditable(const Song& song, const AutomationLane& lane,
                               const std::vector<AutomationPoint>& newPoints)
{
    for (const Track& track : song.tracks)
        if (track.id == lane.targetId && track.locked)
            refuse("Unlock the track before editing its automation.");
    for (const Section& section : song.sections) {
        if (!section.locked)
            continue;
        // The section's real ticks, not bars of 4/4: in other meters or anchored songs
        // a fixed bar length would leave part of the locked section open to change.
        const TickWindow window{song.sectionBeginTick(section), song.sectionEndTick(section)};
        if (pointsShaping(newPoints, window) != pointsShaping(lane.points, window))
            refuse("This automation edit would change a ramp through a locked section.");
    }
}

std::string addAutomationLane(Song& song, const std::string& targetId, AutomationTarget target,
                              const std::string& parameterId, const std::string& slotId, std::int32_t controllerNumber)
{
    Song copy = song;
    AutomationLane lane;
    lane.id = makeAutomationId("automation-");
    lane.targetId = targetId;
    lane.target = static_cast<std::int32_t>(target);
    lane.parameterId = parameterId;
    lane.slotId = slotId;
    lane.controllerNumber = controllerNumber;
    lane.readMode = static_cast<std::int32_t>(AutomationReadMode::Read);
    lane.revision = 0;
    // The master (empty identity) or an existing channel, then a target it really has.
    if (!copy.hasAutomationTarget(lane))
        refuse("Choose an available automation target.");
    // The new lane and the empty list shape nothing, so only a locked track can refuse here.
    requireAutomationEditable(copy, lane, {});
    std::string id = lane.id;
    copy.automationLanes.push_back(std::move(lane));
    validateAutomation(copy);
    song = std::move(copy);
    return id;
}

void removeAutomationLane(Song& song, const std::string& laneId)
{
    Song copy = song;
    // The empty list stands for the lane after removal. One point shaping a locked section is
    // enough to refuse, but a lane whose points all lie at or after the section's end does not
    // shape it.
    requireAutomationEditable(copy, requireAutomationLane(copy, laneId), {});
    std::erase_if(copy.automationLanes, [&](const AutomationLane& lane) { return lane.id == laneId; });
    song = std::move(copy);
}

void setAutomationPoints(Song& song, const std::string& laneId, std::uint64_t expectedRevision,
                         std::vector<AutomationPoint> points)
{
    Song copy = song;
    AutomationLane& lane = requireAutomationLane(copy, laneId);
    if (lane.revision != expectedRevision)
        refuse("The automation changed while this edit was being prepared.");
    // Runs before the no-change test, so a locked track refuses even a list equal to the stored
    // one.
    requireAutomationEditable(copy, lane, points);
    for (AutomationPoint& point : points)
        if (point.id.empty())
            point.id = makeAutomationId("point-");
    std::stable_sort(points.begin(), points.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; });
    // Compared after sorting, so a list that sorts into the stored one leaves the revision and the
    // song alone.
    if (points == lane.points)
        return;
    requireRevisionRoom(lane);
    lane.points = std::move(points);
    ++lane.revision;
    validateAutomation(copy);
    song = std::move(copy);
}

void setAutomationReadMode(Song& song, const std::string& laneId, AutomationReadMode mode)
{
    Song copy = song;
    AutomationLane& lane = requireAutomationLane(copy, laneId);
    // Asking for the mode already set returns before the lock check, so it succeeds on a locked
    // track too.
    if (lane.readMode == static_cast<std::int32_t>(mode))
        return;
    // Switching a lane off changes what the locked section plays, like removing its points.
    requireAutomationEditable(copy, lane, {});
    requireRevisionRoom(lane);
    lane.readMode = static_cast<std::int32_t>(mode);
    ++lane.revision;
    validateAutomation(copy);
    song = std::move(copy);
}

} // namespace velmora
