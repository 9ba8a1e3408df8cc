#pragma once

// What a recording save and load need of the track-folder companion
// ("Folders.json" in the project's workspace-state folder). The companion's
// writer and loader belong to the track-folder storage; until it exists here,
// a save refuses to write folders (before anything is written) and only the
// companion's presence and digest are read, so an outside change is still noticed.

#include "recording_store/folder/recording_storage_options.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velmora {
// "WorkspaceState" inside a ".vlmp" package, else ".<file name>.workspace-state" beside the file.
std::filesystem::path recordingWorkspaceStateFolder(const std::filesystem::path& projectPath);

// The digest of the project's "Folders.json"; absent when there is none.
std::optional<std::string> inspectTrackFoldersCompanion(const std::filesystem::path& projectPath,
                                                        const RecordingStorageOptions& options = {});

// Refuses a save that would have to write or replace the companion:
// "Track folders cannot be saved with takes by this version of Velmora. The project on disk was not changed."
void requireTrackFoldersWritable(bool foldersGiven, bool destinationHasCompanion);
} // namespace velmora

namespace velmora {
struct TrackFolderState;

// The outcome of reading the companion on open: status 0 none, 1 loaded, 2 it
// belongs to another version of the project, 3 failed (flat track list used).
struct RecordingTrackFoldersLoad {
    int status = 0;
    std::shared_ptr<const TrackFolderState> folders;
    std::optional<std::string> digest;
    std::string message;
};

// Until the companion's loader exists, a present companion is left untouched
// and reported as not applied, so the project opens with a flat track list.
RecordingTrackFoldersLoad loadRecordingTrackFolders(const std::filesystem::path& projectPath,
                                                    const RecordingStorageOptions& options);
} // namespace velmora
