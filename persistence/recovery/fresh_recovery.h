#pragma once

// The fresh recovery package: every scheduled recovery save writes the song
// into a new package inside a private recovery folder beside the package, then
// swaps it in with renames that never replace anything:
//   (A) old package in place, new one staged
//   (B) old one moved to the private folder as "Previous.vlmp"
//   (C) new one moved into place
//   (D) old one moved to the staging name, deleted with the private folder.
// A failure either restores the old package or leaves it, with the journal, in
// the private folder for reconciliation. Worker thread only.

#include "persistence/recovery/checkpoint_publication.h"

#include <filesystem>

namespace velmora::recovery_storage {

// Writes the song as the new recovery package at the destination (a ".vlmp"
// path in any letter case, or an existing folder; anything else is written
// directly by the writer). carriesRecordingState: the song brings its own
// recording state.
void writeFreshRecovery(const Song& song, const std::filesystem::path& destination, const ProjectWriterFunction& writer,
                        bool carriesRecordingState);

// Removes media files of a staged package that its manifest does not quote.
void pruneUnreferencedMedia(const std::filesystem::path& staged);

} // namespace velmora::recovery_storage
