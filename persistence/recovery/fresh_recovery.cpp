/*
 * Prepares a recovery package out of sight and publishes it only if the destination is still what
 * it was at the start. writeFreshRecovery records the destination's version, lets the writer fill
 * a private folder, prunes the media and then runs publishFreshRecovery through
 * requireRetirementOwner. SwapState carries the outcome back out of that callback. From it the
 * caller decides through removeOnRelease whether the private folder goes or stays, since after a
 * failure it can hold the old package.
 */
#include "persistence/recovery/fresh_recovery.h"

#include "platform/files/files.h"
#include "storage/media/retained_recovery_audio.h"
#include "persistence/destination_versions.h"
#include "persistence/save_conflict.h"
#include "persistence/recovery/checkpoint_checks.h"
#include "persistence/recovery/file_versions.h"
#include "persistence/recovery/publication_durability_error.h"
#include "persistence/recovery/recovery_faults.h"
#include "persistence/recovery/recovery_folders.h"
#include "persistence/recovery/recovery_stage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace velmora::recovery_storage {

namespace {

[[noreturn]] void throwErrno(int error, const char* operation)
{
    throw std::system_error(error, std::generic_category(), operation);
}

// A nonzero value from recoveryFault is thrown as an errno under the same text as a real rename
// failure, so callers handle both alike. The fault is asked for first: when it fires, nothing has
// moved.
void renameOrThrow(const std::filesystem::path& from, const std::filesystem::path& to, std::string_view step)
{
    if (const int fault = detail::recoveryFault(step))
        throwErrno(fault, "Publish recovery without replacement");
    if (renameWithoutReplace(from, to) != 0)
        throwErrno(errno, "Publish recovery without replacement");
}

// The extension is lowered first, so "Take.VLMP" counts as a package even when nothing exists
// there yet. Only other names are looked up on disk, and a link to a folder does not count as a
// folder.
bool isPackageDestination(const std::filesystem::path& destination)
{
    std::string extension = destination.filename().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".vlmp" || recoveryEntryStatus(destination) == RecoveryEntryType::directory;
}

bool hasCompanions(const std::filesystem::path& project)
{
    return hasRecordingState(project) || existsWithoutFollowing(workspaceStatePath(project));
}

// published turns true as soon as the new package has its final name; from then on a failure may
// no longer be treated as "nothing happened". deferred keeps an error from the last move, so the
// callback can still return normally.
struct SwapState {
    bool published = false;
    std::exception_ptr deferred;
};

// The three moves of the swap (run inside the live-audio preservation).
void publishFreshRecovery(const std::filesystem::path& destination, const persistence_detail::FileVersion& expected,
                          const std::filesystem::path& staged, detail::RecoveryDirectoryOwner& owner, SwapState& swap)
{
    // Writing the song lies between the first inspection and this one, so a destination changed in
    // the meantime ends in SaveConflict before anything moves.
    if (inspectProjectDestination(destination) != expected)
        throw persistence_detail::SaveConflict();
    if (!matchesStorageSignature(staged, owner.payloadFingerprint, owner.payloadBytes))
        throw std::runtime_error("Prepared recovery changed before publication.");
    // With no old package one rename is enough. If another file takes the name first, the rename
    // fails instead of overwriting it.
    if (!expected.exists) {
        renameOrThrow(staged, destination, "publish recovery");
        swap.published = true;
        return;
    }
    if (!matchesStorageSignature(destination, owner.previousFingerprint, owner.previousBytes))
        throw persistence_detail::SaveConflict();

    const auto previous = owner.directory / "Previous.vlmp";
    // A failure here leaves the old package in place and published false, so no rollback is
    // needed.
    renameOrThrow(destination, previous, "move previous");
    try {
        renameOrThrow(staged, destination, "publish recovery");
        swap.published = true;
    } catch (...) {
        // The rollback does not replace either: if something else has taken the name, the old
        // package stays where it is. Clearing the directory is needed because the caller's handler
        // sets removeOnRelease back to true; previous is a separate path, so the message can still
        // name it.
        if (renameWithoutReplace(previous, destination) != 0) {
            // The old package now lives only in the private folder: never delete it.
            owner.directory.clear();
            throw std::runtime_error(
                "Recovery publication was interrupted. The previous complete package is preserved at "
                + previous.string());
        }
        throw;
    }
    // The new package is already live, so an error here must not reach the rollback above. It is
    // kept and thrown again by writeFreshRecovery.
    try {
        reportRecoveryStage(7);
        renameOrThrow(previous, staged, "retire previous");
    } catch (...) {
        swap.deferred = std::current_exception();
    }
}

} // namespace

// Names are collected first and deleted after the walk, so the folder does not change under the
// iterator, and a link or subfolder in it throws before any file is removed. A package without a
// Media folder is left as it is.
void pruneUnreferencedMedia(const std::filesystem::path& staged)
{
    const auto references = referencedMediaNames(readProjectManifest(staged));
    const auto media = staged / "Media";
    RecoveryEntryType type;
    try {
        type = recoveryEntryStatus(media);
    } catch (const std::system_error& error) {
        throw std::filesystem::filesystem_error("exists", media, error.code());
    }
    if (type == RecoveryEntryType::notFound)
        return;
    std::error_code error;
    std::filesystem::directory_iterator walk(media, error);
    if (error)
        throw std::filesystem::filesystem_error("directory_iterator::directory_iterator", media, error);
    std::vector<std::filesystem::path> unreferenced;
    // A failed increment turns the iterator into the end iterator, so the loop just stops; the
    // test after it tells a failure from a finished walk, before anything is deleted.
    for (; walk != std::filesystem::directory_iterator(); walk.increment(error)) {
        if (recoveryEntryStatus(walk->path()) != RecoveryEntryType::regularFile)
            throw std::runtime_error("Recovery staging contains an unsupported media entry.");
        if (references.count(walk->path().filename().string()) == 0)
            unreferenced.push_back(walk->path());
    }
    if (error)
        throw std::filesystem::filesystem_error("directory_iterator::operator++", media, error);
    for (const auto& file : unreferenced) {
        std::filesystem::remove(file, error);
        if (error)
            throw std::filesystem::filesystem_error("remove", file, error);
    }
}

void writeFreshRecovery(const Song& song, const std::filesystem::path& destination, const ProjectWriterFunction& writer,
                        bool /*carriesRecordingState: the writer bound to the request already knows*/)
{
    if (!isPackageDestination(destination)) {
        writer(song, destination);
        return;
    }

    // This version is the reference for the whole save: publishFreshRecovery compares the
    // destination with it again just before the first move.
    const auto expected = inspectProjectDestination(destination);
    bool link = false;
    if (expected.exists) {
        std::error_code error;
        const auto status = std::filesystem::symlink_status(destination, error);
        if (error && status.type() != std::filesystem::file_type::not_found)
            throw std::filesystem::filesystem_error("symlink_status", destination, error);
        link = status.type() == std::filesystem::file_type::symlink;
    }
    if ((expected.exists && !expected.isPackage) || link)
        throw std::runtime_error("The recovery package was replaced by another file.");
    if (expected.exists && hasCompanions(destination))
        validateRecoveryCompanions(destination);

    // A bare name such as "Song.vlmp" has an empty parent path, so the current folder stands in
    // for it.
    const auto folder = destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
    const auto owner = createRecoveryStaging(folder, "recovery", destination.filename().string(), "Recovery.vlmp");
    const auto staged = owner->directory / "Recovery.vlmp";
    if (!writer)
        throw std::bad_function_call();
    writer(song, staged);
    // Pruning comes before markRecoveryReady, since publishFreshRecovery refuses a staged package
    // that differs from the payload signature held by the owner.
    pruneUnreferencedMedia(staged);

    const bool stagedCompanions = hasCompanions(staged);
    // Companions on either side are enough: an old package with recording state asks for the
    // durable path even when the new one has none.
    const bool durable = stagedCompanions || (expected.exists && hasCompanions(destination));
    if (stagedCompanions)
        validateRecoveryCompanions(staged);
    markRecoveryReady(*owner, staged, expected.exists ? destination : std::filesystem::path());
    if (durable) {
        confirmDurableTree(staged);
        confirmDirectories(owner->directory, folder);
        // The folder now outlives its owner until the outcome of the swap is known; the handler
        // and the success path below set the flag again.
        owner->removeOnRelease = false;
    }

    SwapState swap;
    try {
        requireRetirementOwner(destination, owner,
                               [&] { publishFreshRecovery(destination, expected, staged, *owner, swap); },
                               {destination, staged});
        // Thrown inside this try block with published already true, a deferred error ends as
        // PublicationDurabilityError, and the folder holding the old package stays.
        if (swap.deferred)
            std::rethrow_exception(swap.deferred);
        if (durable) {
            reportRecoveryStage(3);
            confirmDirectories(owner->directory, folder);
        }
    } catch (const std::exception& e) {
        // The flag splits the failures. If "move previous" fails, published is false, the folder
        // may go and the original exception continues. If confirmDirectories fails after the swap,
        // published is true and the folder is kept.
        if (swap.published) {
            owner->removeOnRelease = false;
            throw PublicationDurabilityError(
                "Recovery is visible but its directory publication could not be confirmed. "
                "Prior complete data and its journal remain at "
                + owner->directory.string() + ". " + e.what());
        }
        owner->removeOnRelease = true;
        throw;
    }

    owner->removeOnRelease = true;
    reportRecoveryStage(5);
    owner->state = "published";
    try {
        writeRecoveryJournal(*owner);
    } catch (const std::exception&) {
        // The swap is complete; the folder goes with its owner either way.
    }
}

} // namespace velmora::recovery_storage
