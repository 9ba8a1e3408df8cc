#pragma once

// The per-user recording folder: the recovery package, the workspace's recording
// persistence and the recording subsystems' files live under it.

#include <filesystem>

namespace velmora::desktop {

// "Velmora/Recording" under the user's application-data folder; for a self-check
// workspace (isolated) "Velmora-Windows-recording-tests-<pid>" in the temporary
// folder, so that checks never touch the user's recordings. Resolved, not created.
std::filesystem::path recordingWorkspaceRoot(bool isolated);

} // namespace velmora::desktop
