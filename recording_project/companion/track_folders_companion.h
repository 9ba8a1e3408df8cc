#pragma once

// The folder organisation of a saved project: "Folders.json" in its
// workspace-state folder, a folder document bound to the SHA-256 of the
// musical document. A save writes it before the musical document; the one it
// replaces is kept in "Previous" under the musical digest it belongs to, so an
// open after a save stopped between the two restores the matching copy.
// "Previous/.velmora-owned" lists the copies this program wrote (and may
// therefore replace or delete); anything else there is preserved.
//
// Stages: "before-folder-load", "before-folder-publication",
// "after-folder-publication", "before-folder-recovery-prune"; the cancel
// predicate of the options is consulted at each (RecordingStorageCancelled
// always propagates). Runs on the thread that saves or opens the project.

#include "recording_project/state_folder/recording_storage_options.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

struct Song;
struct TrackFolderState;

struct TrackFolderLoadResult {
    enum class Status : std::uint32_t {
        None = 0, // no companion
        Applied = 1, // folders returned
        FlatTrackList = 2, // the companion belongs to another version; nothing applied
        NotApplied = 3, // the companion was refused
    };

    Status status = Status::None;
    std::shared_ptr<const TrackFolderState> folders; // with Applied only
    std::optional<std::string> companionDigest; // "Folders.json" as found when the load began
    std::string message; // for the user; empty unless something was restored or refused
};

inline constexpr std::uint64_t folderRecoveryByteLimit = 8'388'608;
inline constexpr std::size_t folderRecoveryMarkerEntryLimit = 1024;

std::optional<std::string> inspectTrackFoldersCompanion(const std::filesystem::path& project,
                                                        const RecordingStorageOptions& options = {});

// Writes "Folders.json" for the musical digest (the state, or the flat
// organisation of the song when none is given) and returns its digest. The
// companion on disk must have the expected digest (none: must not exist); the
// one it replaces is preserved in "Previous" first. Every failure propagates;
// "Folders.json" changes only by its one atomic publication.
std::optional<std::string> writeTrackFoldersCompanion(const std::filesystem::path& project, const Song& song,
                                                      const std::shared_ptr<const TrackFolderState>& folders,
                                                      const std::string& musicalSha256,
                                                      const std::optional<std::string>& expectedDigest,
                                                      const RecordingStorageOptions& options = {});

// Never writes or deletes a file; only cancellation throws.
TrackFolderLoadResult loadTrackFoldersCompanion(const std::filesystem::path& project, const Song& song,
                                                const std::string& musicalSha256,
                                                const RecordingStorageOptions& options = {});

// After a confirmed save: deletes the owned recovery copies of every version
// but the current one and the kept one, forgetting listed copies that changed.
void removeStaleCompanions(const std::filesystem::path& project, const std::string& currentFingerprint,
                           const std::optional<std::string>& keepFingerprint,
                           const RecordingStorageOptions& options = {});

// Fingerprint -> copy digest; empty when there is no marker.
std::map<std::string, std::string> readFolderRecoveryMarker(const std::filesystem::path& recoveryDirectory);
void writeFolderRecoveryMarker(const std::filesystem::path& recoveryDirectory,
                               const std::map<std::string, std::string>& entries);

} // namespace velmora
