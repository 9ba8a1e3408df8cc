#pragma once

// Companion files: per-project workspace data kept beside the musical document
// in its workspace-state folder ("WorkspaceState" inside a package, a hidden
// ".<file name>.workspace-state" sibling of a single file). Every path is
// checked so that no component is redirected through a link; a companion is
// staged in a private sibling, flushed, closed and moved over its target, and
// read with checks against a concurrent change. Failures are TrackFolderError
// unless noted. Runs on the thread that saves or opens the project.

#include "recording_project/state_folder/recording_storage_options.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::uint64_t workspaceCompanionByteLimit = 1'048'576;

// The absolute, lexically normal path; refuses relative paths, ".."
// components, links on the way and parents that are not folders. A status
// failure other than "missing" throws std::system_error "Inspect workspace companion path".
std::filesystem::path checkedWorkspacePath(const std::filesystem::path& path);

// "WorkspaceState" inside a package (on disk or a ".vlmp" path), else the
// hidden sibling of a ".vlm" file; "Folder state requires an .vlm or .vlmp project.".
std::filesystem::path workspaceStateFolder(const std::filesystem::path& project);

// Creates the folder (an existing one is accepted) and checks it and its parent.
void createWorkspaceCompanionDirectory(const std::filesystem::path& directory);
// "Workspace publication directory is unavailable." unless a real folder.
void checkPublicationDirectory(const std::filesystem::path& directory);

// Stages the bytes in ".folders-stage-XXXXXX" beside the target, flushes,
// closes and moves it over the target; the target keeps its old content on
// any failure before the move, and no stage file is left.
void publishWorkspaceCompanion(const std::filesystem::path& target, std::string_view bytes);

// The whole companion (at most 1 MiB), proven unchanged while it was read.
std::string readWorkspaceCompanion(const std::filesystem::path& path);

// SHA-256 of the companion, or nothing when there is none. Cancellable.
std::optional<std::string> inspectWorkspaceCompanion(const std::filesystem::path& path,
                                                     const RecordingStorageOptions& options = {});

namespace workspace_companion_detail {
// Test support: consulted before each system step of a publication ("stage",
// "write", "flush", "close", "publish"); 0 lets it run, an errno value makes it
// fail as if the call had failed. Process-wide; set only while nothing publishes.
using FaultProbe = int (*)(std::string_view step);
void setFaultProbe(FaultProbe probe);
} // namespace workspace_companion_detail

} // namespace velmora
