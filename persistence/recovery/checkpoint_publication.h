#pragma once

// Publishing a history checkpoint into "Project History". The checkpoint is
// built complete in a private recovery folder inside "Project History", then
// moved into view in a fixed order that never replaces anything: marker
// written and flushed in the private folder, marker renamed into view,
// checkpoint renamed into view (open audio inside it moved onto retained copies
// first). Every intermediate state is complete or described by the private
// folder's journal, so reconciliation can finish or undo it. Worker thread only.

#include <filesystem>
#include <functional>
#include <memory>

namespace velmora {
struct Song;
} // namespace velmora

namespace velmora::recovery_storage {

namespace detail {
struct RecoveryDirectoryOwner;
} // namespace detail

using ProjectWriterFunction = std::function<void(const Song&, const std::filesystem::path&)>;

// History checkpoint of an existing project (companions included). true when
// published, false when an equivalent checkpoint exists already.
bool checkpointProjectCopy(const std::filesystem::path& source, const std::filesystem::path& destination);

// History checkpoint of a song written by the given writer; results as above.
bool checkpointWrittenSong(const Song& song, const std::filesystem::path& destination,
                           const ProjectWriterFunction& writer);

// Publishes a staged checkpoint whose owner's journal is "ready". Rolls back
// only the marker it published, and only while that marker is unchanged.
bool publishRecoveryCheckpoint(const std::filesystem::path& staged, const std::filesystem::path& destination,
                               const std::shared_ptr<detail::RecoveryDirectoryOwner>& owner);

} // namespace velmora::recovery_storage
