#pragma once

// Copying a project into a recovery checkpoint: a complete copy that shares
// nothing with its source (every file copied byte for byte, never linked),
// built inside a private recovery folder before it is published. A single file
// with companion state becomes a portable package; a package keeps only the
// media its manifest quotes. Free space is tested before every file. Runs on
// the persistence worker.

#include <filesystem>

namespace velmora::recovery_storage {

// Builds the checkpoint at the destination, a fresh path; companions are always
// included. The copy is made under "." + the destination's name + ".copy-" and
// six characters beside it and renamed to the destination once whole. Stops at
// the first error and throws; what was copied stays under the hidden name (the
// private folder's owner removes it).
void prepareCheckpointCopy(const std::filesystem::path& source, const std::filesystem::path& destination);

// One regular file, after the free-space test (its size plus 16 MiB must be available).
void copyRecoveryFile(const std::filesystem::path& source, const std::filesystem::path& destination);

// A regular file or a folder tree; any link or special entry is refused.
void copyRecoveryTree(const std::filesystem::path& source, const std::filesystem::path& destination);

} // namespace velmora::recovery_storage
