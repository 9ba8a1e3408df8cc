#pragma once

// Private folders beside the user's files: a save's candidate and staged audio,
// the retained copies of an opened project, one MIDI capsule each. A folder is
// owned through a shared DirectoryLease; when the last owner lets go the lease
// goes onto a lock-free queue and one reaper thread per process deletes the
// folder, so no owner ever waits for a deletion.
//
// Every live private folder also holds a shared advisory lock on the folder
// itself. A process that crashed leaves folders nobody locks; the first
// privateDirectory beside them in a later run (or reclaimAbandonedRecordingFolders)
// removes them, while folders of a live save in any process stay.

#include <filesystem>
#include <memory>
#include <string_view>

namespace velmora {
class DirectoryLease {
public:
    DirectoryLease() = default;
    ~DirectoryLease();
    DirectoryLease(const DirectoryLease&) = delete;
    DirectoryLease& operator=(const DirectoryLease&) = delete;

    // Empty until the folder exists.
    const std::filesystem::path& path() const noexcept { return folder; }

private:
    friend struct DirectoryReaper;
    template <typename>
    friend class RetirementQueue;
    friend std::shared_ptr<DirectoryLease> privateDirectory(const std::filesystem::path& parent);

    std::filesystem::path folder;
    int lockDescriptor = -1;
    DirectoryLease* next = nullptr;
};

inline constexpr const char* privateRecordingFolderTemplate = ".velmora-recording-owned-XXXXXX";

// A new ".velmora-recording-owned-XXXXXX" folder in the parent. Refusals:
// "Recording storage directory is unavailable." (parent not a real directory),
// std::system_error "Create private recording storage", and a resource error
// when the reaper thread cannot start.
std::shared_ptr<DirectoryLease> privateDirectory(const std::filesystem::path& parent);

// A shared lock on a private folder for as long as the returned handle lives;
// null when the folder cannot be opened. Staging folders take one too.
std::shared_ptr<void> holdPrivateRecordingFolder(const std::filesystem::path& folder);

// An exclusive lock on a private folder that no live process holds, for as
// long as the returned handle lives: the folder of a process that ended, whose
// contents may then be taken. Null when someone holds it or it cannot be opened.
std::shared_ptr<void> claimAbandonedRecordingFolder(const std::filesystem::path& folder);

// ".velmora-recording-XXXXXX" or ".velmora-recording-owned-XXXXXX": the name of
// a private recording folder (live or abandoned).
bool isPrivateRecordingFolderName(std::string_view name) noexcept;

// Removes ".velmora-recording-XXXXXX" and ".velmora-recording-owned-XXXXXX"
// folders in the parent that no live process holds. Never throws; returns how
// many were removed.
std::size_t reclaimAbandonedRecordingFolders(const std::filesystem::path& parent) noexcept;

namespace recording_detail {
// Test support: how many released leases the reaper has finished.
std::uint64_t reapedLeaseCount() noexcept;
} // namespace recording_detail
} // namespace velmora
