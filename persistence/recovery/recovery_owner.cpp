// The owner record, its release, the recovery cleanup thread, the lease and the
// private folder itself. These few calls go to the system directly: the owner
// and permission bits of a folder and open-file-description locks have no
// wrapper in the platform layer yet.

#include "persistence/recovery/recovery_folders.h"

#include "platform/files/files.h"
#include "platform/threads/retirement_queue.h"
#include "platform/files/temporary_names.h"
#include "persistence/recovery/file_versions.h"
#include "persistence/recovery/recovery_faults.h"
#include "persistence/recovery/recovery_stage.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace velmora::recovery_storage {

thread_local const RecoveryStageObserver* recoveryStageHook = nullptr;

void reportRecoveryStage(int stage)
{
    if (recoveryStageHook != nullptr && *recoveryStageHook)
        (*recoveryStageHook)(stage);
}

namespace detail {

namespace {

// Payload first; the journal and the lease go only after everything else did,
// so a folder whose payload cannot be removed keeps its journal for review.
void destroyOwner(RecoveryDirectoryOwner* owner) noexcept
{
    if (owner->removeOnRelease && !owner->directory.empty()) {
        // Said first, so that a deletion cut short by the end of the process is
        // recognised as one and finished by reconciliation, not kept for review.
        const int marker = openRegularFile(
            owner->directory / releaseMarkerName,
            open_flags::writeOnly | open_flags::create | open_flags::exclusive | open_flags::noFollow, 0600);
        if (marker >= 0)
            closeDescriptor(marker);
        bool removed = true;
        std::error_code error;
        for (std::filesystem::directory_iterator entry(owner->directory, error), end; !error && entry != end;
             entry.increment(error)) {
            const auto name = entry->path().filename();
            if (name == ".journal" || name == ".lease" || name == ".journal-next" || name == releaseMarkerName)
                continue;
            std::error_code removal;
            std::filesystem::remove_all(entry->path(), removal);
            // A private folder that its own reaper removes meanwhile vanishes under
            // the walk; what is left is removed by a second pass.
            if (removal == std::errc::no_such_file_or_directory)
                std::filesystem::remove_all(entry->path(), removal);
            if (removal) {
                removed = false;
                break;
            }
        }
        if (error)
            removed = false;
        for (const char* name : {releaseMarkerName, ".journal-next", ".journal", ".lease"}) {
            if (!removed)
                break;
            if (deleteFile(owner->directory / name) != 0 && errno != ENOENT)
                removed = false;
        }
        if (removed) {
            closeDescriptor(owner->leaseDescriptor);
            owner->leaseDescriptor = -1;
            removeEmptyDirectory(owner->directory);
        }
    }
    closeDescriptor(owner->leaseDescriptor);
    delete owner;
}

// Process-wide, created once and never destroyed: records still queued at exit
// keep their folders (with journals) for the next run.
RetirementQueue<RecoveryDirectoryOwner>& cleanupQueue()
{
    static auto* queue = new RetirementQueue<RecoveryDirectoryOwner>(destroyOwner);
    return *queue;
}

void startCleanupThread()
{
    cleanupQueue().start();
}

void releaseOwner(RecoveryDirectoryOwner* owner) noexcept
{
    // Inside a persistence request the folder goes before the request ends;
    // elsewhere (an audio source closing, say) no file work runs on the caller.
    if (recoveryStageHook != nullptr)
        destroyOwner(owner);
    else
        cleanupQueue().push(owner);
}

[[noreturn]] void throwErrno(int error, const char* operation)
{
    throw std::system_error(error, std::generic_category(), operation);
}

} // namespace

OwnerPointer recoveryOwner()
{
    startCleanupThread();
    return OwnerPointer(new RecoveryDirectoryOwner(), releaseOwner);
}

} // namespace detail

int lockRecoveryLease(const std::filesystem::path& leasePath, bool create) noexcept
{
    int flags = open_flags::readWrite | open_flags::noFollow;
    if (create)
        flags |= open_flags::create | open_flags::exclusive;
    const int descriptor = openRegularFile(leasePath, flags, 0600);
    if (descriptor < 0)
        return -1;

    FileStatus status;
    if (statDescriptor(descriptor, status) != 0 || !isRegularFile(status) || status.size != 0) {
        closeDescriptor(descriptor);
        errno = EINVAL;
        return -1;
    }

    // An open-file-description lock: it belongs to this descriptor, not to the
    // process, so a second owner in this process is refused like one elsewhere.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end, however large the file grows
    if (::fcntl(descriptor, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        closeDescriptor(descriptor);
        errno = (error == EAGAIN || error == EACCES) ? EAGAIN : EIO;
        return -1;
    }
    return descriptor;
}

void assignRecoveryOwner(const std::filesystem::path& folder)
{
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        detail::throwErrno(errno, "Inspect new recovery directory");
    if (!S_ISDIR(info.st_mode))
        throw std::runtime_error("The new recovery directory is missing or redirected.");
    if (info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700)
        return;

    // Made by this process, so it can only differ in its mode bits: set them on
    // the folder itself (never through a link) and confirm.
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0)
        detail::throwErrno(errno, "Open new recovery directory ownership");
    struct stat opened {};
    const bool same = ::fstat(directory, &opened) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino
        && S_ISDIR(opened.st_mode);
    if (!same) {
        closeDescriptor(directory);
        throw std::runtime_error("The new recovery directory changed before ownership was assigned.");
    }
    const bool changed = ::fchmod(directory, 0700) == 0 && ::fstat(directory, &opened) == 0;
    closeDescriptor(directory);
    if (!changed || opened.st_uid != ::geteuid() || (opened.st_mode & 07777) != 0700)
        throw std::runtime_error("The new recovery directory owner could not be confirmed.");
}

bool isOwnedRecoveryDirectory(const std::filesystem::path& folder, const FileStatus& identity) noexcept
{
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && static_cast<std::uint64_t>(info.st_dev) == identity.device
        && static_cast<std::uint64_t>(info.st_ino) == identity.inode && info.st_uid == ::geteuid()
        && (info.st_mode & 0777) == 0700;
}

detail::OwnerPointer createRecoveryStaging(const std::filesystem::path& parent, const std::string& kind,
                                           const std::string& targetName, const std::string& payloadName)
{
    // Reconciliation in another process removes a private folder that has no
    // journal and no held lease yet, taking it for one a killed creator left.
    // Such a folder vanishes (or its lease does) under its new owner, which
    // then simply makes another.
    constexpr int attempts = 4;
    for (int attempt = 1;; ++attempt) {
        auto owner = detail::recoveryOwner();
        std::string name = (parent / (std::string(recoveryFolderPrefix) + "XXXXXX")).string();
        if (!makeTemporaryDirectory(name))
            detail::throwErrno(errno, "Stage recovery storage");
        owner->directory = name;
        owner->kind = kind;
        owner->targetName = targetName;
        owner->payloadName = payloadName;

        assignRecoveryOwner(owner->directory);
        const auto lease = owner->directory / ".lease";
        if (const int fault = detail::recoveryFault("lease private folder"))
            errno = fault;
        else
            owner->leaseDescriptor = lockRecoveryLease(lease, true);
        const int error = errno;
        FileStatus held;
        FileStatus named;
        const bool kept = owner->leaseDescriptor >= 0 && statDescriptor(owner->leaseDescriptor, held) == 0
            && statPathNoFollow(lease, named) == 0 && held.device == named.device && held.inode == named.inode;
        if (!kept) {
            const bool taken = owner->leaseDescriptor >= 0 || error == ENOENT || error == EAGAIN;
            if (taken && attempt < attempts) {
                owner->directory.clear(); // what is left there is the other process's to remove
                continue;
            }
            throw std::runtime_error("Could not lock private recovery storage.");
        }
        writeRecoveryJournal(*owner);
        reportRecoveryStage(0);
        return owner;
    }
}

void markRecoveryReady(detail::RecoveryDirectoryOwner& owner, const std::filesystem::path& payload,
                       const std::filesystem::path& previous)
{
    const auto fingerprint = fingerprintRecoveryTree(payload, true);
    owner.payloadFingerprint = fingerprint.text;
    owner.payloadBytes = fingerprint.bytes;
    if (!previous.empty()) {
        const auto displaced = fingerprintRecoveryTree(previous, true);
        owner.previousFingerprint = displaced.text;
        owner.previousBytes = displaced.bytes;
    }
    owner.state = "ready";
    writeRecoveryJournal(owner);
    reportRecoveryStage(1);
}

} // namespace velmora::recovery_storage
