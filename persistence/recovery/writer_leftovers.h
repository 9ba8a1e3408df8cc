#pragma once

// What our own writers leave in a private recovery folder when their process
// dies: a folder that never got its first journal, a journal rewrite cut short,
// the recording writer's private folder, a release cut short. Each is
// recognised by its name and resolved only while nobody alive holds it, so
// that reconciliation can judge the folder instead of keeping it for review.

#include <filesystem>

namespace velmora::recovery_storage {

// Removes a private folder whose creator died before its first journal was in
// place: it may hold nothing but a free ".lease" and a ".journal-next". true
// when the folder is gone. Never throws.
bool removeUnjournaledFolder(const std::filesystem::path& folder) noexcept;

// In an adopted folder (its lease held by the caller): removes a ".journal-next"
// a killed journal rewrite left, and the recording writer's private folders
// that no live process holds (throws when one of those is still held). Given
// the package that writer was building (empty: none), first does the writer's
// own last moves: the take state ("RecordingState") and the track-folder
// organisation ("WorkspaceState") it had prepared in its candidate but not yet
// moved in go into the package, which is judged whole afterwards. true when
// something prepared could not be moved in (the package already holds an item
// of that name, or the candidate is a single file): the writer's folders then
// stay, and so must the package, for review.
bool clearDeadWriterLeftovers(const std::filesystem::path& folder, const std::filesystem::path& package);

// The folder's owner had released it for deletion when its process died.
bool wasReleasedForDeletion(const std::filesystem::path& folder);

} // namespace velmora::recovery_storage
