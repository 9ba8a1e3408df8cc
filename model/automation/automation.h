#pragma once

// Automation lanes and points.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// Stored as int32 in the lanes and points.
enum class AutomationTarget : std::int32_t {
    Volume = 0,
    Pan = 1,
    Send = 2,
    PluginParameter = 3,
    MidiController = 4,
    PitchBend = 5,
};
enum class AutomationCurve : std::int32_t { Linear = 0, Hold = 1, Smooth = 2 };
enum class AutomationReadMode : std::int32_t { Read = 0, Off = 1 };

struct AutomationPoint {
    std::int64_t tick = 0;
    double value = 0.0;
    std::int32_t curve = static_cast<std::int32_t>(AutomationCurve::Linear); // shape to the next point
    std::string id; // may be empty

    bool operator==(const AutomationPoint&) const = default;
};

struct AutomationLane {
    std::string id;
    std::string targetId; // track or routing node; empty = the master
    std::int32_t target = static_cast<std::int32_t>(AutomationTarget::Volume);
    std::string parameterId; // send identity, or plug-in parameter identifier
    std::string slotId; // plug-in slot of a parameter lane
    std::int32_t controllerNumber = 0;
    std::int32_t readMode = static_cast<std::int32_t>(AutomationReadMode::Read);
    std::vector<AutomationPoint> points;
    std::uint64_t revision = 0;

    bool operator==(const AutomationLane&) const = default;

    // The lane's value at a tick (model/automation_evaluation.cpp): the fallback in Off
    // mode and before the first point, the last point's value after it. Points must be
    // sorted by tick. Allocates nothing and locks nothing; any thread.
    double valueAt(std::int64_t tick, double fallback) const;
};

} // namespace velmora
