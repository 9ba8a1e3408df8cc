/*
 * Keeps small marker files beside history checkpoints, each tying a checkpoint's name to its
 * fingerprint, so that only checkpoints proven unchanged count as managed.
 * admitRecordingCheckpoint checks a finished recording, prepares its marker in a private folder
 * and renames it into place. listManagedHistory later reads the markers back and drops those whose
 * fingerprint no longer fits. removeOrphanHistoryMarker deletes a marker once its checkpoint is
 * gone. Marker text is written by writeRetentionMarker and read by parseMarker, so the two must
 * change together.
 */
#include "persistence/recovery/managed_history.h"

#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "persistence/destination_versions.h"
#include "persistence/save_conflict.h"
#include "persistence/recovery/checkpoint_checks.h"
#include "persistence/recovery/publication_durability_error.h"
#include "persistence/recovery/recovery_faults.h"
#include "persistence/recovery/recovery_folders.h"
#include "persistence/recovery/recovery_stage.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>
#include <system_error>

namespace velmora::recovery_storage {

namespace {

constexpr std::string_view markerPrefix = ".velmora-history-";
constexpr std::string_view markerSuffix = ".meta";
// The header also selects how the fingerprint is computed: version 2 markers are compared with the
// digest form, version 1 markers with status data alone. New markers are written as version 2.
constexpr const char* headerVersion2 = "VELMORA_MANAGED_HISTORY 2";
constexpr const char* headerVersion1 = "VELMORA_MANAGED_HISTORY 1";

struct MarkerFields {
    std::string header;
    std::string name;
    std::string signature;
    std::uint64_t bytes = 0;
};

// Line 1, then a quoted name, a quoted signature and a number; false when the stream failed.
bool parseMarker(std::istream& in, MarkerFields& fields)
{
    // getline leaves a carriage return in the header, and the callers treat that differently. The
    // quoted fields may contain spaces, and whitespace between fields is skipped. A missing or
    // overflowing number sets the fail state; text after the number is not looked at.
    std::getline(in, fields.header);
    in >> std::quoted(fields.name) >> std::quoted(fields.signature) >> fields.bytes;
    return !in.fail();
}

// The name comes out of a file and is joined to the history folder, so it must be a single path
// component: "../x-project.vlmp" has the file name "x-project.vlmp", differs from it and is
// refused.
bool isAcceptableName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && std::filesystem::path(name).filename().string() == name
        && isHistoryCheckpointName(name);
}

bool isDirectoryNoFollow(const std::filesystem::path& path)
{
    return recoveryEntryStatus(path) == RecoveryEntryType::directory;
}

[[noreturn]] void throwErrno(int error, const char* operation)
{
    throw std::system_error(error, std::generic_category(), operation);
}

bool endsWith(const std::string& text, std::string_view suffix)
{
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

// The comparison is exact in letter case: "Take-project.vlmp" is accepted, "Take-project.VLMP" is
// not.
bool isHistoryCheckpointName(const std::string& name)
{
    for (const std::string_view ending : {"-recovery.vlmp", "-project.vlmp", "-recovery.vlm", "-project.vlm"})
        if (endsWith(name, ending))
            return true;
    return false;
}

// The marker lies in the checkpoint's own folder: "Take-project.vlmp" gets
// ".velmora-history-Take-project.vlmp.meta".
std::filesystem::path historyMarkerPath(const std::filesystem::path& checkpoint)
{
    return checkpoint.parent_path()
        / std::filesystem::path(std::string(markerPrefix) + checkpoint.filename().string() + std::string(markerSuffix));
}

std::filesystem::path writeRetentionMarker(const RecoveryFingerprint& fingerprint,
                                           const std::filesystem::path& checkpoint, const std::filesystem::path& marker)
{
    // Exclusive creation makes an existing file at this path an error, so old marker text is not
    // overwritten or mixed with the new.
    const int descriptor = openRegularFile(
        marker, open_flags::writeOnly | open_flags::create | open_flags::exclusive | open_flags::noFollow, 0600);
    if (descriptor < 0)
        throwErrno(errno, "Mark automatic recovery checkpoint");

    std::ostringstream text;
    text << headerVersion2 << '\n'
         << std::quoted(checkpoint.filename().string()) << '\n'
         << std::quoted(fingerprint.text) << '\n'
         << fingerprint.bytes << '\n';
    const std::string bytes = text.str();

    bool written = detail::recoveryFault("write marker") == 0;
    // A write may take only part of the bytes: of 90 bytes, a first call that takes 60 leaves 30
    // for the next. An interrupted call is repeated from the same position. Zero counts as
    // failure, since the loop would otherwise make no progress.
    for (std::size_t done = 0; written && done < bytes.size();) {
        const std::int64_t wrote = writeDescriptor(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            written = false;
        else
            done += static_cast<std::size_t>(wrote);
    }
    // Flush and close do not depend on the write result, so the descriptor is closed on failure
    // too; the three results are judged together only afterwards.
    const bool committed = detail::recoveryFault("flush marker") == 0 && flushDescriptor(descriptor) == 0;
    const bool closed = closeReportingErrors(descriptor) == 0;
    // A partial marker is left where it is: it lies in a private folder and goes with it.
    if (!written || !committed || !closed)
        throw std::runtime_error("Could not finish preparing the automatic checkpoint retention marker.");
    return marker;
}

// A missing folder gives an empty list. The existence test follows links but the folder test does
// not, so a link to a real folder throws instead of being listed.
std::vector<ManagedHistoryEntry> listManagedHistory(const std::filesystem::path& folder)
{
    std::vector<ManagedHistoryEntry> entries;
    std::error_code error;
    const bool exists = std::filesystem::exists(folder, error);
    if (error)
        throw std::filesystem::filesystem_error("exists", folder, error);
    if (!exists)
        return entries;
    if (!isDirectoryNoFollow(folder))
        throw std::runtime_error("Project History must be an ordinary directory.");

    std::filesystem::directory_iterator walk(folder, error);
    if (error)
        throw std::filesystem::filesystem_error("directory_iterator::directory_iterator", folder, error);
    for (; walk != std::filesystem::directory_iterator(); walk.increment(error)) {
        const auto& entry = *walk;
        const std::string fileName = entry.path().filename().string();
        if (!fileName.starts_with(markerPrefix) || !endsWith(fileName, markerSuffix))
            continue;
        if (recoveryEntryStatus(entry.path()) != RecoveryEntryType::regularFile)
            continue;
        std::error_code sizeError;
        const auto size = entry.file_size(sizeError);
        if (sizeError)
            throw std::filesystem::filesystem_error("directory_entry::file_size", entry.path(), sizeError);
        // Oversized files are passed over before they are opened, so a large file with a marker's
        // name is not parsed.
        if (size > historyMarkerByteLimit)
            continue;

        try {
            std::ifstream in(entry.path());
            MarkerFields fields;
            if (!parseMarker(in, fields))
                continue;
            // Read as text: a carriage return before the line feed is not part of the header.
            if (!fields.header.empty() && fields.header.back() == '\r')
                fields.header.pop_back();
            const bool version2 = fields.header == headerVersion2;
            if ((!version2 && fields.header != headerVersion1) || !isAcceptableName(fields.name))
                continue;
            const auto checkpoint = folder / std::filesystem::path(fields.name);
            // The marker must have exactly the name derived from its checkpoint. A copy under
            // another marker name would otherwise list the same checkpoint twice.
            if (historyMarkerPath(checkpoint) != entry.path())
                continue;
            // The fingerprint is computed anew from the checkpoint as it is now, in the form the
            // header asks for. A checkpoint changed since it was marked is therefore not reported
            // as managed.
            const auto fingerprint = fingerprintRecoveryTree(checkpoint, version2);
            if (fingerprint.text != fields.signature || fingerprint.bytes != fields.bytes)
                continue;
            std::error_code timeError;
            // This is the time of the marker, not of the checkpoint, so the order follows when
            // entries were marked.
            const auto time = entry.last_write_time(timeError);
            if (timeError)
                throw std::filesystem::filesystem_error("directory_entry::last_write_time", entry.path(), timeError);
            entries.push_back({checkpoint, entry.path(), fields.signature, fields.bytes,
                               static_cast<std::int64_t>(time.time_since_epoch().count()), version2});
        } catch (const std::exception&) {
            // One marker's trouble only drops that marker; it is never changed or removed here.
        }
    }
    // A failed increment also ends the loop; without this test a partial list would pass for a
    // complete one.
    if (error)
        throw std::filesystem::filesystem_error("directory_iterator::operator++", folder, error);

    // Oldest marker first. Equal times fall back to the checkpoint path, because directory order
    // is unspecified and the result should not depend on it.
    std::sort(entries.begin(), entries.end(), [](const ManagedHistoryEntry& a, const ManagedHistoryEntry& b) {
        return a.markerTime != b.markerTime ? a.markerTime < b.markerTime : a.checkpoint < b.checkpoint;
    });
    return entries;
}

// Acts only when the checkpoint is gone and the marker holds exactly the signature and size the
// caller passes in. In doubt it returns without deleting, so a marker for some other state of the
// checkpoint survives.
void removeOrphanHistoryMarker(const std::filesystem::path& checkpoint, const std::string& signature,
                               std::uint64_t bytes)
{
    if (existsWithoutFollowing(checkpoint) || signature.empty())
        return;
    const auto marker = historyMarkerPath(checkpoint);
    if (recoveryEntryStatus(marker) != RecoveryEntryType::regularFile)
        return;
    std::error_code error;
    const auto size = std::filesystem::file_size(marker, error);
    if (error)
        throw std::filesystem::filesystem_error("file_size", marker, error);
    // Tested here because inspectProjectFile throws above the limit, while an oversized marker
    // should simply be left alone.
    if (size > historyMarkerByteLimit)
        return;

    std::string text;
    const std::string version = inspectProjectFile(marker, historyMarkerByteLimit, &text);
    // Raw text: a carriage return stays part of line 1, so such a marker is never removed.
    std::istringstream in(text);
    MarkerFields fields;
    // Only version 2 markers get past this test; a version 1 marker stays even if its other fields
    // match.
    if (!parseMarker(in, fields) || fields.header != headerVersion2 || fields.name != checkpoint.filename().string()
        || fields.signature != signature || fields.bytes != bytes)
        return;
    // The version text covers status and content, so a marker replaced or rewritten since it was
    // parsed gives another text and is kept.
    if (inspectProjectFile(marker, historyMarkerByteLimit) != version)
        return;
    std::filesystem::remove(marker, error);
    if (error)
        throw std::filesystem::filesystem_error("remove", marker, error);
}

// Returns true when it has published a new marker and false when a matching one was already there;
// everything else throws. The checkpoint itself is only read and confirmed, not rewritten.
bool admitRecordingCheckpoint(const persistence_seam::RecordingProjectPublication& receipt)
{
    const auto project = extendedWindowsPath(receipt.path);
    const auto folder = project.parent_path();
    const std::string name = project.filename().string();

    // The receipt must agree with itself: a digest is present exactly when its part was published,
    // so foldersPublished without foldersSha256 is refused. Of the four history endings only
    // "-project.vlmp" is accepted here.
    const bool acceptable = receipt.confirmed && receipt.projectPublished && !receipt.projectSha256.empty()
        && receipt.foldersSha256.has_value() == receipt.foldersPublished
        && receipt.indexSha256.has_value() == receipt.recordingStatePublished
        && receipt.recordingStatePublished == receipt.recordingState.has_value() && endsWith(name, "-project.vlmp")
        && folder.filename() == "Project History" && isDirectoryNoFollow(folder) && isDirectoryNoFollow(project);
    if (!acceptable)
        throw std::runtime_error(
            "Only a confirmed recording candidate in Project History can enter automatic retention.");

    const ExpectedDestinationDigests expected{receipt.projectSha256, receipt.indexSha256, receipt.windowsStateSha256,
                                              receipt.foldersSha256};
    requireUnchangedDestination(project, expected);

    // Taken with the digest form, because the marker is written with the version 2 header and will
    // be compared in that form.
    const auto fingerprint = fingerprintRecoveryTree(project, true);
    validateRecoveryCompanions(project);
    if (receipt.recordingState) {
        // Only the folder is resolved; the file name is appended unresolved, so the path still
        // names this entry in the folder. The state loaded from there must equal the one in the
        // receipt.
        const auto canonical = std::filesystem::canonical(folder) / project.filename();
        const auto loaded = persistence_seam::loadRecordingStateFolder(canonical, {});
        if (loaded.status != RecordingStateLoadStatus::loaded || !loaded.state
            || *loaded.state != *receipt.recordingState)
            throw persistence_detail::SaveConflict();
    }
    // Tests both the fingerprint and the receipt's digests. It runs after validation, just before
    // publication and once more at the end, so a change during any of these stages is noticed.
    const auto confirmUnchanged = [&] {
        if (fingerprintRecoveryTree(project, true) != fingerprint)
            throw persistence_detail::SaveConflict();
        requireUnchangedDestination(project, expected);
    };
    confirmUnchanged();

    const auto marker = historyMarkerPath(project);
    // An existing marker is not replaced. If the listing finds it valid for this very fingerprint,
    // the work is already done; otherwise the call stops and leaves it in place.
    if (existsWithoutFollowing(marker)) {
        for (const auto& entry : listManagedHistory(folder))
            if (entry.checkpoint == project && entry.signature == fingerprint.text && entry.bytes == fingerprint.bytes)
                return false;
        throw std::runtime_error("The recording history marker changed or is unknown; the archive was preserved.");
    }

    // The checkpoint is made durable before its marker exists, so a marker that survives a crash
    // does not vouch for data that never reached the disk.
    confirmDurableTree(project);
    auto owner = createRecoveryStaging(folder, "checkpoint", name, name);
    // The marker is prepared under a private name but records the project's own file name. It
    // appears in the history folder only through the rename, already complete.
    const auto prepared = writeRetentionMarker(fingerprint, project, owner->directory / ".retention-marker");
    reportRecoveryStage(1);
    confirmUnchanged();
    if (const int fault = detail::recoveryFault("publish marker"))
        throwErrno(fault, "Publish recovery without replacement");
    // A marker created by someone else since the existence test makes this rename fail instead of
    // being overwritten.
    if (renameWithoutReplace(prepared, marker) != 0)
        throwErrno(errno, "Publish recovery without replacement");
    // The marker is visible from here on and is not withdrawn, so errors get their own type. The
    // rename changed two directories, and both are confirmed, or just one if they are the same.
    try {
        reportRecoveryStage(2);
        reportRecoveryStage(3);
        confirmDurableEntry(owner->directory, true);
        if (owner->directory != folder)
            confirmDurableEntry(folder, true);
    } catch (const std::exception& e) {
        throw PublicationDurabilityError("The recording archive is unchanged and its history marker is visible, "
                                         "but marker publication could not be confirmed. "
                                         + std::string(e.what()));
    }
    // A mismatch throws although the marker is already visible. As long as the fingerprint
    // differs, listManagedHistory leaves that marker out.
    confirmUnchanged();
    return true;
}

} // namespace velmora::recovery_storage
