#pragma once

// Managed project history: "Project History" beside the recovery package holds
// history checkpoints (package folders or single project files) and, for each
// managed one, a retention marker ".velmora-history-<name>.meta":
//   VELMORA_MANAGED_HISTORY 2          (version 1 is still read, never written)
//   "<checkpoint file name>"           std::quoted
//   "<recovery fingerprint text>"      std::quoted
//   <fingerprint byte total>
// A checkpoint is managed (counted, ordered, retired automatically) only while
// its marker is present and still describes it exactly; anything else in the
// folder is left alone. Worker thread only.

#include "persistence/neighbour_services.h"
#include "persistence/recovery/file_versions.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::recovery_storage {

inline constexpr std::uint64_t historyMarkerByteLimit = 8'192;

struct ManagedHistoryEntry {
    std::filesystem::path checkpoint;
    std::filesystem::path marker;
    std::string signature;
    std::uint64_t bytes = 0;
    std::int64_t markerTime = 0;
    bool digest = true; // a version-2 marker: fingerprints are taken with the digest flag
};

// True when the name ends in "-recovery.vlmp", "-project.vlmp", "-recovery.vlm" or "-project.vlm".
bool isHistoryCheckpointName(const std::string& name);

// ".velmora-history-" + the checkpoint's file name + ".meta", beside the checkpoint.
std::filesystem::path historyMarkerPath(const std::filesystem::path& checkpoint);

// Writes a new marker (created exclusively, flushed, closed) and returns its path.
std::filesystem::path writeRetentionMarker(const RecoveryFingerprint& fingerprint,
                                           const std::filesystem::path& checkpoint,
                                           const std::filesystem::path& marker);

// The confirmed managed checkpoints, oldest first (marker time, then path).
// Throws "Project History must be an ordinary directory." for a link or file;
// one marker's content never fails the listing.
std::vector<ManagedHistoryEntry> listManagedHistory(const std::filesystem::path& folder);

// Removes the version-2 marker of a missing checkpoint when it describes exactly this fingerprint.
void removeOrphanHistoryMarker(const std::filesystem::path& checkpoint, const std::string& signature,
                               std::uint64_t bytes);

// Admits a confirmed recording project package saved into "Project History":
// true when its marker was published, false when it was already managed.
bool admitRecordingCheckpoint(const persistence_seam::RecordingProjectPublication& receipt);

} // namespace velmora::recovery_storage
