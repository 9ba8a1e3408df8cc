#pragma once

// The few services of the recording store and of the track-folder companion
// that persistence and recovery call, behind one narrow seam. The recording
// store's project storage (publication receipts, save outcomes, the Recording
// State folder) and the folder companion are being built elsewhere; until they
// land, this header holds the least each caller needs, and every caller names
// them through persistence_seam:: so that joining means replacing the bodies
// here with aliases and forwarding calls, nothing more.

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
struct RetainedRecordingGroup;
} // namespace velmora

namespace velmora::persistence_seam {

// Cancel predicate and stage observer passed to long recording-storage work; both may be empty.
struct RecordingStorageOptions
{
    std::function<bool()> cancelled;
    std::function<void (const std::string& stage)> stageObserver;
};

// Receipt of a saved recording project.
struct RecordingProjectPublication
{
    std::filesystem::path projectPath;
    std::string projectSignature;
    std::optional<std::string> recordingStateSignature;
    std::optional<std::string> windowsStateSignature;
    std::optional<RecordingState> expectedRecordingState;
    bool recordingStatePublished = false;
    bool baseCommitted = false;
    bool confirmed = false;
    std::optional<std::string> folderStateSignature;
    bool folderStatePublished = false;
};

struct RetainedArchiveResult
{
    std::size_t groupIndex = 0;
    std::shared_ptr<const RetainedRecordingGroup> group;
    RecordingProjectPublication receipt;
};

// Result of a recording-aware save: state 0 when confirmed, 2 when not.
struct RecordingSaveOutcome
{
    int state = 2;
    std::string message;
    RecordingProjectPublication receipt;
    std::shared_ptr<const Song> savedSong;
    std::shared_ptr<const void> unused;
    std::shared_ptr<const TrackFolderState> savedFolders;
    std::vector<RetainedArchiveResult> archives;
};

struct RecordingStateLoadResult
{
    int status = 0; // 1: loaded and consistent with the project
    std::string message;
    std::optional<RecordingState> state;
};

// "RecordingState" inside a package; ".<file name>.recording-state" beside a single file.
// Computes a path only.
std::filesystem::path recordingStateFolder (const std::filesystem::path& canonicalProject);

// Loads and checks a project's Recording State folder. Until the recording
// store's loader is joined here, every folder is reported as not loaded, so a
// checkpoint with takes is never taken for complete without being checked.
RecordingStateLoadResult loadRecordingStateFolder (const std::filesystem::path& project,
                                                   const RecordingStorageOptions& options);

// SHA-256 of a regular file within the byte limit, 64 lowercase hexadecimal digits;
// throws when it is not a regular file within the limit.
std::string recordingFileDigest (const std::filesystem::path& file, std::uint64_t byteLimit,
                                 const RecordingStorageOptions& options);

// "WorkspaceState" inside a package (on disk, or a ".vlmp" path), else
// ".<file name>.workspace-state" beside a ".vlm" file; any other extension
// throws TrackFolderError "Folder state requires an .vlm or .vlmp project.".
std::filesystem::path workspaceStateFolder (const std::filesystem::path& project);

struct TrackFoldersLoadResult
{
    bool loaded = false;
    std::string message;
};

// Loads a project's "Folders.json" and checks it against the song and the
// manifest digest. Until the folder companion's loader is joined here, it is
// reported as not loaded (the conservative answer for a recovery checkpoint).
TrackFoldersLoadResult loadTrackFoldersCompanion (const std::filesystem::path& project, const Song& song,
                                                  const std::string& manifestDigest,
                                                  const RecordingStorageOptions& options);

} // namespace velmora::persistence_seam
