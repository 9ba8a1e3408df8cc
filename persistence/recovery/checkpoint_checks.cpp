/*
 * Answers whether a recovery checkpoint is complete, unchanged and ready to publish. The path
 * helpers locate the companions of a project, which may be a package directory or a single file,
 * and the inventory and validation steps build on them. Validation opens the musical document
 * first and then requires each companion it looks for either to be absent or to load against that
 * document. The confirm functions check directories and flush files ahead of publication. Apart
 * from the two noexcept predicates, which turn trouble into false, problems are reported by
 * exception.
 */
#include "persistence/recovery/checkpoint_checks.h"

#include "model/song.h"
#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "project_format/project_package_open.h"
#include "persistence/neighbour_services.h"
#include "persistence/recovery/file_versions.h"
#include "persistence/recovery/recovery_faults.h"
#include "persistence/recovery/recovery_folders.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace velmora::recovery_storage {

namespace {

constexpr std::uint64_t supplementalFileLimit = 17'179'869'184ull; // 16 GiB

// A bare name such as "Song.vlm" has no parent; "." stands in, because an empty path cannot be
// listed or made canonical.
std::filesystem::path folderOf(const std::filesystem::path& path)
{
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Gives a hidden neighbour of the project: "/a/Song.vlm" with ".windows-state" becomes
// "/a/.Song.vlm.windows-state".
std::filesystem::path siblingNamed(const std::filesystem::path& project, const char* suffix)
{
    return folderOf(project) / std::filesystem::path("." + project.filename().string() + suffix);
}

// Following status, where "not found" and "unknown" are answers, not errors.
std::filesystem::file_status statusAllowingMissing(const std::filesystem::path& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error && status.type() != std::filesystem::file_type::not_found
        && status.type() != std::filesystem::file_type::unknown)
        throw std::filesystem::filesystem_error("status", path, error);
    return status;
}

// Takes the error as an argument because errno may have been overwritten by a later call before
// the caller gets to throw.
[[noreturn]] void throwErrno(int error, const char* operation)
{
    throw std::system_error(error, std::generic_category(), operation);
}

bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace

// Every type but notFound counts, so an entry of an unsupported kind is reported as present and
// not overlooked.
bool existsWithoutFollowing(const std::filesystem::path& path)
{
    return recoveryEntryStatus(path) != RecoveryEntryType::notFound;
}

// A package keeps its takes inside, as in "Song.vlmp/RecordingState"; a single file, or a project
// that does not exist yet, has them beside it as ".Song.vlm.recording-state".
std::filesystem::path recordingStatePath(const std::filesystem::path& project)
{
    if (recoveryEntryStatus(project) == RecoveryEntryType::directory)
        return project / "RecordingState";
    return siblingNamed(project, ".recording-state");
}

std::filesystem::path windowsStatePath(const std::filesystem::path& project)
{
    return siblingNamed(project, ".windows-state");
}

// Only the folder is made canonical and the name is appended as given, so a project that is itself
// a link keeps its own name here. validateRecoveryCompanions builds the path the same way; both
// must agree to find the same state.
std::filesystem::path workspaceStatePath(const std::filesystem::path& project)
{
    return persistence_seam::workspaceStateFolder(std::filesystem::weakly_canonical(folderOf(project))
                                                  / project.filename());
}

bool hasRecordingState(const std::filesystem::path& project)
{
    return existsWithoutFollowing(recordingStatePath(project));
}

bool hasSupplementalState(const std::filesystem::path& project)
{
    // A package counts without a closer look, as it can hold further files besides its manifest;
    // supplementalInventory lists them.
    if (recoveryEntryStatus(project) == RecoveryEntryType::directory)
        return true;
    return hasRecordingState(project) || existsWithoutFollowing(windowsStatePath(project))
        || existsWithoutFollowing(workspaceStatePath(project));
}

std::string readProjectManifest(const std::filesystem::path& project)
{
    const auto status = statusAllowingMissing(project);
    const auto manifest = std::filesystem::is_directory(status) ? project / "Project.vlm" : project;
    std::string text;
    // The version text "missing" is an answer, not an error: a project without a manifest yields
    // an empty string, while other trouble is left to throw.
    if (inspectProjectFile(manifest, projectFileByteLimit, &text) == "missing")
        return {};
    return text;
}

// Scans the text for quoted names of 64 lowercase hex digits followed by ".pcm" instead of parsing
// it, so the place where a name occurs does not matter. Repeated references collapse in the set.
std::set<std::string> referencedMediaNames(const std::string& manifest)
{
    std::set<std::string> names;
    for (std::size_t q = manifest.find('"'); q != std::string::npos; q = manifest.find('"', q + 1)) {
        // A match spans 70 characters from the opening quote: the quote, 64 digits, ".pcm" and the
        // closing quote. The length test comes first, as compare() throws when its start lies past
        // the end. The name kept is the 68 characters between the quotes.
        if (manifest.size() - q < 70 || manifest.compare(q + 65, 5, ".pcm\"") != 0)
            continue;
        bool hex = true;
        for (std::size_t i = q + 1; hex && i < q + 65; ++i)
            hex = isLowerHex(manifest[i]);
        if (hex)
            names.insert(manifest.substr(q + 1, 68));
    }
    return names;
}

// Maps each path relative to the package to a digest, or to "directory", so that inventories of
// two copies can be compared and empty folders still count. A single-file project gives an empty
// map.
std::map<std::filesystem::path, std::string> supplementalInventory(const std::filesystem::path& project)
{
    std::map<std::filesystem::path, std::string> inventory;
    if (!std::filesystem::is_directory(statusAllowingMissing(project)))
        return inventory;

    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(project, error);
    if (error)
        throw std::filesystem::filesystem_error("recursive_directory_iterator::recursive_directory_iterator", project,
                                                error);
    for (; walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
        if (error)
            break;
        const auto relative = walk->path().lexically_relative(project);
        const auto type = recoveryEntryStatus(walk->path());
        // Compares the first path component, so "Media" is left out but "MediaOld" is listed.
        // Turning off the descent spares walking what may be a large folder.
        if (*relative.begin() == "Media") {
            if (type == RecoveryEntryType::directory)
                walk.disable_recursion_pending();
            continue;
        }
        if (relative == "Project.vlm")
            continue;
        if (type == RecoveryEntryType::directory)
            inventory[relative] = "directory";
        else if (type == RecoveryEntryType::regularFile)
            inventory[relative] = versionDigest(inspectProjectFile(walk->path(), supplementalFileLimit));
        else
            throw std::runtime_error("Unsupported recovery supplemental file.");
    }
    // A failed increment moves the iterator to the end and leaves the loop normally, so without
    // this test a partial inventory would pass for a full one.
    if (error)
        throw std::filesystem::filesystem_error("recursive_directory_iterator::operator++", project, error);
    return inventory;
}

void validateRecoveryCompanions(const std::filesystem::path& project)
{
    // Opened first because a companion means nothing without a readable musical document; the song
    // is also needed to check the track folders below.
    const Song song = openProjectPackage(project);
    std::error_code error;
    const auto folder = std::filesystem::canonical(folderOf(project), error);
    if (error)
        throw std::filesystem::filesystem_error("canonical", folderOf(project), error);
    const auto canonical = folder / project.filename();

    if (hasRecordingState(project)) {
        const auto loaded = persistence_seam::loadRecordingStateFolder(canonical, {});
        if (loaded.status != RecordingStateLoadStatus::loaded)
            throw std::runtime_error(
                "Recovery take state is incomplete, unsupported or does not match its musical document: "
                + loaded.message);
    }

    const auto workspace = persistence_seam::workspaceStateFolder(std::filesystem::weakly_canonical(folderOf(canonical))
                                                                  / canonical.filename());
    if (existsWithoutFollowing(workspace)) {
        const bool package = recoveryEntryStatus(project) == RecoveryEntryType::directory;
        const auto manifest = package ? canonical / "Project.vlm" : canonical;
        // The folders are checked against the digest of the manifest as it is on disk now, so
        // folders saved for an earlier state of the song are rejected.
        const auto digest = persistence_seam::recordingFileDigest(manifest, projectFileByteLimit, {});
        const auto folders = persistence_seam::loadTrackFoldersCompanion(canonical, song, digest, {});
        if (!folders.loaded)
            throw std::runtime_error(
                "Recovery track folders are incomplete, unsupported or do not match their musical document: "
                + folders.message);
    }
}

// Every exception counts as invalid, so a checkpoint that merely cannot be read at the moment also
// gives false.
bool isValidRecoveryCheckpoint(const std::filesystem::path& project) noexcept
{
    try {
        validateRecoveryCompanions(project);
        return true;
    } catch (...) {
        return false;
    }
}

bool matchesStorageSignature(const std::filesystem::path& path, const std::string& expectedFingerprint,
                             std::uint64_t expectedBytes) noexcept
{
    // An empty fingerprint means that no signature was recorded, which must not count as a match.
    if (expectedFingerprint.empty())
        return false;
    try {
        const auto fingerprint = fingerprintRecoveryTree(path, true);
        return fingerprint.text == expectedFingerprint && fingerprint.bytes == expectedBytes;
    } catch (...) {
        return false;
    }
}

void confirmDurableEntry(const std::filesystem::path& path, bool isDirectoryEntry)
{
    // For a directory the test is that it is still a real one; the flush below applies to files.
    if (isDirectoryEntry) {
        FileStatus status;
        if (statPathNoFollow(path, status) != 0 || !isDirectory(status))
            throw std::runtime_error("Recovery publication directory is redirected or missing.");
        return;
    }
    // Opened for writing although nothing is written, since Windows flushes a file only through a
    // handle with write access.
    const int descriptor = openRegularFile(path, open_flags::writeOnly | open_flags::noFollow);
    if (descriptor < 0)
        throwErrno(errno, "Open recovery storage for durable publication");
    // A non-zero injected fault takes the place of the flush and serves as its error code, so
    // tests can reach the failure path.
    const int fault = detail::recoveryFault("flush durable");
    const int flushed = fault != 0 ? -1 : flushDescriptor(descriptor);
    // Saved before the close, which may change errno. The descriptor is closed before anything is
    // thrown, so it does not leak, and a flush error takes precedence over a close error.
    const int flushError = fault != 0 ? fault : errno;
    const int closed = closeReportingErrors(descriptor);
    const int closeError = errno;
    if (flushed != 0)
        throwErrno(flushError, "Flush recovery storage before publication");
    if (closed != 0)
        throwErrno(closeError, "Close recovery publication storage");
}

void confirmDirectories(const std::filesystem::path& first, const std::filesystem::path& second)
{
    confirmDurableEntry(first, true);
    // A move within one folder names it twice; one check is enough then.
    if (second != first)
        confirmDurableEntry(second, true);
}

// Works from the leaves up: the contents are confirmed before the directory that holds them. A
// link, a device or a missing entry at any depth stops the whole confirmation.
void confirmDurableTree(const std::filesystem::path& path)
{
    const auto type = recoveryEntryStatus(path);
    if (type == RecoveryEntryType::regularFile) {
        confirmDurableEntry(path, false);
        return;
    }
    if (type != RecoveryEntryType::directory)
        throw std::runtime_error("Recovery durability cannot follow a redirected file.");

    std::error_code error;
    std::filesystem::directory_iterator entry(path, error);
    if (error)
        throw std::filesystem::filesystem_error("directory_iterator::directory_iterator", path, error);
    for (; entry != std::filesystem::directory_iterator(); entry.increment(error))
        confirmDurableTree(entry->path());
    if (error)
        throw std::filesystem::filesystem_error("directory_iterator::operator++", path, error);
    confirmDurableEntry(path, true);
}

std::vector<std::filesystem::path> findPrivateRecoveryFolders(const std::filesystem::path& path)
{
    std::vector<std::filesystem::path> found;
    // Looks both beside the path and inside it: for "/r/Song.vlmp" that is "/r" and then
    // "/r/Song.vlmp". A place that is missing or not a directory is passed over.
    for (const auto& folder : {folderOf(path), path}) {
        if (recoveryEntryStatus(folder) != RecoveryEntryType::directory)
            continue;
        std::error_code error;
        std::filesystem::directory_iterator entry(folder, error);
        if (error)
            throw std::filesystem::filesystem_error("directory_iterator::directory_iterator", folder, error);
        for (; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
            // Goes by the name prefix alone, so the caller must check what kind of entry it has
            // been given.
            if (entry->path().filename().string().starts_with(recoveryFolderPrefix))
                found.push_back(entry->path());
        }
        if (error)
            throw std::filesystem::filesystem_error("directory_iterator::operator++", folder, error);
    }
    return found;
}

} // namespace velmora::recovery_storage
