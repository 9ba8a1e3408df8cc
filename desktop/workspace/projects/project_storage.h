#pragma once

// The storage steps of the workspace's save and open jobs that sit between the
// recording project store and the persistence checks: where this workspace keeps
// its recording files, where detached take groups are archived, and the saved
// version of a project. Any thread.

#include <filesystem>

#include "persistence/file_version.h"
#include "project_format/project_package_save.h"
#include "recording_project/recording_project_save.h"

namespace velmora::desktop {

// The recording workspace folder (recordingWorkspaceRoot), created when missing,
// as a canonical path; RecordingStateError "The recording workspace must be a
// writable folder, not a symbolic link or junction." when it is anything else.
std::filesystem::path recordingWorkspaceDirectory(bool isolated);

// Adds to the request, for every retained take group of its recording state, an
// archive package "Retained takes <uuid>.vlmp" in the folder "Unplaced Takes" of
// the recording workspace folder (created when missing).
void planDetachedTakeArchives(RecordingProjectSaveRequest& request, const std::filesystem::path& recordingFolder);

// The fingerprint of a saved project whose project text also carries the signatures
// of its Windows-state document ("missing", "unavailable" or its version text), its
// recording state and its folder state, so that the one text changes whenever any part
// of the saved project does. "The project changed while inspecting its saved version.
// Try again." when it changed between the first and the last inspection. Other failures
// are those of inspectProjectDestination, its SaveConflict for a destination that moved
// while one inspection read it included.
persistence_detail::FileVersion inspectSavedProjectVersion(const std::filesystem::path& path);

// The fingerprint of the project a writer has just saved, after proving from it that
// the project on disk is the one the receipt describes; "The project changed outside
// Velmora while saving. Your work is still open. Use Save As to preserve both
// versions." otherwise.
persistence_detail::FileVersion verifySavedProject(const std::filesystem::path& path,
                                                   const WindowsProjectWriteReceipt& receipt);

} // namespace velmora::desktop
