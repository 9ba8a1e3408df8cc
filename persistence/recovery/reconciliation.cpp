#include "persistence/recovery/reconciliation.h"

#include "platform/files/files.h"
#include "storage/media/retained_recovery_audio.h"
#include "persistence/recovery/checkpoint_checks.h"
#include "persistence/recovery/checkpoint_preparation.h"
#include "persistence/recovery/checkpoint_publication.h"
#include "persistence/recovery/file_versions.h"
#include "persistence/recovery/managed_history.h"
#include "persistence/recovery/recovery_folders.h"
#include "persistence/recovery/writer_leftovers.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace velmora::recovery_storage {

namespace {

using detail::OwnerPointer;

[[noreturn]] void throwErrno(int error, const char* operation)
{
    throw std::system_error(error, std::generic_category(), operation);
}

bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool isAlphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isDigestName(const std::string& name, std::string_view extension)
{
    if (name.size() != 64 + extension.size() || name.compare(64, std::string::npos, extension) != 0)
        return false;
    for (std::size_t i = 0; i < 64; ++i)
        if (!isLowerHex(name[i]))
            return false;
    return true;
}

// "<base>.tmp-" followed by at least one digit or '-': a temporary of an atomic file save.
bool isAtomicTemporaryOf(const std::string& name, const std::string& base)
{
    const std::string prefix = base + ".tmp-";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || name[i] == '-'))
            return false;
    return true;
}

// ".pcm-" and six letters or digits, or ".pcm-<process id>-" and six: a media
// file still being written.
bool isMediaTemporary(const std::string& name)
{
    if (name.size() < 11 || name.compare(0, 5, ".pcm-") != 0)
        return false;
    std::size_t start = 5;
    if (name.size() > 11) {
        const std::size_t dash = name.size() - 7;
        if (dash == 5 || name[dash] != '-' || name[5] == '0')
            return false;
        for (std::size_t i = 5; i < dash; ++i)
            if (name[i] < '0' || name[i] > '9')
                return false;
        start = dash + 1;
    }
    for (std::size_t i = start; i < name.size(); ++i)
        if (!isAlphanumeric(name[i]))
            return false;
    return true;
}

bool isWindowsStateDocumentName(const std::string& name)
{
    if (isDigestName(name, ".vlmw"))
        return true;
    const auto cut = name.find(".tmp-");
    return cut != std::string::npos && isDigestName(name.substr(0, cut), ".vlmw")
        && isAtomicTemporaryOf(name, name.substr(0, cut));
}

bool hasAnyCompanion(const std::filesystem::path& project)
{
    return existsWithoutFollowing(recordingStatePath(project)) || existsWithoutFollowing(windowsStatePath(project))
        || existsWithoutFollowing(workspaceStatePath(project));
}

bool sameFingerprint(const RecoveryFingerprint& fingerprint, const std::string& text, std::uint64_t bytes)
{
    return !text.empty() && fingerprint.text == text && fingerprint.bytes == bytes;
}

struct Paths {
    std::filesystem::path base;
    std::filesystem::path history;
};

// Copies a valid payload into "Project History" as a checkpoint of its own.
bool republish(const std::filesystem::path& q, detail::RecoveryDirectoryOwner& owner,
               const std::filesystem::path& payload, const RecoveryFingerprint& fingerprint, const Paths& paths)
{
    std::error_code error;
    std::filesystem::create_directories(paths.history, error);
    if (error)
        throw std::filesystem::filesystem_error("create_directories", paths.history, error);
    if (recoveryEntryStatus(paths.history) != RecoveryEntryType::directory)
        return false;

    const std::string extension = hasSupplementalState(payload) ? ".vlmp" : ".vlm";
    std::string name = owner.targetName;
    if (owner.kind != "checkpoint" || existsWithoutFollowing(paths.history / name)
        || std::filesystem::path(name).extension() != extension)
        name = "Recovered-" + q.filename().string().substr(recoveryFolderPrefix.size()) + "-project" + extension;

    // The journal first: an interruption below is reconciled next time as an
    // ordinary checkpoint under the same name.
    owner.kind = "checkpoint";
    owner.targetName = name;
    owner.payloadName = payload.filename().string();
    owner.payloadFingerprint = fingerprint.text;
    owner.payloadBytes = fingerprint.bytes;
    owner.previousFingerprint.clear();
    owner.previousBytes = 0;
    owner.state = "ready";
    writeRecoveryJournal(owner);

    const auto destination = paths.history / name;
    removeOrphanHistoryMarker(destination, fingerprint.text, fingerprint.bytes);
    auto second = createRecoveryStaging(paths.history, "checkpoint", name, name);
    const auto staged = second->directory / name;
    prepareCheckpointCopy(payload, staged);
    markRecoveryReady(*second, staged, {});
    publishRecoveryCheckpoint(staged, destination, second); // false: an equivalent checkpoint exists
    return true;
}

// The shape of isInterruptedWriterOutput; with takeState also the take state and
// workspace state a writer copies or moves in ("RecordingState" and
// "WorkspaceState": folders and regular files of any name).
bool hasWriterShape(const std::filesystem::path& path, bool takeState)
{
    const auto type = recoveryEntryStatus(path);
    if (type == RecoveryEntryType::regularFile)
        return !hasAnyCompanion(path);
    if (type != RecoveryEntryType::directory)
        return false;

    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(path, error);
    if (error)
        return false;
    for (; walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
        if (error)
            return false;
        const auto relative = walk->path().lexically_relative(path);
        const std::string name = walk->path().filename().string();
        const auto entryType = recoveryEntryStatus(walk->path());
        const auto folder = relative.parent_path();
        const auto top = relative.begin()->string();
        if (takeState && (top == "RecordingState" || top == "WorkspaceState")) {
            if (entryType != RecoveryEntryType::directory && entryType != RecoveryEntryType::regularFile)
                return false;
            continue;
        }
        if (folder.empty() && (name == "Media" || name == "WindowsState")) {
            if (entryType != RecoveryEntryType::directory)
                return false;
            continue;
        }
        if (entryType != RecoveryEntryType::regularFile)
            return false;
        if (folder.empty()) {
            if (name != "Project.vlm" && !isAtomicTemporaryOf(name, "Project.vlm"))
                return false;
        } else if (folder == "Media") {
            if (!isDigestName(name, ".pcm") && !isMediaTemporary(name))
                return false;
        } else if (folder == "WindowsState") {
            if (!isWindowsStateDocumentName(name))
                return false;
        } else
            return false;
    }
    return !error;
}

bool release(const std::filesystem::path& q, const OwnerPointer& owner, const std::filesystem::path& payload,
             const Paths& paths);

// Judges one private folder; true when it was resolved (and released for deletion).
bool reconcileFolder(const std::filesystem::path& q, const Paths& paths,
                     const std::optional<std::filesystem::path>& openProject)
{
    if (openProject
        && isPathWithin(std::filesystem::weakly_canonical(q), std::filesystem::weakly_canonical(*openProject)))
        return false;
    bool busy = false;
    const OwnerPointer owner = readRecoveryJournal(q, busy);
    if (owner == nullptr)
        return !busy && removeUnjournaledFolder(q);
    if (wasReleasedForDeletion(q)) {
        clearDeadWriterLeftovers(q, {});
        return release(q, owner, q / owner->payloadName, paths);
    }

    auto payload = q / owner->payloadName;
    bool writerPackage = false;
    std::error_code error;
    std::filesystem::directory_iterator walk(q, error);
    if (error)
        throw std::filesystem::filesystem_error("directory_iterator::directory_iterator", q, error);
    for (; walk != std::filesystem::directory_iterator(); walk.increment(error)) {
        if (!isSaveStagingName(walk->path().filename().string(), owner->payloadName))
            continue;
        if (writerPackage || existsWithoutFollowing(q / owner->payloadName))
            throw std::runtime_error("More than one interrupted writer package was preserved.");
        payload = walk->path();
        writerPackage = true;
    }
    if (error)
        throw std::filesystem::filesystem_error("directory_iterator::operator++", q, error);
    // A package still being prepared may lack what the recording writer had
    // ready beside it: that is moved in here, and the package is judged whole.
    // What cannot be moved in keeps the folder for review, never published
    // without its takes or folders.
    const bool preparing = owner->state == "preparing";
    if (clearDeadWriterLeftovers(q, preparing ? payload : std::filesystem::path()))
        return false;
    if (writerPackage && preparing) {
        // The writer's last step, renaming its package to the payload's name,
        // is done here: a package is judged (its take state found) by its name.
        if (renameWithoutReplace(payload, q / owner->payloadName) != 0)
            throwErrno(errno, "Publish recovery without replacement");
        payload = q / owner->payloadName;
    }

    const auto target = (owner->kind == "recovery" ? paths.base : paths.history) / owner->targetName;
    // Where the file system refuses the no-replace flag, a folder is renamed into place
    // after its name is claimed with an empty folder. An empty folder under the target's
    // name while the payload is still here is that claim, left by a rename that never
    // came: it goes (rmdir takes nothing but an empty folder), so it is neither kept as a
    // package nor in the way of publishing under the target's own name. One that cannot
    // go is judged as any other item in the way.
    if (existsWithoutFollowing(payload) && recoveryEntryStatus(target) == RecoveryEntryType::directory)
        removeEmptyDirectory(target);
    const auto previous = q / "Previous.vlmp";
    const auto matchesPrevious = [&owner](const std::filesystem::path& path) {
        return matchesStorageSignature(path, owner->previousFingerprint, owner->previousBytes);
    };
    const auto matchesPayload = [&owner](const std::filesystem::path& path) {
        return matchesStorageSignature(path, owner->payloadFingerprint, owner->payloadBytes);
    };

    if (owner->kind == "recovery" && existsWithoutFollowing(previous)) {
        if (!matchesPrevious(previous) || !isValidRecoveryCheckpoint(previous))
            return false;
        if (existsWithoutFollowing(target)) {
            if (existsWithoutFollowing(payload) || !matchesPayload(target) || !isValidRecoveryCheckpoint(target))
                return false;
            // The new package is in place: the old one only has to leave.
            runPreservingLiveAudio(previous, [&] {
                if (!matchesPrevious(previous) || !matchesPayload(target))
                    throw std::runtime_error("Interrupted recovery changed before reconciliation.");
                if (renameWithoutReplace(previous, payload) != 0)
                    throwErrno(errno, "Publish recovery without replacement");
            });
        } else {
            runPreservingLiveAudio(previous, [&] {
                if (!matchesPrevious(previous))
                    throw std::runtime_error("Interrupted recovery changed before restoration.");
                if (renameWithoutReplace(previous, target) != 0)
                    throwErrno(errno, "Publish recovery without replacement");
            });
            confirmDirectories(q, target.parent_path());
        }
    }

    bool resolved = false;
    const auto payloadType = recoveryEntryStatus(payload);
    if (payloadType == RecoveryEntryType::notFound)
        resolved = !hasAnyCompanion(payload);
    else {
        const auto fingerprint = fingerprintRecoveryTree(payload, true);
        const bool unchanged = sameFingerprint(fingerprint, owner->payloadFingerprint, owner->payloadBytes);
        if (isValidRecoveryCheckpoint(payload)) {
            const bool targetValid = isValidRecoveryCheckpoint(target);
            if (owner->kind == "recovery"
                && sameFingerprint(fingerprint, owner->previousFingerprint, owner->previousBytes) && targetValid
                && (matchesPayload(target) || owner->state == "published"))
                resolved = true;
            else if (owner->kind == "retirement" && unchanged && matchesPrevious(target) && targetValid)
                resolved = true;
            else if (owner->kind == "checkpoint" && unchanged && targetValid
                     && readProjectManifest(target) == readProjectManifest(payload)
                     && supplementalInventory(target) == supplementalInventory(payload))
                resolved = true;
            else if (preparing || unchanged)
                resolved = republish(q, *owner, payload, fingerprint, paths);
        } else {
            // A single file counts as writer output only with a writer's name
            // or before it was ever marked ready: a complete checkpoint that this
            // version merely cannot read is kept.
            const bool shaped = payloadType == RecoveryEntryType::directory || writerPackage || preparing;
            // Take state only before the payload was ever marked ready: a copy
            // still has its source, and the recording writer's package is whole
            // (and republished above) as soon as its take state is in.
            resolved = shaped
                && ((isInterruptedWriterOutput(payload) && (preparing || unchanged))
                    || (preparing && hasWriterShape(payload, true)));
        }
    }
    return resolved && release(q, owner, payload, paths);
}

// Finishes a resolved folder and lets it go for deletion.
bool release(const std::filesystem::path& q, const OwnerPointer& owner, const std::filesystem::path& payload,
             const Paths& paths)
{
    const auto target = (owner->kind == "recovery" ? paths.base : paths.history) / owner->targetName;
    std::error_code statusError;
    const auto targetStatus = std::filesystem::status(target, statusError);
    if (statusError && targetStatus.type() != std::filesystem::file_type::not_found)
        throw std::filesystem::filesystem_error("exists", target, statusError);
    if (std::filesystem::exists(targetStatus) && (hasRecordingState(target) || hasRecordingState(payload))) {
        validateRecoveryCompanions(target);
        confirmDurableTree(target);
        confirmDirectories(q, target.parent_path());
    }
    if (owner->kind == "retirement")
        removeOrphanHistoryMarker(paths.history / owner->payloadName, owner->payloadFingerprint, owner->payloadBytes);
    else if (owner->kind == "checkpoint")
        removeOrphanHistoryMarker(paths.history / owner->targetName, owner->payloadFingerprint, owner->payloadBytes);

    requireRetirementOwner(q, owner, [] {}, {});
    owner->removeOnRelease = true;
    return true;
}

} // namespace

bool isInterruptedWriterOutput(const std::filesystem::path& path)
{
    return hasWriterShape(path, false);
}

bool reconcileRecoveryDirectories(const std::filesystem::path& recoveryPackage,
                                  const std::optional<std::filesystem::path>& openProject)
{
    Paths paths;
    paths.base = recoveryPackage.has_parent_path() ? recoveryPackage.parent_path() : std::filesystem::path(".");
    paths.history = paths.base / "Project History";
    bool resolvedAny = false;
    for (const auto& q : findPrivateRecoveryFolders(paths.history)) {
        try {
            resolvedAny = reconcileFolder(q, paths, openProject) || resolvedAny;
        } catch (...) {
            // The folder stays as it is; the storage status reports it as preserved.
        }
    }
    return resolvedAny;
}

} // namespace velmora::recovery_storage
