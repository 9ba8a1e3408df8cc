/*
 * Binds a project's folder layout to the exact music it was saved with, so either can be checked
 * against the other on open. Writing validates the layout, compares the companion on disk with the
 * digest the caller expects, copies the old one into the recovery folder and only then publishes
 * the new one. Loading accepts the companion when its base digest equals the music's, and
 * otherwise tries the recovery copy named after that digest. Cleanup deletes copies through the
 * marker map, which ties each fingerprint to the digest of the bytes written for it. File access
 * goes through the workspace companion functions.
 */
#include "recording_project/companion/track_folders_companion.h"

#include "recording_project/companion/workspace_companion.h"
#include "model/folders/track_folder_document.h"
#include "model/folders/track_folder_state.h"
#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "recording_project/state_folder/recording_file_stream.h"

#include <cerrno>
#include <system_error>
#include <vector>

namespace velmora {

namespace {

// 128 MiB, the limit handed to the digest of the musical document; companions have their own, much
// smaller limit.
constexpr std::uint64_t musicalDocumentByteLimit = 134'217'728;
constexpr const char* companionName = "Folders.json";
constexpr const char* recoveryName = "Previous";
constexpr const char* markerName = ".velmora-owned";
constexpr std::string_view markerHeader = "VELMORA_FOLDER_RECOVERY 1";

// Uppercase hex is refused because digests are compared as plain text, where "AB" and "ab" would
// differ. An accepted text also holds no dot or separator, so appending ".json" always gives a
// single file name.
bool isSha256Text(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// "Project.vlm" inside a package, else the project file itself.
std::filesystem::path musicalDocumentOf(const std::filesystem::path& project)
{
    const auto path = checkedWorkspacePath(project);
    // A failed status is not an error here: a path that does not exist is returned unchanged, as
    // if it were a single file.
    FileStatus status;
    if (statPathNoFollow(path, status) == 0 && isDirectory(status))
        return path / "Project.vlm";
    return path;
}

// Status without following links: false when nothing is there; any other
// failure is the platform's filesystem error for "symlink_status".
bool existsNoFollow(const std::filesystem::path& path)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    // A missing path can show up as an error code or as the not_found type, depending on the
    // standard library, so both count as absent.
    if (error) {
        if (error == std::errc::no_such_file_or_directory)
            return false;
        throw std::filesystem::filesystem_error("symlink_status", path, error);
    }
    return status.type() != std::filesystem::file_type::not_found;
}

TrackFolderDocument readCompanionDocument(const std::filesystem::path& path)
{
    return readTrackFolderDocument(readWorkspaceCompanion(path));
}

// The fingerprint under which a replaced companion is kept and whether the
// copy is ours: it is when the musical document on disk is the one it belongs to.
struct PreservedCopy {
    std::string fingerprint;
    bool owned = false;
};

// Ownership is decided by the music on disk at this moment. Suppose a save to version B stopped
// after its companion was written, so the music is still A. The next save finds a companion based
// on B, gets the digest A and returns fingerprint B, not owned: the copy is kept as B.json but not
// entered in the marker, so cleanup leaves it alone.
PreservedCopy judgeReplacedCompanion(const std::filesystem::path& project, const std::string& bytes,
                                     const std::string& expectedDigest, const RecordingStorageOptions& options)
{
    // The starting value serves companions that cannot be parsed: with no base digest to read, the
    // digest of their own bytes becomes the file name.
    PreservedCopy copy{expectedDigest, false};
    std::optional<TrackFolderDocument> document;
    try {
        document = readTrackFolderDocument(bytes);
    } catch (const TrackFolderError&) {
        return copy; // kept under its own digest and never listed
    }
    copy.fingerprint = document->baseSha256;
    const auto musical = optionalRecordingFileDigest(musicalDocumentOf(project), musicalDocumentByteLimit, options);
    copy.owned = musical && *musical == copy.fingerprint;
    return copy;
}

// Runs before the new companion is published, and each exception thrown here stops that
// publication. Conflicts and the size limit are settled before the copy is written, and the marker
// follows last, so it does not list a copy that was never published.
void preserveReplacedCompanion(const std::filesystem::path& project, const std::filesystem::path& workspace,
                               const std::string& expectedDigest, const RecordingStorageOptions& options)
{
    const std::string old = readWorkspaceCompanion(workspace / companionName);
    const auto recovery = workspace / recoveryName;
    createWorkspaceCompanionDirectory(recovery);
    const PreservedCopy judged = judgeReplacedCompanion(project, old, expectedDigest, options);

    const auto copyPath = recovery / (judged.fingerprint + ".json");
    auto marker = readFolderRecoveryMarker(recovery);
    const auto existing = inspectWorkspaceCompanion(copyPath, options);
    if (existing) {
        const auto listed = marker.find(judged.fingerprint);
        // Ours means that the marker lists this fingerprint and the bytes still have the recorded
        // digest. A listed copy that was edited since fails the second test and is treated as
        // foreign.
        const bool ours = listed != marker.end() && listed->second == *existing;
        if (!ours) {
            if (*existing == expectedDigest)
                return; // it already holds these bytes
            throw TrackFolderError(
                "Preserved folder recovery differs from the current layout. Use Save As to keep both originals.");
        }
    }

    // Sums whatever is in the folder, including the marker and a copy about to be replaced. A
    // link, subfolder or unreadable entry stops the save, since its content cannot be accounted
    // for.
    std::uint64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(checkedWorkspacePath(recovery))) {
        FileStatus status;
        if (statPathNoFollow(entry.path(), status) != 0 || !isRegularFile(status))
            throw TrackFolderError("Unknown files in folder recovery directory must be preserved.");
        total += static_cast<std::uint64_t>(status.size);
        if (total > folderRecoveryByteLimit)
            throw TrackFolderError("Folder recovery storage is full. Use Save As to preserve it.");
    }
    // The incoming copy must fit as well: with 8,000,000 bytes stored, a companion of 400,000
    // would make 8,400,000, above the limit of 8,388,608, and is refused.
    if (total + old.size() > folderRecoveryByteLimit)
        throw TrackFolderError("Folder recovery storage is full. Use Save As.");

    publishWorkspaceCompanion(copyPath, old);
    if (judged.owned) {
        // The marker records the digest read back from disk, which is what later comparisons will
        // compute.
        const auto written = inspectWorkspaceCompanion(copyPath, options);
        if (!written)
            throw TrackFolderError("Cannot publish workspace companion.");
        marker[judged.fingerprint] = *written;
        writeFolderRecoveryMarker(recovery, marker);
    }
}

} // namespace

std::optional<std::string> inspectTrackFoldersCompanion(const std::filesystem::path& project,
                                                        const RecordingStorageOptions& options)
{
    return inspectWorkspaceCompanion(workspaceStateFolder(project) / companionName, options);
}

// Everything that can be refused from memory alone, the state's validity and its text, is settled
// before the disk is touched. The digest returned is computed from the published file and is the
// value to expect at the next write.
std::optional<std::string> writeTrackFoldersCompanion(const std::filesystem::path& project, const Song& song,
                                                      const std::shared_ptr<const TrackFolderState>& folders,
                                                      const std::string& musicalSha256,
                                                      const std::optional<std::string>& expectedDigest,
                                                      const RecordingStorageOptions& options)
{
    const auto workspace = workspaceStateFolder(project);
    const auto companion = workspace / companionName;
    TrackFolderDocument document;
    document.state = folders ? *folders : makeTrackFolderState(song);
    validateTrackFolderState(document.state, song);
    document.baseSha256 = musicalSha256;
    const std::string text = writeTrackFolderDocument(document);

    // Two empty optionals compare equal, so a first save passes only while no companion exists. An
    // unexpected file and a vanished one both count as an outside change.
    if (inspectWorkspaceCompanion(companion, options) != expectedDigest)
        throw TrackFolderError("Saved track folders changed outside Velmora. Use Save As.");
    createWorkspaceCompanionDirectory(workspace);
    if (expectedDigest)
        preserveReplacedCompanion(project, workspace, *expectedDigest, options);

    options.checkpoint("before-folder-publication");
    // Preserving the old companion takes time and the checkpoint runs caller code, so the digest
    // is compared again right before the replacement. Without this, a change made meanwhile would
    // be overwritten without having been preserved.
    if (inspectWorkspaceCompanion(companion, options) != expectedDigest)
        throw TrackFolderError("Saved track folders changed during preparation. Use Save As.");
    publishWorkspaceCompanion(companion, text);
    // The new companion is already in place here, so a cancellation at this stage does not bring
    // the old one back.
    options.checkpoint("after-folder-publication");
    return inspectWorkspaceCompanion(companion, options);
}

// Failures inside the try block become a NotApplied result with a message, so the music can still
// open without its folders; cancellation alone is passed on. Finding no companion leaves the
// default status None and an empty message.
TrackFolderLoadResult loadTrackFoldersCompanion(const std::filesystem::path& project, const Song& song,
                                                const std::string& musicalSha256,
                                                const RecordingStorageOptions& options)
{
    TrackFolderLoadResult result;
    try {
        const auto workspace = workspaceStateFolder(project);
        const auto companion = workspace / companionName;
        if (!isSha256Text(musicalSha256))
            throw TrackFolderError("Invalid musical document SHA-256.");
        options.checkpoint("before-folder-load");
        // Stored in the result before anything is parsed, so a refused companion still reports
        // which bytes were found.
        result.companionDigest = inspectWorkspaceCompanion(companion, options);
        if (!result.companionDigest)
            return result;
        TrackFolderDocument document = readCompanionDocument(companion);
        // The digest and the text come from two separate reads. Equal digests before and after tie
        // the parsed document to the digest that is returned.
        if (inspectWorkspaceCompanion(companion, options) != result.companionDigest)
            throw TrackFolderError("Track folders changed while opening.");
        // The companion is published ahead of the music, so an interrupted save leaves new folders
        // beside old music. If the music is A and the companion is based on B, the layout for A is
        // looked up as Previous/A.json.
        if (document.baseSha256 != musicalSha256) {
            const auto copy = workspace / recoveryName / (musicalSha256 + ".json");
            if (!inspectWorkspaceCompanion(copy, options)) {
                result.status = TrackFolderLoadResult::Status::FlatTrackList;
                result.message = "Saved folders belong to a different version of this project. The music opened "
                                 "with a flat track list; the original folder file was preserved.";
                return result;
            }
            document = readCompanionDocument(copy);
            // The file name alone proves nothing; the copy must itself state the digest of this
            // music.
            if (document.baseSha256 != musicalSha256)
                throw TrackFolderError("Previous folder fingerprint does not match.");
            result.message = "Restored matching folder organization from an interrupted save.";
        }
        // A matching fingerprint does not replace this check: the state must also fit the song
        // that was actually loaded.
        validateTrackFolderState(document.state, song);
        result.folders = std::make_shared<const TrackFolderState>(std::move(document.state));
        result.status = TrackFolderLoadResult::Status::Applied;
        return result;
    } catch (const RecordingStorageCancelled&) {
        throw;
    } catch (const std::exception& error) {
        result.status = TrackFolderLoadResult::Status::NotApplied;
        result.folders = nullptr;
        result.message = std::string("Saved track folders were not applied: ") + error.what()
            + " The original companion was preserved.";
        return result;
    }
}

// A copy is deleted only if the marker lists it, its bytes have the listed digest and its document
// names the same fingerprint. Files in the folder that the marker does not list are not touched.
void removeStaleCompanions(const std::filesystem::path& project, const std::string& currentFingerprint,
                           const std::optional<std::string>& keepFingerprint, const RecordingStorageOptions& options)
{
    if (!isSha256Text(currentFingerprint) || (keepFingerprint && !isSha256Text(*keepFingerprint)))
        throw TrackFolderError("Invalid folder recovery fingerprint.");
    const auto workspace = workspaceStateFolder(project);
    const auto recoveryAsGiven = workspace / recoveryName;
    if (!existsNoFollow(recoveryAsGiven))
        return;
    const auto recovery = checkedWorkspacePath(recoveryAsGiven);
    auto marker = readFolderRecoveryMarker(recovery);
    // Until the current companion is known to belong to the current music, a recovery copy may be
    // the only matching layout, so nothing is deleted before this holds.
    if (readCompanionDocument(workspace / companionName).baseSha256 != currentFingerprint)
        throw TrackFolderError("Folder cleanup requires the confirmed current companion.");

    std::vector<std::string> stale;
    for (const auto& [fingerprint, digest] : marker)
        if (fingerprint != currentFingerprint && fingerprint != keepFingerprint)
            stale.push_back(fingerprint);
    for (const auto& fingerprint : stale) {
        const std::string digest = marker.at(fingerprint);
        const auto copy = recovery / (fingerprint + ".json");
        // A missing copy yields an empty optional, which never equals a digest, so it skips the
        // deletion and only loses its entry.
        bool matches = inspectWorkspaceCompanion(copy, options) == digest;
        if (matches) {
            try {
                matches = readCompanionDocument(copy).baseSha256 == fingerprint;
            } catch (const TrackFolderError&) {
                matches = false;
            }
        }
        if (matches) {
            options.checkpoint("before-folder-recovery-prune");
            // The digest is taken again after the checkpoint, so a copy changed in the meantime is
            // left in place. A failed deletion throws before the marker is rewritten; the next
            // cleanup then finds the copies already deleted as missing and drops their entries.
            if (inspectWorkspaceCompanion(copy, options) == digest && deleteFile(copy) != 0)
                throw std::filesystem::filesystem_error("remove", copy,
                                                        std::error_code(errno, std::generic_category()));
        }
        // A missing or changed copy stays where it is and is forgotten.
        marker.erase(fingerprint);
    }
    writeFolderRecoveryMarker(recovery, marker);
    checkPublicationDirectory(recovery);
}

// A missing marker means that no copy is owned. An unknown header or a malformed entry throws
// instead of giving an empty map, because the caller would otherwise go on to write a new marker
// over it.
std::map<std::string, std::string> readFolderRecoveryMarker(const std::filesystem::path& recoveryDirectory)
{
    std::map<std::string, std::string> entries;
    const auto path = recoveryDirectory / markerName;
    if (!existsNoFollow(path))
        return entries;
    const std::string text = readWorkspaceCompanion(path);
    const auto lineEnd = text.find('\n');
    // Without a line feed the position is npos and the whole text is compared, so a marker of just
    // the header is valid and has no entries.
    if (std::string_view(text).substr(0, lineEnd) != markerHeader)
        throw TrackFolderError("Unknown folder recovery ownership; preserve this directory.");

    // The tokens are views into the text read above, which has to outlive them.
    std::vector<std::string_view> tokens;
    if (lineEnd != std::string::npos) {
        const std::string_view rest = std::string_view(text).substr(lineEnd + 1);
        std::size_t at = 0;
        const auto space = [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        };
        while (at < rest.size()) {
            while (at < rest.size() && space(rest[at]))
                ++at;
            const std::size_t start = at;
            while (at < rest.size() && !space(rest[at]))
                ++at;
            if (at > start)
                tokens.push_back(rest.substr(start, at - start));
        }
    }
    // Tokens are taken in pairs, fingerprint then digest, whatever whitespace separates them. A
    // fingerprint listed twice is refused, since it would be unclear which digest proves
    // ownership, and so is a 1025th pair.
    for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) {
        const auto fingerprint = tokens[i];
        const auto digest = tokens[i + 1];
        if (!isSha256Text(fingerprint) || !isSha256Text(digest) || entries.size() >= folderRecoveryMarkerEntryLimit
            || entries.count(std::string(fingerprint)) != 0)
            throw TrackFolderError("Invalid folder recovery ownership.");
        entries.emplace(fingerprint, digest);
    }
    return entries;
}

void writeFolderRecoveryMarker(const std::filesystem::path& recoveryDirectory,
                               const std::map<std::string, std::string>& entries)
{
    std::string text(markerHeader);
    text.push_back('\n');
    // An entry takes 64 + 1 + 64 + 1 = 130 bytes. With the 26-byte header line, 1024 entries make
    // 133,146 bytes, which fits the 1 MiB limit that applies when the marker is read back.
    for (const auto& [fingerprint, digest] : entries) { // ascending byte order
        text += fingerprint;
        text.push_back(' ');
        text += digest;
        text.push_back('\n');
    }
    publishWorkspaceCompanion(recoveryDirectory / markerName, text);
}

} // namespace velmora
