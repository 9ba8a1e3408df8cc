#pragma once

// The file rules shared by the recording project save and load: the safe form
// of a project path, where a recording project may be saved, folder checks, a
// walk proving a project tree holds only real folders and regular files, the
// copy of an immutable source into private storage, the staging of retained
// audio, the free-space rule, and the check that a take state's sources are all
// in the session's resources. Free functions without state on the caller's
// thread; the policy is that of the Recording State folder (no "..", no
// links, real parents), with messages of their own.

#include "recording_project/state_folder/recording_paths.h"
#include "recording_project/state_folder/recording_storage_options.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace velmora {
struct AudioAsset;
struct RecordingAudioSource;
struct RecordingSessionResources;
struct RecordingState;
struct Song;

inline constexpr std::uint64_t recordingAudioSourceLimit = 17'179'869'184; // 16 GiB

// resolveRecordingPath with "Recording project path is empty.", "Recording
// project paths cannot traverse parent folders.", "Recording project paths
// cannot follow symbolic links.", "Recording project parent is not a
// directory." and std::system_error "Inspect recording project path".
std::filesystem::path resolveRecordingProjectPath(const std::filesystem::path& path);

// "Recording storage directory is unavailable." unless a real directory.
void requireRecordingStorageDirectory(const std::filesystem::path& path);

// True when a file or folder is there; std::system_error "Inspect recording project item".
bool recordingProjectItemExists(const std::filesystem::path& path);

// Creates one folder (an existing one is accepted); file-system error
// "Create recording project directory"; then checks it and its parent.
void createRecordingProjectDirectory(const std::filesystem::path& path);

// "Not enough disk space to stage the recording project."
void requireProjectStagingSpace(const std::filesystem::path& folder, std::uint64_t byteCount);

// Writes every byte; std::system_error "Write recording project (check free space)".
void writeAllRecordingProjectData(int descriptor, const void* bytes, std::size_t count);

// The identity of an existing regular file: std::system_error "Inspect
// recording source" (a missing file included), "Recording source is not a
// regular file." for anything else.
RecordingFileIdentity inspectRecordingSource(const std::filesystem::path& path);
RecordingFileIdentity inspectOpenRecordingSource(int descriptor);

// A save destination: "Choose a .vlmp or .vlm recording project.", "Choose a
// recording project outside an existing package.", and a real parent folder.
void requireRecordingProjectTarget(const std::filesystem::path& path);

// Proves the tree holds only real folders (at most nine levels) and regular
// files: "Recording project nesting is too deep.", "Recording source is not a
// regular file."; stage "flush-project-directory" per entry. Callers pass depth 0.
void checkRecordingProjectTree(const std::filesystem::path& folder, const RecordingStorageOptions& options,
                               int depth = 0);

// Copies a file that must not change into a new private file in 1 MiB blocks,
// flushes it and proves the copy's digest is the expected one. Refusals:
// "Recording source exceeds its size limit.", "Recording source changed before
// copying.", "Recording source ended while copying.", "Recording source changed
// while copying.", "Copied recording source checksum differs.", system errors
// "Open recording source", "Stage immutable recording source", "Read recording
// source", "Flush immutable recording source". Stages "before-source-open",
// "copy-block" per block, "before-file-flush".
void copyImmutableRecordingSource(const std::filesystem::path& source, const std::filesystem::path& destination,
                                  const std::string& expectedSha256, std::uint64_t limit,
                                  const RecordingStorageOptions& options);

// Writes the asset's PCM bytes as the source's file in 1 MiB blocks (stage
// "write-original-block") and proves its digest: "Retained original audio
// checksum differs."; a file already there (a second source with the same
// digest) is only compared: "Duplicate audio source checksum differs.".
void stageRetainedAudio(const AudioAsset& asset, const RecordingAudioSource& source,
                        const std::filesystem::path& destination, const RecordingStorageOptions& options);

// The take state is valid and every source it names is in the resources, with
// matching metadata and capsule provenance, and the state fits the song.
void checkRetainedRecordingSources(const RecordingState& state, const Song& song,
                                   const std::shared_ptr<const RecordingSessionResources>& resources);
} // namespace velmora
