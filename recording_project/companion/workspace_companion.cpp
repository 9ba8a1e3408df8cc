/*
 * Reads, digests and replaces small workspace files so that a reader gets either the complete old
 * content or the complete new one. Each public file operation first passes its path through the
 * same check, which walks the components and refuses links. Publishing writes a temporary sibling,
 * flushes and closes it, then moves it over the target, while a guard object removes the sibling
 * on failure. Reading compares the file's status before, during and after the transfer. The one
 * piece of shared state is an atomic probe that lets tests make a publication step fail.
 */
#include "recording_project/companion/workspace_companion.h"

#include "model/folders/track_folder_state.h"
#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/files/temporary_names.h"
#include "recording_project/state_folder/recording_file_stream.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <system_error>

namespace velmora {

namespace {

// The largest signed 32-bit value; longer transfers are split so that one call's length and count
// fit that range.
constexpr std::size_t largestCall = 2'147'483'647;

std::atomic<workspace_companion_detail::FaultProbe> faultProbe{nullptr};

// 0, or the errno the test probe chose for the step (errno is set to it too).
int fault(std::string_view step)
{
    // Acquire pairs with the release store in setFaultProbe. A null probe means that each step
    // runs normally.
    const auto probe = faultProbe.load(std::memory_order_acquire);
    const int chosen = probe ? probe(step) : 0;
    if (chosen != 0)
        errno = chosen;
    return chosen;
}

bool statusFails(const std::filesystem::path& path, FileStatus& status, int& error)
{
    if (statPathNoFollow(path, status) == 0)
        return false;
    // Copied at once, because a later call may overwrite errno.
    error = errno;
    return true;
}

bool missing(int error)
{
    // ENOTDIR means that a parent is not a folder, so the file cannot exist either.
    return error == ENOENT || error == ENOTDIR;
}

// A stage file that is closed and removed unless it was published.
struct StageFile {
    // Set only once the file exists and cleared after the move, so an empty path means there is
    // nothing to delete.
    std::filesystem::path path;
    int descriptor = -1;

    ~StageFile()
    {
        // Closed first, since Windows normally refuses to delete a file that is still open.
        if (descriptor >= 0)
            closeDescriptor(descriptor);
        if (!path.empty())
            deleteFile(path);
    }
};

std::string lowercase(std::string text)
{
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The extension of a file name up to its first ':'; a leading '.' starts none.
std::string companionExtension(const std::string& fileName)
{
    // "Song.VLMP" gives ".vlmp", "a.b.vlm" gives ".vlm", "Song.vlm:x" gives ".vlm", and ".vlm"
    // alone gives nothing because its only dot comes first.
    const std::string name = fileName.substr(0, fileName.find(':'));
    if (name == "." || name == "..")
        return {};
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return lowercase(name.substr(dot));
}

} // namespace

std::filesystem::path checkedWorkspacePath(const std::filesystem::path& path)
{
    if (!path.is_absolute())
        throw TrackFolderError("Workspace companion requires an absolute project path.");
    // Has to run before normalization, which would fold "/a/link/../b" into "/a/b" and hide both
    // the parent step and the link from the walk below.
    for (const auto& part : path)
        if (part == "..")
            throw TrackFolderError("Workspace path cannot traverse its parent.");
    const auto checked = extendedWindowsPath(path.lexically_normal());
    const auto plain = plainWindowsPath(checked);

    std::filesystem::path prefix;
    // The prefix grows by one component per round, as in "/", "/home", "/home/song.vlm", and each
    // is inspected without following links. The walk uses the plain form; the caller receives the
    // extended one.
    for (auto part = plain.begin(); part != plain.end(); ++part) {
        prefix /= *part;
        // A trailing separator produces an empty last part. The component before it is then not
        // the last one and must be a folder.
        if (part->empty())
            continue;
        FileStatus status;
        int error = 0;
        if (statusFails(prefix, status, error)) {
            if (error == ENOENT)
                break; // the rest may be created later
            throw std::system_error(error, std::generic_category(), "Inspect workspace companion path");
        }
        if (isLink(status))
            throw TrackFolderError("Workspace companion cannot use redirected paths.");
        // Only the final component may be something other than a folder; its kind is left to the
        // caller to check.
        if (std::next(part) != plain.end() && !isDirectory(status))
            throw TrackFolderError("Workspace companion parent is not a directory.");
    }
    return checked;
}

std::filesystem::path workspaceStateFolder(const std::filesystem::path& project)
{
    const auto path = checkedWorkspacePath(project);
    FileStatus status;
    // A folder on disk counts as a package whatever its extension. The extension decides only when
    // no folder is there, for example for a package not yet created.
    if (statPathNoFollow(path, status) == 0 && isDirectory(status))
        return path / "WorkspaceState";
    const std::string fileName = path.filename().string();
    const std::string extension = companionExtension(fileName);
    if (extension == ".vlmp")
        return path / "WorkspaceState";
    // "/p/Song.vlm" maps to "/p/.Song.vlm.workspace-state".
    if (extension == ".vlm")
        return path.parent_path() / ("." + fileName + ".workspace-state");
    throw TrackFolderError("Folder state requires an .vlm or .vlmp project.");
}

void checkPublicationDirectory(const std::filesystem::path& directory)
{
    const auto path = checkedWorkspacePath(directory);
    FileStatus status;
    if (statPathNoFollow(path, status) != 0 || !isDirectory(status))
        throw TrackFolderError("Workspace publication directory is unavailable.");
}

void createWorkspaceCompanionDirectory(const std::filesystem::path& directory)
{
    const auto path = checkedWorkspacePath(directory);
    std::error_code error;
    // Creates one level only, so the parent has to exist. False without an error means that the
    // folder was already there, and the sync below is then skipped.
    const bool created = std::filesystem::create_directory(path, error);
    if (error)
        throw TrackFolderError("Cannot create workspace companion directory.");
    FileStatus status;
    if (statPathNoFollow(path, status) != 0 || !isDirectory(status))
        throw TrackFolderError("Workspace companion directory is unavailable.");
    // A new folder must survive a crash before anything is published into it.
    if (created && syncFolder(path.parent_path()) != 0)
        throw TrackFolderError("Cannot create workspace companion directory.");
    checkPublicationDirectory(path.parent_path());
}

void publishWorkspaceCompanion(const std::filesystem::path& target, std::string_view bytes)
{
    const auto path = checkedWorkspacePath(target);
    StageFile stage;
    // The stage file shares the target's folder because a rename replaces a file in one step only
    // within a single file system. The X characters are filled in when the file is created.
    std::string name = (path.parent_path() / ".folders-stage-XXXXXX").string();
    const int descriptor = fault("stage") != 0 ? -1 : makeTemporaryFile(name);
    if (descriptor < 0)
        throw TrackFolderError("Cannot stage workspace companion.");
    // The guard takes over only after creation succeeded, so a failed stage step leaves it nothing
    // to clean up.
    stage.path = name;
    stage.descriptor = descriptor;

    // A call may write less than asked: if 4 of 10 bytes are taken, the next round starts at
    // offset 4 with 6 left. An interrupted call is repeated, while a count of zero is an error, as
    // the loop might otherwise never end.
    for (std::size_t written = 0; written < bytes.size();) {
        const std::size_t length = std::min(bytes.size() - written, largestCall);
        std::int64_t count = fault("write") != 0 ? -1 : writeDescriptor(descriptor, bytes.data() + written, length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw TrackFolderError("Cannot write workspace companion; check free space.");
        written += static_cast<std::size_t>(count);
    }
    // A companion is part of the project the user keeps: the usual file mode.
    if (grantUsualFileMode(descriptor) != 0)
        throw TrackFolderError("Cannot write workspace companion; check free space.");
    // Flushed before the move; otherwise a crash could leave the target's name on content that
    // never reached the disk.
    if (fault("flush") != 0 || flushDescriptor(descriptor) != 0)
        throw TrackFolderError("Cannot synchronize workspace companion.");
    // Given up before closing, so the guard cannot close the number a second time, when it may
    // already belong to another file.
    stage.descriptor = -1;
    if (fault("close") != 0) {
        // A simulated failure skips the real close below, so the descriptor is released here.
        closeDescriptor(descriptor);
        throw TrackFolderError("Cannot close workspace companion.");
    }
    if (closeReportingErrors(descriptor) != 0)
        throw TrackFolderError("Cannot close workspace companion.");

    // The folders may have changed while the bytes were being written, so links are ruled out
    // again right before the move.
    checkedWorkspacePath(path);
    if (fault("publish") != 0 || replaceFile(stage.path, path) != 0)
        throw TrackFolderError("Cannot publish workspace companion.");
    // The stage name is gone after the move, and clearing it keeps the guard from deleting by that
    // name. If the check that follows throws, the target already holds the new content.
    stage.path.clear();
    checkPublicationDirectory(path.parent_path());
}

std::string readWorkspaceCompanion(const std::filesystem::path& companion)
{
    const auto path = checkedWorkspacePath(companion);
    FileStatus before;
    if (statPathNoFollow(path, before) != 0)
        throw TrackFolderError("Cannot inspect workspace companion.");
    if (!isRegularFile(before))
        throw TrackFolderError("Workspace companion must be a regular file.");
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<std::uint64_t>(before.size) > workspaceCompanionByteLimit)
        throw TrackFolderError("Workspace companion exceeds its size limit.");

    UniqueDescriptor file(openRegularFile(path, open_flags::readOnly | open_flags::noFollow));
    FileStatus opened;
    if (!file.valid() || statDescriptor(file.get(), opened) != 0)
        throw TrackFolderError("Workspace companion changed before opening.");
    if (!isRegularFile(opened))
        throw TrackFolderError("Workspace companion must be a regular file.");
    // Something else may have taken the path between the status call and the open; the opened file
    // has to be the one inspected.
    if (!sameUnchangedFile(before, opened))
        throw TrackFolderError("Workspace companion changed before opening.");

    std::string bytes(static_cast<std::size_t>(before.size), '\0');
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t length = std::min(bytes.size() - done, largestCall);
        const std::int64_t count = ::velmora::readAll(file.get(), bytes.data() + done, length);
        if (count <= 0)
            throw TrackFolderError("Workspace companion ended while reading.");
        done += static_cast<std::size_t>(count);
    }
    // The buffer covers just the size seen at the start. For a file of 100 bytes this asks for a
    // 101st: getting one means that the file grew, and a read error is refused as well.
    char extra = 0;
    if (::velmora::readAll(file.get(), &extra, 1) != 0)
        throw TrackFolderError("Workspace companion changed while reading.");

    // Two final checks catch different changes. The descriptor reveals edits to the opened file;
    // the path reveals a replacement by rename, after which the descriptor would still show the
    // old, unchanged file.
    FileStatus after;
    if (statDescriptor(file.get(), after) != 0)
        throw TrackFolderError("Workspace companion changed while reading.");
    if (!isRegularFile(after))
        throw TrackFolderError("Workspace companion must be a regular file.");
    if (!sameUnchangedFile(before, after))
        throw TrackFolderError("Workspace companion changed while reading.");
    if (statPathNoFollow(path, after) != 0)
        throw TrackFolderError("Workspace companion changed while reading.");
    if (!isRegularFile(after))
        throw TrackFolderError("Workspace companion must be a regular file.");
    if (!sameUnchangedFile(before, after))
        throw TrackFolderError("Workspace companion changed while reading.");
    file.reset();
    return bytes;
}

std::optional<std::string> inspectWorkspaceCompanion(const std::filesystem::path& companion,
                                                     const RecordingStorageOptions& options)
{
    const auto path = checkedWorkspacePath(companion);
    FileStatus status;
    int error = 0;
    // Only absence gives an empty result. Other status failures throw, so a caller cannot mistake
    // an unreadable companion for a missing one.
    if (statusFails(path, status, error)) {
        if (missing(error))
            return std::nullopt;
        throw TrackFolderError("Cannot inspect workspace companion.");
    }
    if (!isRegularFile(status))
        throw TrackFolderError("Workspace companion must be a regular file.");
    return recordingFileDigest(path, workspaceCompanionByteLimit, options);
}

namespace workspace_companion_detail {
void setFaultProbe(FaultProbe probe)
{
    faultProbe.store(probe, std::memory_order_release);
}
} // namespace workspace_companion_detail

} // namespace velmora
