/*
 * Works out where a project's recording state and workspace state folders lie, and forwards state
 * loading and file digests to the recording store. Both path functions put state inside a project
 * directory or in a dot-named sibling of a single file, but they ask in a different order: one
 * tests the extension first, the other the disk. Their answer can therefore change once a
 * directory exists at the path; neither creates anything.
 */
#include "storage/persistence/neighbour_services.h"

#include "model/folders/track_folder_state.h"
#include "platform/file_status.h"
#include "recording_store/folder/recording_file_stream.h"
#include "recording_store/folder/recording_state_folder.h"

#include <algorithm>
#include <cctype>

namespace velmora::persistence_seam {

namespace {

std::string lowercaseExtension(const std::filesystem::path& path)
{
    // A name that is only a leading dot and letters, such as ".vlm", has no extension by the
    // standard's rule and gives an empty string here.
    std::string extension = path.filename().extension().string();
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // non-ASCII bytes may have as plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool isDirectoryNoFollow(const std::filesystem::path& path)
{
    FileStatus status;
    // The status is read only after the call returned 0, so a path that cannot be examined counts
    // as no directory.
    return statPathNoFollow(path, status) == 0 && isDirectory(status);
}

std::filesystem::path hiddenSibling(const std::filesystem::path& project, const char* suffix)
{
    // Keeps the whole file name, extension included: "/a/Song.vlm" with ".workspace-state" gives
    // "/a/.Song.vlm.workspace-state".
    return project.parent_path() / ("." + project.filename().string() + suffix);
}

} // namespace

std::filesystem::path recordingStateFolder(const std::filesystem::path& canonicalProject)
{
    const auto extension = lowercaseExtension(canonicalProject);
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
    // The velmora:: qualifier is needed; the bare name would find this very function and recurse.
    return velmora::recordingFileDigest(file, byteLimit, options);
}

std::filesystem::path workspaceStateFolder(const std::filesystem::path& project)
{
    // Asked before the extension, so an existing directory of any name takes its state inside and
    // never reaches the throw below.
    if (isDirectoryNoFollow(project))
        return project / "WorkspaceState";
    const std::string extension = lowercaseExtension(project);
    if (extension == ".vlmp")
        return project / "WorkspaceState";
    if (extension == ".vlm")
        return hiddenSibling(project, ".workspace-state");
    throw TrackFolderError("Folder state requires an .vlm or .vlmp project.");
}

TrackFoldersLoadResult loadTrackFoldersCompanion(const std::filesystem::path&, const Song&, const std::string&,
                                                 const RecordingStorageOptions&)
{
    return {false, "The track folders of this project cannot be checked by this version of Velmora."};
}

} // namespace velmora::persistence_seam
