#pragma once

// Private recovery folders: every unit of crash-recovery work is prepared in a
// folder ".velmora-recovery-XXXXXX" beside the place where its result will be
// published. The folder is private (0700, owned by the current user), holds a
// ".lease" file locked for as long as a live owner record exists (also across
// processes), and carries a journal ".journal" saying what the work is, what it
// will publish and how far it got, so that a later run can tell interrupted
// work from foreign data.
//
// Journal format (at most 8,192 bytes, every line ends with one LF):
//   VELMORA_RECOVERY_WORK 1
//   <device> <inode>                       of the folder itself
//   "<kind>" "<targetName>" "<payloadName>"
//   "<state>"
//   "<payloadFingerprint>" <payloadBytes>
//   "<previousFingerprint>" <previousBytes>
// Quoted fields escape '"' and '\' with a backslash. The reader is strict: a
// journal that holds anything else is refused as a whole, never half-applied.

#include "platform/files/file_status.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::recovery_storage {

namespace detail {

// Owner of one private folder; always held through the shared pointer made by
// recoveryOwner. When the last reference goes, a folder with removeOnRelease is
// deleted (payload first, journal and lease last) and the lease is given up:
// at once on a thread running a persistence request, else on the recovery
// cleanup thread. One thread at a time works with a record.
struct RecoveryDirectoryOwner {
    RecoveryDirectoryOwner* next = nullptr; // link of the cleanup queue
    std::filesystem::path directory;
    int leaseDescriptor = -1;
    bool removeOnRelease = true;
    std::string kind; // "recovery", "checkpoint" or "retirement"
    std::string targetName; // file name in the parent under which the payload is published
    std::string payloadName; // file name of the payload inside the folder
    std::string state = "preparing"; // "preparing", "ready" or "published"
    std::string payloadFingerprint;
    std::string previousFingerprint;
    std::uint64_t payloadBytes = 0;
    std::uint64_t previousBytes = 0;
};

using OwnerPointer = std::shared_ptr<RecoveryDirectoryOwner>;

// A fresh owner. The first call starts the process-wide recovery cleanup thread;
// when it cannot start the call throws and the next call tries again.
OwnerPointer recoveryOwner();

} // namespace detail

inline constexpr std::uint64_t recoveryJournalByteLimit = 8'192;
inline constexpr std::string_view recoveryFolderPrefix = ".velmora-recovery-";
// Written by an owner that releases its folder for deletion, before anything
// goes: a folder that still holds it was being deleted when its process died,
// and reconciliation finishes the deletion.
inline constexpr const char* releaseMarkerName = ".released";

// A new private folder inside the parent, leased and journaled in state "preparing"; reports stage 0.
detail::OwnerPointer createRecoveryStaging(const std::filesystem::path& parent, const std::string& kind,
                                           const std::string& targetName, const std::string& payloadName);

// Confirms that a folder this process just created is a private directory of the current user.
void assignRecoveryOwner(const std::filesystem::path& folder);

// The folder still has this identity, is no link, belongs to the current user and is private. Never throws.
bool isOwnedRecoveryDirectory(const std::filesystem::path& folder, const FileStatus& identity) noexcept;

// Descriptor of the locked, empty ".lease" file, or -1 with errno (EAGAIN: held elsewhere).
int lockRecoveryLease(const std::filesystem::path& leasePath, bool create) noexcept;

// Writes the owner's fields as the journal of its folder, through ".journal-next".
void writeRecoveryJournal(const detail::RecoveryDirectoryOwner& owner);

// Records the fingerprints, sets "ready", rewrites the journal, reports stage 1.
void markRecoveryReady(detail::RecoveryDirectoryOwner& owner, const std::filesystem::path& payload,
                       const std::filesystem::path& previous);

// An adopted owner (removeOnRelease false, lease held) of an existing private
// folder, or null. busy is set when another live owner holds the lease.
detail::OwnerPointer readRecoveryJournal(const std::filesystem::path& folder, bool& busy);

bool isSafeRecoveryName(const std::string& name);
bool isSaveStagingName(const std::string& name, const std::string& payloadName);
// "." + payload name + ".copy-" and six letters or digits: a checkpoint copy
// still being made (prepareCheckpointCopy), never judged as the payload.
inline constexpr const char* copyStagingInfix = ".copy-";
bool isCopyStagingName(const std::string& name, const std::string& payloadName);
bool isPathWithin(const std::filesystem::path& base, const std::filesystem::path& candidate);

} // namespace velmora::recovery_storage
