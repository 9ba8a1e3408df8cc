#include "storage/persistence/neighbour_services.h"

#include "model/folders/track_folder_state.h"
#include "platform/file_status.h"
#include "storage/recovery/file_versions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace velmora::persistence_seam {

namespace {

std::string lowercaseExtension (const std::filesystem::path& path)
{
    std::string extension = path.filename().extension().string();
    std::transform (extension.begin(), extension.end(), extension.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    return extension;
}

bool isDirectoryNoFollow (const std::filesystem::path& path)
{
    FileStatus status;
    return statPathNoFollow (path, status) == 0 && isDirectory (status);
}

std::filesystem::path hiddenSibling (const std::filesystem::path& project, const char* suffix)
{
    return project.parent_path() / ("." + project.filename().string() + suffix);
}

} // namespace

std::filesystem::path recordingStateFolder (const std::filesystem::path& canonicalProject)
{
    if (isDirectoryNoFollow (canonicalProject) || lowercaseExtension (canonicalProject) == ".vlmp")
        return canonicalProject / "RecordingState";
    return hiddenSibling (canonicalProject, ".recording-state");
}

RecordingStateLoadResult loadRecordingStateFolder (const std::filesystem::path&, const RecordingStorageOptions&)
{
    return { 0, "The take state of this project cannot be checked by this version of Velmora.", std::nullopt };
}

std::string recordingFileDigest (const std::filesystem::path& file, std::uint64_t byteLimit,
                                 const RecordingStorageOptions&)
{
    const std::string version = inspectProjectFile (file, byteLimit);
    if (version == "missing")
        throw std::system_error (ENOENT, std::generic_category(), "Inspect project file");
    return versionDigest (version);
}

std::filesystem::path workspaceStateFolder (const std::filesystem::path& project)
{
    if (isDirectoryNoFollow (project))
        return project / "WorkspaceState";
    const std::string extension = lowercaseExtension (project);
    if (extension == ".vlmp")
        return project / "WorkspaceState";
    if (extension == ".vlm")
        return hiddenSibling (project, ".workspace-state");
    throw TrackFolderError ("Folder state requires an .vlm or .vlmp project.");
}

TrackFoldersLoadResult loadTrackFoldersCompanion (const std::filesystem::path&, const Song&, const std::string&,
                                                  const RecordingStorageOptions&)
{
    return { false, "The track folders of this project cannot be checked by this version of Velmora." };
}

} // namespace velmora::persistence_seam
