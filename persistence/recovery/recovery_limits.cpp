/*
 * Retires old checkpoints until the history fits, then measures whatever remains in the folder.
 * The main pass walks the listing from its front and hands each candidate to a helper that checks
 * it, writes a journal for it and moves it into a private folder. Running totals of count and
 * bytes drive that walk and go down only after a retirement succeeds. Afterwards the folder is
 * listed afresh to measure unmanaged entries, and private folders are counted last into the same
 * status.
 */
#include "persistence/recovery/recovery_limits.h"

#include "platform/files/files.h"
#include "storage/media/retained_recovery_audio.h"
#include "persistence/recovery/checkpoint_checks.h"
#include "persistence/recovery/file_versions.h"
#include "persistence/recovery/managed_history.h"
#include "persistence/recovery/recovery_faults.h"
#include "persistence/recovery/recovery_folders.h"
#include "persistence/recovery/recovery_stage.h"

#include <cerrno>
#include <set>
#include <stdexcept>
#include <system_error>

namespace velmora::recovery_storage {

namespace {

// Resolves links and dot-dot parts even when the tail of the path does not exist yet. A failure is
// thrown with the path attached.
std::filesystem::path weaklyCanonical(const std::filesystem::path& path)
{
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(path, error);
    if (error)
        throw std::filesystem::filesystem_error("weakly_canonical", path, error);
    return canonical;
}

// Appends a sentence, with a space only when something precedes it.
void appendSentence(std::string& message, const std::string& sentence)
{
    if (!message.empty())
        message += ' ';
    message += sentence;
}

bool matchesEntry(const ManagedHistoryEntry& entry)
{
    // The entry's own digest setting is passed on, so the fresh fingerprint is taken in the same
    // way as the stored signature it is compared with.
    const auto fingerprint = fingerprintRecoveryTree(entry.checkpoint, entry.digest);
    return fingerprint.text == entry.signature && fingerprint.bytes == entry.bytes;
}

// Retires one candidate; false when it changed since the listing (left silently).
bool retire(const std::filesystem::path& folder, const ManagedHistoryEntry& candidate,
            const ManagedHistoryEntry& newest, std::string& message)
{
    if (!matchesEntry(candidate))
        return false;
    // The newest checkpoint is what justifies giving up the candidate, so it must still match its
    // listing and be valid before anything moves. A failure here leaves both where they are.
    if (!matchesEntry(newest) || !isValidRecoveryCheckpoint(newest.checkpoint)
        || !isValidRecoveryCheckpoint(candidate.checkpoint)) {
        message = "Changed or incomplete recording history was preserved for review.";
        return false;
    }

    // Recording state in either checkpoint is enough to ask for the stricter path. The newest
    // checkpoint is then confirmed on disk before the older one is touched, or a power cut could
    // cost both.
    const bool durable = hasRecordingState(newest.checkpoint) || hasRecordingState(candidate.checkpoint);
    if (durable) {
        confirmDurableTree(newest.checkpoint);
        confirmDurableEntry(folder, true);
    }
    auto owner = createRecoveryStaging(folder, "retirement", newest.checkpoint.filename().string(),
                                       candidate.checkpoint.filename().string());
    // Records the fingerprints of the candidate as payload and of the newest as its predecessor,
    // and writes the journal as ready. This comes before the move, so an interruption on either
    // side of the rename finds a complete journal.
    markRecoveryReady(*owner, candidate.checkpoint, newest.checkpoint);
    // Until the move is confirmed, an exception must not delete the private folder: with this flag
    // off, releasing the owner only closes the lease and leaves the contents.
    if (durable)
        owner->removeOnRelease = false;

    requireRetirementOwner(
        candidate.checkpoint, owner,
        [&] {
            // Checked again right before the rename, because staging and fingerprinting took time
            // since the first check.
            if (!matchesEntry(candidate))
                throw std::runtime_error("Recovery history changed before retirement.");
            // A nonzero injected fault skips the rename and becomes the error code; otherwise
            // errno from the rename is used.
            const int fault = detail::recoveryFault("retire checkpoint");
            if (fault != 0
                || renameWithoutReplace(candidate.checkpoint, owner->directory / candidate.checkpoint.filename()) != 0)
                throw std::system_error(fault != 0 ? fault : errno, std::generic_category(),
                                        "Publish recovery without replacement");
        },
        {candidate.checkpoint});

    if (durable) {
        // Both ends of the move are confirmed first; only then may releasing the owner delete the
        // retired checkpoint.
        confirmDirectories(owner->directory, folder);
        owner->removeOnRelease = true;
    }
    reportRecoveryStage(6);

    // The marker goes before the owner releases the folder: a crash in between
    // leaves the journal, and reconciliation removes the orphan marker.
    std::error_code error;
    // A marker that is already gone is not an error here, so only a real failure to remove it sets
    // the message.
    std::filesystem::remove(candidate.marker, error);
    if (error)
        message = "An obsolete history marker could not be removed; its checkpoint was retired safely.";
    return true;
}

} // namespace

PersistenceService::RecoveryStorageStatus enforceRecoveryLimits(const std::filesystem::path& folder,
                                                                PersistenceService::HistoryLimits limits,
                                                                const std::optional<std::filesystem::path>& openProject)
{
    const auto entries = listManagedHistory(folder);
    std::uint64_t count = entries.size();
    std::uint64_t bytes = 0;
    for (const auto& entry : entries)
        bytes += entry.bytes;
    std::string message;
    std::optional<std::filesystem::path> open;
    if (openProject)
        open = weaklyCanonical(*openProject);

    // Stops before the last entry, which is the newest. Writing k + 1 on the left keeps an empty
    // list from wrapping the unsigned size. With sizes 40, 30 and 50 and limits of 2 checkpoints
    // and 100 bytes, retiring the 40 leaves 2 and 80, and the loop ends.
    for (std::size_t k = 0; k + 1 < entries.size(); ++k) {
        if (count <= limits.maximumCheckpoints && bytes <= limits.maximumBytes)
            break;
        const auto& candidate = entries[k];
        // Both sides are resolved in the same way, so a link in either path cannot hide the match.
        // A skipped checkpoint still counts towards the totals.
        if (open && isPathWithin(weaklyCanonical(candidate.checkpoint), *open))
            continue;
        try {
            if (!retire(folder, candidate, entries.back(), message))
                continue;
            bytes -= candidate.bytes;
            count -= 1;
        } catch (const std::exception& e) {
            // One failure does not end the pass: the totals stay unchanged and the next candidate
            // is tried.
            message = "Some automatic checkpoints could not be retired: " + std::string(e.what());
        }
    }

    PersistenceService::RecoveryStorageStatus status;
    status.checkpointCount = count;
    status.checkpointBytes = bytes;
    // The limits are inclusive, so 2 checkpoints with a maximum of 2 is not above.
    status.aboveLimit = count > limits.maximumCheckpoints || bytes > limits.maximumBytes;
    status.message = message;
    if (status.aboveLimit) {
        if (!status.message.empty())
            appendSentence(status.message, "Recovery history remains above its configured limit.");
        else
            status.message = "Recovery history exceeds its limit because the newest complete checkpoint or an open "
                             "project is retained.";
    }

    // Listed again because retirements have changed the folder since the first listing.
    std::set<std::filesystem::path> managed;
    for (const auto& entry : listManagedHistory(folder))
        managed.insert(entry.checkpoint);
    if (recoveryEntryStatus(folder) == RecoveryEntryType::directory) {
        std::error_code error;
        std::filesystem::directory_iterator walk(folder, error);
        if (error)
            throw std::filesystem::filesystem_error("directory_iterator::directory_iterator", folder, error);
        // A failed increment also yields the end iterator, so the error is tested after the loop
        // to tell a cut-short walk from a finished one.
        for (; walk != std::filesystem::directory_iterator(); walk.increment(error)) {
            const auto& path = walk->path();
            if (path.filename().string().starts_with('.') || managed.count(path) != 0)
                continue;
            // Counted before measuring, so an entry that cannot be read still shows in the count,
            // though not in the bytes.
            status.unmanagedCount += 1;
            try {
                status.unmanagedBytes += fingerprintRecoveryTree(path, false).bytes;
            } catch (const std::exception&) {
                appendSentence(status.message, "Some existing history could not be measured; it was preserved.");
            }
        }
        if (error)
            throw std::filesystem::filesystem_error("directory_iterator::operator++", folder, error);
    }
    countPrivateRecoveryData(folder, status);
    return status;
}

void countPrivateRecoveryData(const std::filesystem::path& folder, PersistenceService::RecoveryStorageStatus& status)
{
    for (const auto& privateFolder : findPrivateRecoveryFolders(folder)) {
        try {
            bool busy = false;
            // A folder whose journal cannot be adopted is preserved data too, and its bytes count.
            const auto owner = readRecoveryJournal(privateFolder, busy);
            // Measured before any counter changes, so a folder that throws is counted once, as
            // preserved, without bytes.
            const auto bytes = fingerprintRecoveryTree(privateFolder, false).bytes;
            if (busy) {
                status.activePrivateCount += 1;
                status.activePrivateBytes += bytes;
            } else {
                status.preservedPrivateCount += 1;
                status.preservedPrivateBytes += bytes;
            }
        } catch (const std::exception&) {
            status.preservedPrivateCount += 1;
        }
    }
    // Active folders alone add no sentence.
    if (status.preservedPrivateCount != 0)
        appendSentence(status.message, "Interrupted or changed private recovery data was preserved for review.");
}

} // namespace velmora::recovery_storage
