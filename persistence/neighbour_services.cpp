/*
 * Forwards calls from persistence to the recording store and the track-folder companion. Most
 * functions pass their arguments straight on; recordingStateFolder adds a rule for names without a
 * project extension, and loadTrackFoldersCompanion reduces a detailed status to loaded or not
 * loaded.
 */
#include "persistence/neighbour_services.h"

#include "recording_project/companion/track_folders_companion.h"
#include "recording_project/companion/workspace_companion.h"
#include "model/folders/track_folder_state.h"
#include "platform/files/file_status.h"
#include "recording_project/state_folder/recording_file_stream.h"
#include "recording_project/state_folder/recording_state_folder.h"

#include <algorithm>
#include <cctype>

namespace velmora::persistence_seam {

namespace {

std::string lowercaseExtension(const std::filesystem::path& path)
{
    std::string extension = path.filename().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// A link to a directory does not count, and a failed status query, whatever its cause, gives
// false.
bool isDirectoryNoFollow(const std::filesystem::path& path)
{
    FileStatus status;
    return statPathNoFollow(path, status) == 0 && isDirectory(status);
}

std::filesystem::path hiddenSibling(const std::filesystem::path& project, const char* suffix)
{
    return project.parent_path() / ("." + project.filename().string() + suffix);
}

} // namespace

// Without a project extension the result depends on the disk: a directory "Take" gives
// "Take/RecordingState", while a file or absent path "Take.bak" gives ".Take.bak.recording-state"
// beside it.
std::filesystem::path recordingStateFolder(const std::filesystem::path& canonicalProject)
{
    const auto extension = lowercaseExtension(canonicalProject);
    // The velmora:: prefix is needed here and in the forwarding calls below: the bare name would
    // find the function of this namespace, which would call itself without end.
    if (extension == ".vlmp" || extension == ".vlm")
        return velmora::recordingStateFolder(canonicalProject);
    // Any other name holds no take state of ours; its folder is named by the same rule.
    if (isDirectoryNoFollow(canonicalProject))
        return canonicalProject / "RecordingState";
    return hiddenSibling(canonicalProject, ".recording-state");
}

RecordingStateLoadResult loadRecordingStateFolder(const std::filesystem::path& project,
                                                  const RecordingStorageOptions& options)
{
    return velmora::loadRecordingStateFolder(project, options);
}

std::string recordingFileDigest(const std::filesystem::path& file, std::uint64_t byteLimit,
                                const RecordingStorageOptions& options)
{
    return velmora::recordingFileDigest(file, byteLimit, options);
}

std::filesystem::path workspaceStateFolder(const std::filesystem::path& project)
{
    return velmora::workspaceStateFolder(project);
}

TrackFoldersLoadResult loadTrackFoldersCompanion(const std::filesystem::path& project, const Song& song,
                                                 const std::string& manifestDigest,
                                                 const RecordingStorageOptions& options)
{
    const auto loaded = velmora::loadTrackFoldersCompanion(project, song, manifestDigest, options);
    const bool applied = loaded.status == velmora::TrackFolderLoadResult::Status::Applied;
    // Folders are passed on only for the status Applied, and loaded is also false if an applied
    // result carries no folders. The message is kept in either case, so the caller can show the
    // reason.
    return {applied && loaded.folders != nullptr, applied ? loaded.folders : nullptr, loaded.message};
}

} // namespace velmora::persistence_seam
