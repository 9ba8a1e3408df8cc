/*
 * Prepares the folders that recordings and detached takes are written to, and reads the version of
 * a saved project. Each folder goes through one check that creates it if needed and returns its
 * canonical path, or throws. The planning step adds archive targets to a save request but does not
 * write the archives; the save carries them out later.
 */
#include "desktop/workspace/project_storage.h"

#include <system_error>

#include <unistd.h>

#include "desktop/shell/recording_root.h"
#include "persistence/destination_versions.h"
#include "persistence/recording_publication.h"
#include "persistence/save_conflict.h"
#include "platform/file_status.h"
#include "platform/paths.h"
#include "recording_store/state/recording_state_error.h"

namespace velmora::desktop {

namespace {

constexpr const char* unsafeWorkspace =
    "The recording workspace must be a writable folder, not a symbolic link or junction.";

std::filesystem::path usableFolder(const std::filesystem::path& folder)
{
    // The result of the creation is not tested here, since the status check that follows decides
    // whether a real folder is there.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    FileStatus status;
    // Tested before canonical(), which would resolve a link at the end of the path and so hide it.
    if (statPathNoFollow(folder, status) != 0 || isLink(status) || !isDirectory(status))
        throw RecordingStateError(unsafeWorkspace);
    const auto canonical = std::filesystem::canonical(folder, error);
    if (error || ::access(canonical.c_str(), W_OK) != 0)
        throw RecordingStateError(unsafeWorkspace);
    return canonical;
}

} // namespace

std::filesystem::path recordingWorkspaceDirectory(bool isolated)
{
    return usableFolder(recordingWorkspaceRoot(isolated));
}

void planDetachedTakeArchives(RecordingProjectSaveRequest& request, const std::filesystem::path& recordingFolder)
{
    // Returns before the folder check, so a save without retained groups creates no "Unplaced
    // Takes" folder.
    if (request.session == nullptr || request.session->retainedGroups.empty())
        return;
    const auto folder = usableFolder(recordingFolder / "Unplaced Takes");
    for (std::uint64_t index = 0; index < request.session->retainedGroups.size(); ++index) {
        // A fresh identifier in each name keeps the groups' archives apart, and `index` ties each
        // archive to its group.
        const auto path = folder / ("Retained takes " + persistence_detail::freshRecordingIdentifier() + ".vlmp");
        request.detachedArchives.push_back(
            {index, persistence_detail::recordingTargetOf(path, inspectProjectDestination(path))});
    }
}

persistence_detail::FileVersion inspectSavedProjectVersion(const std::filesystem::path& path)
{
    try {
        return inspectProjectDestination(path);
    } catch (const persistence_detail::SaveConflict&) {
        throw std::runtime_error("The project changed while inspecting its saved version. Try again.");
    }
}

} // namespace velmora::desktop
