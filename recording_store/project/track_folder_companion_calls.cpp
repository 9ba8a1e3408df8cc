/*
 * Finds a project's track-folder companion, digests it without parsing it, and refuses a save that
 * involves it. Loading takes its digest from the same inspection function that is offered to other
 * callers, so both use one path rule and one byte limit.
 */
#include "recording_store/project/track_folder_companion_calls.h"

#include "recording_store/folder/recording_file_stream.h"
#include "recording_store/folder/recording_paths.h"
#include "recording_store/state/recording_state_error.h"

namespace velmora {
namespace {
constexpr std::uint64_t foldersCompanionByteLimit = 16'777'216;
}

std::filesystem::path recordingWorkspaceStateFolder(const std::filesystem::path& projectPath)
{
    // The extension is compared in lowercase, so "Song.VLMP" counts as a package too. For a plain
    // "a/Song.vlm" the result is "a/.Song.vlm.workspace-state"; keeping the extension gives files
    // that differ only there separate folders.
    if (lowercaseExtension(projectPath) == ".vlmp")
        return projectPath / "WorkspaceState";
    return projectPath.parent_path() / ("." + projectPath.filename().string() + ".workspace-state");
}

std::optional<std::string> inspectTrackFoldersCompanion(const std::filesystem::path& projectPath,
                                                        const RecordingStorageOptions& options)
{
    return optionalRecordingFileDigest(recordingWorkspaceStateFolder(projectPath) / "Folders.json",
                                       foldersCompanionByteLimit, options);
}

// Either flag alone refuses, so a companion at the destination blocks a save that carries no
// folders.
void requireTrackFoldersWritable(bool foldersGiven, bool destinationHasCompanion)
{
    // The call point of the companion writer: once it exists, the save writes
    // the companion inside its package callback instead of refusing here.
    if (foldersGiven || destinationHasCompanion)
        throw RecordingStateError("Track folders cannot be saved with takes by this version of Velmora. The project on "
                                  "disk was not changed.");
}
} // namespace velmora

namespace velmora {
RecordingTrackFoldersLoad loadRecordingTrackFolders(const std::filesystem::path& projectPath,
                                                    const RecordingStorageOptions& options)
{
    RecordingTrackFoldersLoad load;
    load.digest = inspectTrackFoldersCompanion(projectPath, options);
    // Without a digest the status stays 0 and the message empty; folders is null either way.
    if (load.digest) {
        load.status = 3;
        load.message = "Saved track folders were not applied: this version of Velmora cannot read them. "
                       "The original companion was preserved.";
    }
    return load;
}
} // namespace velmora
