#pragma once

// Which song the edits in a recovery package belong to, kept inside the package so that
// it is as whole as the package itself: the song's path (empty for a song never saved)
// and the digest of its manifest as the song was on disk when the checkpoint was
// written. A start compares them with the song as it is now, so that no broken file
// beside the package can make saved work look unsaved, or unsaved work look saved.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

// The origin's file name inside the package folder.
inline constexpr const char* recoveryOriginName = "Recovery origin.json";

struct RecoveryOrigin {
    std::filesystem::path song; // empty: the song was never saved
    std::string songDigest; // SHA-256 of the song's manifest; empty when it could not be read
    std::int64_t writtenAt = 0; // milliseconds since 1970, when the checkpoint was written
};

// The SHA-256 of the manifest of the project at `project` (a package's "Project.vlm", or
// the single file); empty when it cannot be read.
std::string projectManifestDigest(const std::filesystem::path& project) noexcept;

// Writes the origin into the package folder `package` (a checkpoint being prepared): the
// song at `song` as it is now, or a song never saved. Throws with the user's sentence
// when the file cannot be written.
void writeRecoveryOrigin(const std::filesystem::path& package, const std::optional<std::filesystem::path>& song);

// The origin the package holds; none for a package written without one (by an older
// build) or with one that cannot be read.
std::optional<RecoveryOrigin> readRecoveryOrigin(const std::filesystem::path& package) noexcept;

} // namespace velmora
