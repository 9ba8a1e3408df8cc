/*
 * Describes a project destination and its companion files as comparable text and detects when that
 * text no longer matches an earlier one. inspectProjectDestination covers the project or package
 * first, then recording, workspace and Windows state, with each companion's key file going through
 * fingerprintComponent. Statuses are queried again after the reads, so a change during the
 * inspection ends in SaveConflict instead of a mixed result. The two require functions repeat the
 * inspection and compare it with the whole earlier version or with its digests only.
 */
#include "persistence/destination_versions.h"

#include "platform/files/file_status.h"
#include "platform/files/paths.h"
#include "project_format/project_package_layout.h"
#include "persistence/neighbour_services.h"
#include "persistence/save_conflict.h"
#include "persistence/recovery/file_versions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace velmora {

using persistence_detail::FileVersion;
using persistence_detail::SaveConflict;

namespace {

// Size limits in bytes: 128 KiB, 1 MiB and 128 MiB. A larger key file is reported as
// "unsupported:" text instead of being read.
constexpr std::uint64_t recordingManifestLimit = 131'072;
constexpr std::uint64_t trackFoldersLimit = 1'048'576;
constexpr std::uint64_t windowsStateLimit = 134'217'728;

// A NUL would end the path early in system calls that take C strings, so a different path would be
// inspected.
bool containsNul(const std::filesystem::path& path)
{
    return path.native().find('\0') != std::string::npos;
}

// Makes the extension test independent of case: "Song.VLMP" gives ".vlmp". A name that is only
// ".vlm" has no extension by the filesystem rules and gives an empty string. The unsigned char
// parameter matters because std::tolower is undefined for negative values.
std::string lowercaseExtension(const std::filesystem::path& path)
{
    std::string extension = path.filename().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// One companion folder: "missing", "unavailable:…", "identity:component" of its
// key file, or "unsupported:…". The folder must keep its identity while its key
// file is read; a folder swapped meanwhile is an outside change.
std::string inspectCompanionFolder(const std::filesystem::path& folder, const char* keyFile, std::uint64_t limit,
                                   std::optional<std::string>& digest)
{
    FileStatus first;
    if (statPathNoFollow(folder, first) != 0)
        return errno == ENOENT ? std::string("missing") : formatUnavailable(errno);
    if (!isDirectory(first))
        return "unsupported:" + describeFileStatus(first, false);

    const std::string identity = describeFileStatus(first, true);
    const std::string component = fingerprintComponent(folder / keyFile, limit);
    // The digest stays unset when the key file is absent, unreadable or unsupported, while the
    // returned text still tells these cases apart.
    if (isUsableFingerprint(component))
        digest = versionDigest(component);

    FileStatus again;
    if (statPathNoFollow(folder, again) != 0 || !isDirectory(again) || describeFileStatus(again, true) != identity)
        throw SaveConflict();
    return identity + ":" + component;
}

// "Song.vlm" with ".workspace-state" becomes ".Song.vlm.workspace-state" in the same folder.
std::filesystem::path hiddenSibling(const std::filesystem::path& path, const char* suffix)
{
    return path.parent_path() / ("." + path.filename().string() + suffix);
}

} // namespace

std::string formatUnavailable(int error)
{
    return "unavailable:" + std::to_string(error);
}

// rfind with position 0 can match only at the start, so these are prefix tests: "unavailable:13"
// is not usable, while a version text is.
bool isUsableFingerprint(const std::string& component)
{
    return component != "missing" && component.rfind("unsupported:", 0) != 0 && component.rfind("unavailable:", 0) != 0;
}

// An empty text means the companion was not inspected, and "missing" that it was looked for and is
// absent. "unavailable:" and "unsupported:" texts count as present, because something may be there
// that a save must respect. Windows state is not considered.
bool hasCompanionState(const FileVersion& version)
{
    const auto present = [](const std::string& text) { return !text.empty() && text != "missing"; };
    return present(version.recordingState) || present(version.workspaceState);
}

std::string fingerprintComponent(const std::filesystem::path& path, std::uint64_t byteLimit)
{
    FileStatus first;
    if (statPathNoFollow(path, first) != 0)
        return errno == ENOENT ? std::string("missing") : formatUnavailable(errno);
    // The sign is tested before the cast, which would turn a negative size into a huge number. A
    // file of exactly byteLimit bytes is accepted.
    if (!isRegularFile(first) || first.size < 0 || static_cast<std::uint64_t>(first.size) > byteLimit)
        return "unsupported:" + describeFileStatus(first, false);

    try {
        return inspectProjectFile(path, projectFileByteLimit);
    } catch (const SaveConflict&) {
        // A conflict noticed while reading must reach the caller as a conflict and not be turned
        // into component text.
        throw;
    } catch (const std::system_error& error) {
        // Unreadable but unchanged: recorded, not an error. Changed: someone else is at work.
        FileStatus second;
        if (statPathNoFollow(path, second) != 0
            || describeFileStatus(second, false) != describeFileStatus(first, false))
            throw SaveConflict();
        // Error 13 gives "unavailable:13:" followed by the status, so a later change of an
        // unreadable file's status still changes the text.
        return formatUnavailable(error.code().value()) + ":" + describeFileStatus(second, false);
    }
}

FileVersion inspectProjectDestination(const std::filesystem::path& destination)
{
    if (destination.empty() || containsNul(destination))
        throw std::invalid_argument("Inspecting a project requires a valid destination path.");
    const std::filesystem::path path = extendedWindowsPath(destination);

    FileVersion version;
    FileStatus status;
    if (statPathNoFollow(path, status) != 0) {
        // Only ENOENT is a normal outcome: the version then keeps exists false and an empty
        // project text, as for a first save to a new name.
        if (errno != ENOENT)
            throw std::system_error(errno, std::generic_category(), "Inspect project destination");
    } else {
        version.exists = true;
        if (isRegularFile(status))
            version.project = inspectProjectFile(path, projectFileByteLimit);
        else if (isDirectory(status)) {
            version.isPackage = true;
            // A package's text joins the folder's own status with the manifest's version, so a
            // change in either one makes the versions differ.
            version.project =
                describeFileStatus(status, true) + ":" + inspectProjectFile(path / "Project.vlm", projectFileByteLimit);
        } else
            throw std::runtime_error("The project destination must be a regular file or package, not a symbolic link.");
    }

    const std::string extension = lowercaseExtension(path);
    const bool projectExtension = extension == ".vlm" || extension == ".vlmp";
    if (projectExtension) {
        if (version.exists) {
            // An absent manifest leaves a package text ending in ":missing", which is eight
            // characters long.
            if (version.project.size() >= 8 && version.project.ends_with(":missing"))
                throw std::runtime_error("The project manifest is missing.");
            version.manifestDigest = versionDigest(version.project);
        }
        std::error_code error;
        // weakly_canonical accepts a path whose last parts do not exist yet, so recording state
        // left beside an absent project is still found. Links in the existing part are resolved
        // before the folder name is derived.
        const auto canonical = std::filesystem::weakly_canonical(path, error);
        if (error)
            throw std::filesystem::filesystem_error("weakly_canonical", path, error);
        version.recordingState =
            inspectCompanionFolder(persistence_seam::recordingStateFolder(canonical), "manifest.json",
                                   recordingManifestLimit, version.recordingManifestDigest);
    }

    // A directory without a project extension still has its workspace state inspected, though not
    // its recording state. A ".vlmp" path that does not exist yet already uses the package layout,
    // "Song.vlmp/WorkspaceState", rather than a hidden sibling.
    if (projectExtension || version.isPackage) {
        const auto workspace = (version.isPackage || extension == ".vlmp") ? path / "WorkspaceState"
                                                                           : hiddenSibling(path, ".workspace-state");
        version.workspaceState =
            inspectCompanionFolder(workspace, "Folders.json", trackFoldersLimit, version.trackFoldersDigest);
    }

    // Without a manifest digest windowsState stays empty, which compares as different from
    // "missing".
    if (version.manifestDigest) {
        // The Windows-state document is named after the digest of the manifest it belongs to.
        const auto folder = windowsStateFolder(path, version.isPackage);
        FileStatus folderStatus;
        if (statPathNoFollow(folder, folderStatus) != 0)
            version.windowsState = errno == ENOENT ? std::string("missing") : formatUnavailable(errno);
        else if (isDirectory(folderStatus)) {
            version.windowsState =
                fingerprintComponent(folder / (*version.manifestDigest + ".vlmw"), windowsStateLimit);
            if (isUsableFingerprint(version.windowsState))
                version.windowsStateDigest = versionDigest(version.windowsState);
        } else
            version.windowsState = "unsupported:" + describeFileStatus(folderStatus, false);
    }

    // This second look comes last so that it spans all the companion reads above. Both statuses
    // must be described with the same flag, or equal ones could give different texts.
    if (version.exists) {
        FileStatus again;
        if (statPathNoFollow(path, again) != 0
            || describeFileStatus(again, version.isPackage) != describeFileStatus(status, version.isPackage))
            throw SaveConflict();
    }
    return version;
}

void requireUnchangedBeforePublication(const std::filesystem::path& destination,
                                       const std::optional<FileVersion>& expected)
{
    // Without an expected version nothing is inspected and the check passes. Otherwise every field
    // of FileVersion takes part in the comparison.
    if (expected && inspectProjectDestination(destination) != *expected)
        throw SaveConflict();
}

void requireUnchangedDestination(const std::filesystem::path& destination, const ExpectedDestinationDigests& expected)
{
    const FileVersion found = inspectProjectDestination(destination);
    // A destination without a manifest digest, such as an absent one, is a conflict. For the
    // optional digests two absent values are equal, while one absent and one present value
    // conflict.
    if (!found.manifestDigest || *found.manifestDigest != expected.manifestDigest
        || found.recordingManifestDigest != expected.recordingManifestDigest
        || found.windowsStateDigest != expected.windowsStateDigest
        || found.trackFoldersDigest != expected.trackFoldersDigest)
        throw SaveConflict();
}

} // namespace velmora
