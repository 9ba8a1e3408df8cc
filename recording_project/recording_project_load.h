#pragma once

// Opening a project with what recording keeps beside it: the generation of
// its Recording State bound to the musical document on disk, private copies of
// that generation's retained audio and MIDI capsules (so the open document
// never reads files a later save replaces), the saved version's fingerprints
// for the next save, and its track folders. A Recording State that cannot be
// used leaves the song open without it and says why. Runs on a worker thread.

#include "document/recording_session_state.h"
#include "recording_project/state_folder/recording_state_load.h"
#include "recording_project/state_folder/recording_storage_options.h"
#include "recording_project/companion/track_folders_companion.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velmora {
struct Song;

struct RecordingProjectLoadResult {
    std::shared_ptr<const Song> song;
    std::shared_ptr<const RecordingSessionState>
        session; // null unless the take state loaded and every source was retained
    RecordingStateLoadStatus status = RecordingStateLoadStatus::absent;
    std::string message;
    std::string projectSha256;
    std::optional<std::string> indexSha256;
    std::optional<std::string> windowsStateSha256;
    TrackFolderLoadResult folders;
};

// Throws RecordingStorageCancelled, the failures of path resolution and of
// opening the musical project, and RecordingStateError when the project changed
// while it was opened ("Musical project changed while loading.", "Recording
// state changed while retaining sources.", "Recording project changed while
// retaining sources.", "The Windows row controls changed while opening the
// recording project.", "The track folders changed while opening the recording
// project."). A failure to retain the sources is a status, not an exception.
// Stage "before-project-load" before the musical document is read.
// A project that changes while it is opened is usually being saved by another
// window: the open waits until that save's lock is gone (10 seconds at most)
// and reads the project once more. If the save still holds it, or the project
// changes again while a save was seen, the open fails with "This project is
// being saved by another Velmora window. Open it again when that save has
// finished."; a second change without any save keeps its own sentence.
RecordingProjectLoadResult loadRecordingProject(const std::filesystem::path& project,
                                                const std::filesystem::path& storage,
                                                const RecordingStorageOptions& options = {});

namespace recording_detail {
// Test support: how long an open waits for another save to finish.
void setSaveWaitLimit(std::chrono::milliseconds limit) noexcept;
} // namespace recording_detail
} // namespace velmora
