#pragma once

// The rules by which publication, reconciliation, history and fresh recovery
// judge a checkpoint: where a project's companions lie, whether a checkpoint is
// consistent, what its manifest references, what else its package holds, and
// how to force it to disk. Called on the persistence worker only. No entry type
// is ever decided by following a link.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmora::recovery_storage {

bool existsWithoutFollowing(const std::filesystem::path& path);

// "RecordingState" inside a package folder; ".<name>.recording-state" beside a file (also when missing).
std::filesystem::path recordingStatePath(const std::filesystem::path& project);
// ".<name>.windows-state" beside a single file.
std::filesystem::path windowsStatePath(const std::filesystem::path& project);
// The workspace-state folder of the project, from the weakly canonical form of its folder.
std::filesystem::path workspaceStatePath(const std::filesystem::path& project);

bool hasRecordingState(const std::filesystem::path& project);
// True for a package; for a single file, when any of its companions exists.
bool hasSupplementalState(const std::filesystem::path& project);

// The whole manifest ("Project.vlm" of a package, else the file); empty when missing.
std::string readProjectManifest(const std::filesystem::path& project);

// Every "<64 lowercase hex>.pcm" quoted in the manifest text.
std::set<std::string> referencedMediaNames(const std::string& manifest);

// Package entries other than the manifest and "Media": relative path to
// "directory" or the file's SHA-256. Empty for a single file.
std::map<std::filesystem::path, std::string> supplementalInventory(const std::filesystem::path& project);

// Throws unless the project opens and its take state and track folders (when
// present) load and match it.
void validateRecoveryCompanions(const std::filesystem::path& project);
bool isValidRecoveryCheckpoint(const std::filesystem::path& project) noexcept;

// The content fingerprint of the path is the expected one; any failure gives false.
bool matchesStorageSignature(const std::filesystem::path& path, const std::string& expectedFingerprint,
                             std::uint64_t expectedBytes) noexcept;

// Flushes a file to disk, or confirms that a directory is a real directory.
void confirmDurableEntry(const std::filesystem::path& path, bool isDirectory);
void confirmDirectories(const std::filesystem::path& first, const std::filesystem::path& second);
// Every file of the tree flushed, every folder confirmed, children first.
void confirmDurableTree(const std::filesystem::path& path);

// Entries named ".velmora-recovery-*" in the project's folder, then in the path itself.
std::vector<std::filesystem::path> findPrivateRecoveryFolders(const std::filesystem::path& path);

} // namespace velmora::recovery_storage
