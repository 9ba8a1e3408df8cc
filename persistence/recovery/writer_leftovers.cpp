/*
 * Clears what a stopped writer left in a private recovery folder. A folder with nothing but a
 * lease and an unfinished journal is removed whole, under a lease taken here; trouble there is
 * reported as false. In a folder whose lease the caller already holds, the unfinished journal goes
 * first, then state prepared in the writers' folders is moved into the package, and only then are
 * those folders reclaimed; failures there throw. The release check only looks for a marker file
 * and changes nothing.
 */
#include "persistence/recovery/writer_leftovers.h"

#include "platform/files/files.h"
#include "recording_project/state_folder/recording_state_folder.h"
#include "recording_project/private_recording_storage.h"
#include "persistence/recovery/checkpoint_checks.h"
#include "persistence/recovery/file_versions.h"
#include "persistence/recovery/recovery_folders.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace velmora::recovery_storage {

bool removeUnjournaledFolder(const std::filesystem::path& folder) noexcept
{
    try {
        FileStatus identity;
        if (statPathNoFollow(folder, identity) != 0 || !isDirectory(identity)
            || !isOwnedRecoveryDirectory(folder, identity))
            return false;
        bool leased = false;
        std::error_code error;
        // This pass only looks. Nothing is deleted until the whole listing has passed, so a folder
        // with one unexpected entry stays as it was.
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            const auto name = entry->path().filename().string();
            // The type is checked before the name, so a folder or link called ".lease" is refused
            // too.
            if (recoveryEntryStatus(entry->path()) != RecoveryEntryType::regularFile)
                return false;
            if (name == ".lease")
                leased = true;
            else if (name != ".journal-next")
                return false;
        }
        // A listing cut short cannot show that nothing else is in the folder.
        if (error)
            return false;
        // A live creator holds its lease from before its first journal; a free
        // lease (or none, before it was made) means the creator is gone. One
        // that is just being made notices the folder vanish and starts anew.
        UniqueDescriptor lease;
        if (leased) {
            lease = UniqueDescriptor(lockRecoveryLease(folder / ".lease", false));
            if (!lease.valid())
                return false;
        }
        // The lease file goes after the journal and its descriptor stays open until both are gone,
        // so the lease is held through the deletions. A file already missing is no failure.
        if (deleteFile(folder / ".journal-next") != 0 && errno != ENOENT)
            return false;
        if (leased && deleteFile(folder / ".lease") != 0 && errno != ENOENT)
            return false;
        lease.reset();
        return removeEmptyDirectory(folder) == 0;
    } catch (...) {
        return false;
    }
}

bool clearDeadWriterLeftovers(const std::filesystem::path& folder, const std::filesystem::path& package)
{
    // The lease is ours, so whoever began this rewrite is gone.
    if (deleteFile(folder / ".journal-next") != 0 && errno != ENOENT)
        throw std::system_error(errno, std::generic_category(), "Remove interrupted recovery journal");

    // Collected before anything is moved or reclaimed, so the listing is not disturbed; the same
    // list serves the last check below.
    std::vector<std::filesystem::path> writers;
    {
        std::error_code error;
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error))
            if (isPrivateRecordingFolderName(entry->path().filename().string())
                && recoveryEntryStatus(entry->path()) == RecoveryEntryType::directory)
                writers.push_back(entry->path());
        if (error)
            throw std::filesystem::filesystem_error("directory_iterator::directory_iterator", folder, error);
    }

    // False for an empty path and for a package that is a single file. Nothing is then moved or
    // reported as left behind, and the writers' folders go straight to being reclaimed.
    const bool intoPackage = !package.empty() && recoveryEntryStatus(package) == RecoveryEntryType::directory;
    bool leftBehind = false;
    for (const auto& writer : writers) {
        // Claimed before its contents are looked at. A null claim throws, though folders earlier
        // in the list may have had their state moved by then.
        const auto claim = claimAbandonedRecordingFolder(writer);
        if (claim == nullptr)
            throw std::runtime_error("Private recording storage inside recovery storage is still in use.");
        const auto single = writer / "Candidate.vlm";
        // State beside a single-file candidate is not moved in, only reported, and only when there
        // is a package folder it could have belonged to.
        if (existsWithoutFollowing(recordingStateFolder(single)) || existsWithoutFollowing(workspaceStatePath(single)))
            leftBehind = leftBehind || intoPackage;
        const auto candidate = writer / "Candidate.vlmp";
        // The two names are settled separately: if the package already has RecordingState but no
        // WorkspaceState, the first is marked as left behind and the second is still moved.
        for (const char* name : {"RecordingState", "WorkspaceState"}) {
            if (!intoPackage || !existsWithoutFollowing(candidate / name))
                continue;
            if (existsWithoutFollowing(package / name)) {
                leftBehind = true;
                continue;
            }
            // The very move the writer was about to make: the same file system,
            // never over an existing item.
            if (renameWithoutReplace(candidate / name, package / name) != 0)
                throw std::system_error(errno, std::generic_category(), "Complete interrupted recovery package");
            confirmDirectories(candidate, package);
        }
    }
    // Must come before the reclaiming, which would take away the prepared state that found no
    // place.
    if (leftBehind)
        return true;
    reclaimAbandonedRecordingFolders(folder);
    // The reclaiming call gives no result that is used here, so each folder is looked for again;
    // one that is still there counts as in use.
    for (const auto& writer : writers)
        if (existsWithoutFollowing(writer))
            throw std::runtime_error("Private recording storage inside recovery storage is still in use.");
    return false;
}

bool wasReleasedForDeletion(const std::filesystem::path& folder)
{
    // A folder or link with the marker's name does not count as a release.
    return recoveryEntryStatus(folder / releaseMarkerName) == RecoveryEntryType::regularFile;
}

} // namespace velmora::recovery_storage
