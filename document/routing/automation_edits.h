#pragma once

// The edits of automation lanes: add and remove lanes, replace a lane's points, switch
// its read mode, and the lock rules they share. Each works on a copy of the song and
// moves it back only on success; every refusal is a std::invalid_argument and leaves the
// song untouched. Message thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/automation/automation.h"

namespace velmora {

struct Song;

// prefix + steady-clock nanoseconds + "-" + a process-wide counter of its own (first
// value 1), for "automation-" lanes and "point-" points. Any thread.
std::string makeAutomationId(std::string_view prefix);

// The first lane with the identity.
AutomationLane& requireAutomationLane(Song& song, const std::string& laneId);

// Refuses when the lane's track is locked, or when the new points would change the
// points that shape any locked section: those from the one carrying the curve into the
// section through the first at or after its end. Sections are measured by their real
// begin and end ticks, so meters and anchors are honoured.
void requireAutomationEditable(const Song& song, const AutomationLane& lane,
                               const std::vector<AutomationPoint>& newPoints);

// A new lane in Read mode without points; returns its identity.
std::string addAutomationLane(Song& song, const std::string& targetId, AutomationTarget target,
                              const std::string& parameterId, const std::string& slotId, std::int32_t controllerNumber);

void removeAutomationLane(Song& song, const std::string& laneId);

// Replaces the lane's points when its revision is still the expected one. Points without
// an identity get one; the list is sorted stably by tick. Unchanged points change nothing.
void setAutomationPoints(Song& song, const std::string& laneId, std::uint64_t expectedRevision,
                         std::vector<AutomationPoint> points);

void setAutomationReadMode(Song& song, const std::string& laneId, AutomationReadMode mode);

} // namespace velmora
