#pragma once

// Publishing a prepared Recording State save. The immutable items move into
// the live folder first (each without replacing anything, or verified where it
// already exists), everything the new index points to is verified in place,
// and last "manifest.json" is replaced in one atomic rename. A crash at any
// moment leaves the project opening with its previous generation, or with the
// new one once the caller has committed the candidate. Runs on the caller's
// thread; other processes are not locked out, their changes are detected.
//
// The project save calls, on one prepared save: publishRecordingState,
// checkRecordingStateBeforeBaseCommit, then (after committing the candidate as
// the project's musical document) confirmIntendedPair.

#include <filesystem>

namespace velmora {
struct PreparedRecordingState;

// Moves the staged generation into place and replaces the index; sets
// indexPublished once the index is replaced (also when a later step throws).
// Stages "before-publish-objects", "before-publish-media" per PCM file,
// "before-publish-directory" per capsule and generation folder,
// "before-index-rename", "after-index-rename".
void publishRecordingState(PreparedRecordingState& prepared);

// Renames a staged folder into the live folder without replacing anything;
// std::system_error "Publish immutable recording directory".
void publishDirectory(const std::filesystem::path& staged, const std::filesystem::path& target);

// Proves, right before the caller commits the candidate, that nothing moved
// underneath the save.
void checkRecordingStateBeforeBaseCommit(const PreparedRecordingState& prepared);

// After the commit: a full load must give the published pair; sets pairConfirmed.
void confirmIntendedPair(PreparedRecordingState& prepared);
} // namespace velmora
