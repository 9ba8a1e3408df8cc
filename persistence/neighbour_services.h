#pragma once

// The services of the recording store and of the track-folder companion that
// persistence and recovery call, named through persistence_seam:: so that every
// caller reads one narrow list. The recording store's are its own types and
// functions (aliases and forwarding calls), and so are the track-folder
// companion's.

#include "recording_project/state_folder/recording_state_load.h"
#include "recording_project/state_folder/recording_storage_options.h"
#include "recording_project/recording_project_save.h"
#include "recording_store/state/recording_state.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
struct Song;
struct TrackFolderState;
} // namespace velmora

namespace velmora::persistence_seam {

using RecordingStorageOptions = velmora::RecordingStorageOptions;
using RecordingProjectPublication = velmora::RecordingProjectPublication;
using RecordingArchivePublication = velmora::RecordingArchivePublication;
// The outcome of a recording-aware save: status saved (0) once confirmed or
// committed, otherwise cancelled or failed; the publication is its receipt.
using RecordingSaveOutcome = velmora::RecordingProjectSaveResult;
using RecordingStateLoadResult = velmora::RecordingStateLoadResult;

// "RecordingState" inside a package; ".<file name>.recording-state" beside a single file.
// Computes a path only.
std::filesystem::path recordingStateFolder(const std::filesystem::path& canonicalProject);

// The project's Recording State folder as the recording store reads it: never
// throws for bad data, only for cancellation.
RecordingStateLoadResult loadRecordingStateFolder(const std::filesystem::path& project,
                                                  const RecordingStorageOptions& options);

// SHA-256 of a regular file within the byte limit, 64 lowercase hexadecimal digits;
// throws when it is not a regular file within the limit.
std::string recordingFileDigest(const std::filesystem::path& file, std::uint64_t byteLimit,
                                const RecordingStorageOptions& options);

// "WorkspaceState" inside a package (on disk, or a ".vlmp" path), else
// ".<file name>.workspace-state" beside a ".vlm" file; any other extension
// throws TrackFolderError "Folder state requires an .vlm or .vlmp project.".
std::filesystem::path workspaceStateFolder(const std::filesystem::path& project);

struct TrackFoldersLoadResult {
    bool loaded = false;
    std::shared_ptr<const TrackFolderState> folders; // when loaded
    std::string message;
};

// Loads a project's "Folders.json" and checks it against the song and the
// manifest digest: loaded only when the folders were applied (a companion of
// another version, or none, is not loaded); the message tells why not.
TrackFoldersLoadResult loadTrackFoldersCompanion(const std::filesystem::path& project, const Song& song,
                                                 const std::string& manifestDigest,
                                                 const RecordingStorageOptions& options);

} // namespace velmora::persistence_seam
