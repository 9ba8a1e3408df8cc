#pragma once

// The rules of automation lanes and points: the value range of each target and the
// checks that whole-song validation and every automation edit run.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "model/automation/automation.h"

namespace velmora {

struct Song;

inline constexpr std::size_t maxAutomationLanes = 4096;
inline constexpr std::size_t maxAutomationPoints = 1'000'000; // all lanes together

// (minimum, maximum) of a target's values; throws std::invalid_argument
// "Unknown automation target." for any other value.
std::pair<double, double> automationValueRange(AutomationTarget target);

// Lane identities, targets, read modes, controller numbers, point order inside the
// song, value ranges, curves, point identities and the limits. It does not ask whether
// a send or plug-in slot still exists (Song::hasAutomationTarget does). Throws
// std::invalid_argument with the first broken rule.
void validateAutomation(const Song& song);

} // namespace velmora
