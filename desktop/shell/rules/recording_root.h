#pragma once

// The per-user recording folder: the recovery package, the workspace's recording
// persistence and the recording subsystems' files live under it.

#include <cstddef>
#include <filesystem>

namespace velmora::desktop {

// "Velmora/Recording" under the user's application-data folder; for a self-check
// workspace (isolated) "Velmora-Windows-recording-tests-<pid>" in the temporary
// folder, so that checks never touch the user's recordings. Resolved, not created.
std::filesystem::path recordingWorkspaceRoot(bool isolated);

// Removes this process's temporary recording folder (recordingWorkspaceRoot(true)) when
// it keeps nothing: its empty folders go, and with them the folder itself; any file in it
// stays, and so does every folder on the way to one. Never throws.
void removeEmptyTemporaryRecordingRoot() noexcept;

// Removes the temporary recording folders that processes of this user which ended without
// their own clean-up (killed, crashed) left in the temporary folder: those named for a
// process that no longer runs, owned by this user, real folders (a link is left alone).
// Only the takes a save archived there ("Unplaced Takes") stay, with the folders on the
// way to them. Returns how many folders went as a whole. Never throws.
std::size_t removeTemporaryRecordingRootsOfEndedProcesses() noexcept;

} // namespace velmora::desktop
