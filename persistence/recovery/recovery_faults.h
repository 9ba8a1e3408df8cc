#pragma once

// Test support: a probe consulted before each file step of the recovery
// history (copies, marker writes and flushes, renames), so that tests can make
// any one step fail as if the system call had failed. Process-wide, empty by
// default; production code never installs one.
//
// Steps: "copy file", "write marker", "flush marker", "publish marker",
// "publish checkpoint", "move previous", "publish recovery", "retire previous",
// "retire checkpoint", "flush durable", "lease private folder" (after a private
// folder was made, before its lease is).

#include <functional>
#include <string_view>

namespace velmora::recovery_storage::detail {

// Returns 0 to let the step run, or the errno value the step fails with.
using RecoveryFaultProbe = std::function<int(std::string_view step)>;

void setRecoveryFaultProbe(RecoveryFaultProbe probe);

// The probe's answer for this step (0 without a probe).
int recoveryFault(std::string_view step);

} // namespace velmora::recovery_storage::detail
