#pragma once

// Saving a project together with everything recording keeps beside it: the
// musical package or single file with its Windows-state document, a new
// generation of the Recording State, the track-folder companion, and one
// archive package per take group the session keeps apart from the song. Every
// part is staged privately, published by renames that never replace what they
// cannot confirm, and read back; the publication record tells which parts
// became visible when a step fails. Runs on the caller's worker thread.
//
// Stages this save passes itself, in order: "before-detached-archive",
// "before-base-serialization", "after-base-serialization",
// "before-project-publication", "before-windows-publication",
// "before-base-commit", "after-base-commit", "after-detached-archive"; the
// operations it calls pass their own ("write-original-block",
// "flush-project-directory", the Recording State stages).

#include "document/recording_session_state.h"
#include "recording_project/state_folder/recording_storage_options.h"
#include "recording_store/state/recording_state.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
struct Song;
struct TrackFolderState;

// The destination of one save, filled from the fingerprints of the version the
// caller opened or last saved; absent fingerprints mean "must not exist".
struct RecordingProjectTarget {
    std::filesystem::path path; // a ".vlmp" package folder or a ".vlm" file
    std::optional<std::string> savedProjectSha256;
    std::optional<std::string> savedIndexSha256;
    std::string generationId; // fresh per save
    std::optional<std::string> previousGenerationId; // the empty generation of a first adoption
    std::vector<std::string> retainedGenerationIds;
    std::optional<std::string> savedWindowsStateSha256;
    std::optional<std::string> savedFoldersSha256;

    // The destination still holds exactly the saved version: "The saved musical
    // document changed. Reload or choose a new destination.", "The saved take
    // state changed. ...", "The saved track folders changed. ...", "The saved
    // Windows row controls changed. ...", "The new project destination already exists.".
    void requireUnchanged(const RecordingStorageOptions& options) const;
};

// What one save made visible; filled as the save goes, read after success and failure.
struct RecordingProjectPublication {
    std::filesystem::path path; // as the caller gave it
    std::string projectSha256;
    std::optional<std::string> indexSha256;
    std::optional<std::string> windowsStateSha256;
    std::optional<RecordingState> recordingState; // as written and read back
    bool recordingStatePublished = false;
    bool projectPublished = false;
    bool confirmed = false;
    std::optional<std::string> foldersSha256;
    bool foldersPublished = false;
};

enum class RecordingSaveStatus : std::uint32_t {
    saved = 0,
    cancelled = 1,
    failed = 2,
};

struct RecordingDetachedArchive {
    std::uint64_t groupIndex = 0; // into the session's retained groups
    RecordingProjectTarget target; // a ".vlmp" package
};

struct RecordingProjectSaveRequest {
    std::shared_ptr<const Song> song; // required
    std::shared_ptr<const RecordingSessionState> session;
    RecordingProjectTarget target;
    std::vector<RecordingDetachedArchive> detachedArchives; // exactly one per retained group
    std::shared_ptr<const TrackFolderState> trackFolders;
};

struct RecordingArchivePublication {
    std::uint64_t groupIndex = 0;
    RetainedRecordingGroup group;
    RecordingProjectPublication publication;
};

struct RecordingProjectSaveResult {
    RecordingSaveStatus status = RecordingSaveStatus::failed;
    std::string message; // empty on success
    RecordingProjectPublication publication;
    std::shared_ptr<const Song> song;
    std::shared_ptr<const RecordingSessionState> session;
    std::shared_ptr<const TrackFolderState> trackFolders;
    std::vector<RecordingArchivePublication> archives;
};

// Checks the whole request, saves each detached archive, then the main
// project. Never throws for a failed save: status cancelled or failed with the
// message, the publications telling what became visible. A failure after the
// main project's musical document was committed is reported as saved with the
// failure's text as a warning and `confirmed` false.
RecordingProjectSaveResult saveRecordingProject(const RecordingProjectSaveRequest& request,
                                                const RecordingStorageOptions& options);

// "WindowsState/<sha>.vlmw" inside a package, else ".<file name>.windows-state/<sha>.vlmw" beside the file.
std::filesystem::path windowsStateCompanionPath(const std::filesystem::path& projectPath,
                                                const std::string& projectSha256);
} // namespace velmora
