/*
 * Turns caller paths into checked absolute ones and reads the status of what lies there. Functions
 * that take a raw path and touch the disk send it through one resolving walk, which lets the final
 * element be missing or of any type except a link. They then look once more at that element and
 * apply their own rule, such as folder, regular file or mere presence.
 */
#include "recording_project/state_folder/recording_paths.h"

#include "platform/files/file_status.h"
#include "platform/files/paths.h"
#include "recording_store/state/recording_state_error.h"

#include <cctype>
#include <cerrno>
#include <system_error>

namespace velmora {
namespace {
std::system_error systemErrorFromErrno(const char* operation)
{
    return std::system_error(errno, std::generic_category(), operation);
}

} // namespace

// The initialisers follow the field order of RecordingFileIdentity; the fields share one integer
// type, so a swapped pair would still compile. A negative time would wrap in the cast, but equal
// values stay equal.
RecordingFileIdentity recordingFileIdentity(const FileStatus& status)
{
    return RecordingFileIdentity{status.device,
                                 status.inode,
                                 static_cast<std::uint64_t>(status.size),
                                 static_cast<std::uint64_t>(status.modifiedSeconds),
                                 static_cast<std::uint64_t>(status.modifiedNanoseconds),
                                 static_cast<std::uint64_t>(status.changedSeconds),
                                 static_cast<std::uint64_t>(status.changedNanoseconds)};
}

std::filesystem::path resolveRecordingPath(const std::filesystem::path& path)
{
    if (path.empty())
        throw RecordingStateError("Recording data path is empty.");
    // Judged as given: a\..\b is refused even though it would normalise to b.
    for (const auto& element : path)
        if (element == "..")
            throw RecordingStateError("Recording data paths cannot traverse parent folders.");

    auto resolved = resolveWindowsPath(path);
    // An empty result is the failure signal here, with the cause taken from errno.
    if (resolved.empty())
        throw std::filesystem::filesystem_error("absolute", path, std::error_code(errno, std::generic_category()));
    // "/a/b/" normalises with an empty last element: "b" must then be a folder, as the
    // parent of that element is, though the result names it as "/a/b".
    const bool trailingSeparator = !resolved.has_filename() && resolved.has_relative_path();
    if (trailingSeparator)
        resolved = resolved.parent_path();

    // The root itself is not inspected. For "/a/b/c" the walk looks at "/a", "/a/b" and "/a/b/c";
    // if "/a/b" is missing it stops there, and the full path is still returned so that a caller
    // can create it.
    std::filesystem::path prefix = resolved.root_path();
    // Held in a variable because the iterators must not outlive the path they walk.
    std::filesystem::path remaining = resolved.relative_path();
    auto element = remaining.begin();
    while (element != remaining.end()) {
        prefix /= *element;
        // Only the last element may be something other than a folder; with a trailing separator,
        // none may.
        const bool last = std::next(element) == remaining.end() && !trailingSeparator;
        FileStatus status;
        if (statPathNoFollow(prefix, status) != 0) {
            if (errno == ENOENT)
                break; // nothing below a missing item can exist
            throw systemErrorFromErrno("Inspect recording path");
        }
        if (isLink(status))
            throw RecordingStateError("Recording data cannot follow symbolic links.");
        if (!last && !isDirectory(status))
            throw RecordingStateError("Recording data parent is not a directory.");
        ++element;
    }
    return resolved;
}

// The resolving walk accepts a missing or non-folder final element, so this second look settles
// it.
void requireRecordingDirectory(const std::filesystem::path& path)
{
    const auto resolved = resolveRecordingPath(path);
    FileStatus status;
    if (statPathNoFollow(resolved, status) != 0) {
        // Saved at once, since building the exceptions below may change errno.
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR && error != ENAMETOOLONG)
            throw std::filesystem::filesystem_error("symlink_status", resolved,
                                                    std::error_code(error, std::generic_category()));
        throw RecordingStateError("Recording data directory is missing or invalid.");
    }
    if (!isDirectory(status))
        throw RecordingStateError("Recording data directory is missing or invalid.");
}

// A failure of the final look gives this one message whatever errno says; refusals from the
// resolving walk pass through unchanged.
void requirePublicationDirectory(const std::filesystem::path& path)
{
    const auto resolved = resolveRecordingPath(path);
    FileStatus status;
    if (statPathNoFollow(resolved, status) != 0 || !isDirectory(status))
        throw RecordingStateError("Recording publication directory is unavailable or redirected.");
}

std::optional<RecordingFileIdentity> inspectRecordingFile(const std::filesystem::path& path)
{
    return inspectResolvedRecordingFile(resolveRecordingPath(path));
}

std::optional<RecordingFileIdentity> inspectResolvedRecordingFile(const std::filesystem::path& resolved)
{
    FileStatus status;
    if (statPathNoFollow(resolved, status) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw systemErrorFromErrno("Inspect recording file");
    }
    // The status is that of the name itself, so a link put there since the walk fails the
    // regular-file test. A negative size would turn into a huge unsigned number in the identity,
    // so it is refused first.
    if (!isRegularFile(status) || status.size < 0)
        throw RecordingStateError("Recording data must be a regular file.");
    return recordingFileIdentity(status);
}

// An item of any type counts, but a link makes the resolving walk throw instead of being reported
// as present.
bool recordingItemExists(const std::filesystem::path& path)
{
    const auto resolved = resolveRecordingPath(path);
    FileStatus status;
    if (statPathNoFollow(resolved, status) != 0) {
        if (errno == ENOENT)
            return false;
        throw systemErrorFromErrno("Inspect recording item");
    }
    return true;
}

std::filesystem::path musicalDocumentPath(const std::filesystem::path& projectPath)
{
    // "Song.VLMP" gives "Song.VLMP/Project.vlm", while "Song.vlm" comes back as it is.
    if (lowercaseExtension(projectPath) == ".vlmp")
        return projectPath / "Project.vlm";
    return projectPath;
}

std::string lowercaseExtension(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char can hold for non-ASCII bytes.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}
} // namespace velmora
