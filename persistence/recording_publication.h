#pragma once

// Writing a project that carries takes, comps, retained take groups or track
// folders: the persistence worker binds to every request a recording-aware
// writer that hands such a project to the recording store's saveRecordingProject
// (musical document, Recording State and companions published as one pair,
// detached take groups archived in projects of their own), confirms the pair at
// its final location, and after a failure finds out how much reached the disk.
// Worker thread only; internal to the service.

#include "persistence/persistence_service.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::persistence_detail {

struct Request;
struct WorkerEnvironment;

// Where a retained take group was archived, kept for the life of the service.
struct ArchiveRegistration {
    std::weak_ptr<const RecordingSessionState> owner;
    std::uint64_t groupIndex = 0;
    std::filesystem::path archivePath; // "<archive folder>/Retained takes <uuid>.vlmp"
    std::optional<FileVersion> version; // set once the archive was published and verified
};

// A random version-4 UUID text (lowercase 8-4-4-4-12) from a per-thread
// MT19937-64 seeded once from the system's random source.
std::string freshRecordingIdentifier();

// The target of a recording save at a path whose version was just inspected:
// the canonical path, the version's digests as the expected fingerprints, two fresh identifiers.
RecordingProjectTarget recordingTargetOf(const std::filesystem::path& path, const FileVersion& version);

bool hasRecordingContent(const EditContext& context);

// Writes the snapshot at the path: as a recording project when the request
// includes recording and carries recording content or lands on a destination
// with companion state, otherwise with the configured project writer. Sets the
// request's recording outcome; throws on failure.
void writeWithRecording(Request& request, const WorkerEnvironment& environment, const Song& snapshot,
                        const std::filesystem::path& path);

// Proves that the pair written for the request now lies at the final path;
// "The saved recording pair could not be confirmed at its final location.".
void confirmRecordingPublication(Request& request, const WorkerEnvironment& environment,
                                 const std::filesystem::path& finalPath);

// After a failed request: records in the outcome how much of the publication
// is on disk. Never throws.
void analyseFailedPublication(Request& request, bool durabilityUnconfirmed) noexcept;

} // namespace velmora::persistence_detail
