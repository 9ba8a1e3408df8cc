#pragma once

// What a save destination looked like (its FileVersion) and the checks that
// nobody else changed, moved or removed it meanwhile. Nothing here writes.

#include "persistence/file_version.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

// Fingerprints the destination and its companions (recording state, Windows
// state, workspace state) without following links. Throws std::invalid_argument
// for an empty path or one with NUL, std::system_error "Inspect project
// destination" when the status query fails, std::runtime_error for a link or a
// special file and for a package without manifest, and SaveConflict when the
// destination or a companion folder changed while it was inspected.
persistence_detail::FileVersion inspectProjectDestination(const std::filesystem::path& destination);

// Component text of one file: "missing", "unavailable:<errno>", "unsupported:<status>" or its version text.
std::string fingerprintComponent(const std::filesystem::path& path, std::uint64_t byteLimit);

// "unavailable:" and the number in decimal.
std::string formatUnavailable(int error);

bool isUsableFingerprint(const std::string& component);
bool hasCompanionState(const persistence_detail::FileVersion& version);

// The check right before a written project takes the destination: when the
// request carries the version its caller saw, the destination must still have it.
void requireUnchangedBeforePublication(const std::filesystem::path& destination,
                                       const std::optional<persistence_detail::FileVersion>& expected);

struct ExpectedDestinationDigests {
    std::string manifestDigest;
    std::optional<std::string> recordingManifestDigest;
    std::optional<std::string> windowsStateDigest;
    std::optional<std::string> trackFoldersDigest;
};

// Re-inspects a destination and throws SaveConflict unless its digests are the expected ones.
void requireUnchangedDestination(const std::filesystem::path& destination, const ExpectedDestinationDigests& expected);

} // namespace velmora
