/*
 * Prepares the folders that saves write into, and turns a project on disk into one text that can
 * be compared. The workspace folder and the archive folder both pass through usableFolder.
 * inspectSavedProjectVersion looks at the project, then its Windows-state document, then the
 * project again, and only then appends the extra states to the project text. verifySavedProject
 * runs that inspection after a write and cuts the text apart at the same marker to compare digests
 * with the writer's receipt. Nothing here keeps state between calls.
 */
#include "desktop/workspace/projects/project_storage.h"

#include <cerrno>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "desktop/shell/rules/recording_root.h"
#include "persistence/destination_versions.h"
#include "persistence/recovery/file_versions.h"
#include "persistence/recording_publication.h"
#include "platform/files/file_status.h"
#include "platform/files/paths.h"
#include "project_format/project_package_layout.h"
#include "recording_store/state/recording_state_error.h"

namespace velmora::desktop {

namespace {

constexpr const char* unsafeWorkspace =
    "The recording workspace must be a writable folder, not a symbolic link or junction.";

// The system's own error when the folder cannot be made or resolved; the workspace's
// sentence when what stands there is not a folder of our own to write into.
std::filesystem::path usableFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    // Succeeds too when the folder already stands there, so a later call for the same folder
    // passes through unchanged.
    std::filesystem::create_directories(folder, error);
    if (error)
        throw std::filesystem::filesystem_error("create_directories", folder, error);
    FileStatus status;
    // Must come before canonical(), which follows links: afterwards a linked folder would look
    // like an ordinary one. Only the last part of the path is tested here; links further up are
    // resolved by canonical().
    if (statPathNoFollow(folder, status) != 0 || isLink(status) || !isDirectory(status))
        throw RecordingStateError(unsafeWorkspace);
    const auto canonical = std::filesystem::canonical(folder, error);
    if (error)
        throw std::filesystem::filesystem_error("canonical", folder, error);
    // Asked of the resolved path, the one the caller gets. The answer holds for this moment only,
    // so later writes still need their own error handling.
    if (::access(canonical.c_str(), W_OK) != 0)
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
    // Leaves before usableFolder runs, so a save without retained groups doesn't create an empty
    // "Unplaced Takes" folder.
    if (request.session == nullptr || request.session->retainedGroups.empty())
        return;
    const auto folder = usableFolder(recordingFolder / "Unplaced Takes");
    // The index is the group's position in retainedGroups and is stored with its target, so the
    // groups must not be reordered between this plan and its use. Two groups give the entries 0
    // and 1, each with a file name of its own.
    for (std::uint64_t index = 0; index < request.session->retainedGroups.size(); ++index) {
        const auto path = folder / ("Retained takes " + persistence_detail::freshRecordingIdentifier() + ".vlmp");
        request.detachedArchives.push_back(
            {index, persistence_detail::recordingTargetOf(path, inspectProjectDestination(path))});
    }
}

namespace {

// Shared by the function that writes the combined text and the one that splits it; the two must
// use the same marker.
constexpr const char* windowsStateMarker = "|windows-state:";

// The Windows-state document is named after the saved project's digest; anything that
// goes wrong while looking at it only says "unavailable", because the project itself
// was fingerprinted already.
std::string windowsStateSignature(const std::filesystem::path& path, const persistence_detail::FileVersion& version)
{
    try {
        // version.project must still be the plain text of the first inspection here. With the
        // states already appended, its digest would name a different document.
        const auto folder = windowsStateFolder(path, version.isPackage);
        FileStatus status;
        // errno belongs to the failed call just above, so no other call may come between them.
        // Only ENOENT counts as "missing"; a refused permission, for instance, gives
        // "unavailable".
        if (statPathNoFollow(folder, status) != 0)
            return errno == ENOENT ? "missing" : "unavailable";
        if (!isDirectory(status))
            return "unavailable";
        const auto document = inspectProjectDestination(folder / (versionDigest(version.project) + ".vlmw"));
        return document.exists ? document.project : "missing";
    } catch (const std::exception&) {
        return "unavailable";
    }
}

} // namespace

persistence_detail::FileVersion inspectSavedProjectVersion(const std::filesystem::path& path)
{
    // A path that cannot resolve gets inspectProjectDestination's own refusal.
    const bool resolvable = !path.empty() && path.native().find('\0') == std::string::npos;
    const auto resolved = resolvable ? extendedWindowsPath(path) : path;
    // A destination that moves while one inspection reads it is that inspection's
    // SaveConflict; only a change between the two inspections is reported here.
    auto version = inspectProjectDestination(resolved);
    // A project that doesn't exist goes back without any appended states, so its text holds no
    // marker.
    if (!version.exists)
        return version;
    const std::string signature = windowsStateSignature(resolved, version);
    // Compares two plain inspections, so it has to run before the states are appended below.
    // Enclosing the signature between them ties it to a project that stayed the same while it was
    // read.
    if (inspectProjectDestination(resolved) != version)
        throw std::runtime_error("The project changed while inspecting its saved version. Try again.");
    // With project text P, no Windows document, recording state R and folder state F, the result
    // is "P|windows-state:missing|recording-state:R|folder-state:F".
    version.project += windowsStateMarker + signature + "|recording-state:" + version.recordingState
        + "|folder-state:" + version.workspaceState;
    return version;
}

persistence_detail::FileVersion verifySavedProject(const std::filesystem::path& path,
                                                   const WindowsProjectWriteReceipt& receipt)
{
    const auto version = inspectSavedProjectVersion(path);
    const std::string& text = version.project;
    const auto marker = text.find(windowsStateMarker);
    // Without a marker, find gives npos and substr takes the whole text, so the project part is
    // right in both cases.
    const std::string projectPart = text.substr(0, marker);
    std::string windowsPart;
    if (marker != std::string::npos) {
        const auto start = marker + std::string_view(windowsStateMarker).size();
        // Takes what lies between the marker and the next '|'. In
        // "P|windows-state:missing|recording-state:R" that is "missing".
        windowsPart = text.substr(start, text.find('|', start) - start);
    }
    // The Windows digest is taken of the signature text, so even "missing" has a digest that the
    // receipt must match. The recording and folder states stay in the returned version but aren't
    // compared with the receipt.
    if (!version.exists || version.isPackage != receipt.package
        || versionDigest(projectPart) != receipt.compatibleDigest
        || versionDigest(windowsPart) != receipt.windowsStateDigest)
        throw std::runtime_error("The project changed outside Velmora while saving. Your work is still open. Use Save "
                                 "As to preserve both versions.");
    return version;
}

} // namespace velmora::desktop
