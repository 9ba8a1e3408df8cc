#pragma once

// Moves of one folder item that the folder menu and the folder drag make: to the
// end of a folder (or of the root level), or before, after or into another item.
// Like the other folder edits they validate a copy and leave the state as it was
// on any TrackFolderError.

#include <string>

#include "model/folders/track_folder_state.h"

namespace velmora {

struct Song;

// The item last among the destination's children (empty identity: the root level).
void moveIntoTrackFolder(TrackFolderState& state, const Song& song, const TrackFolderChild& item,
                         const std::string& destinationFolderId);

// The item before or after the target, or with `into` at the end of a target folder.
void moveTrackFolderItem(TrackFolderState& state, const Song& song, const TrackFolderChild& item,
                         const TrackFolderChild& target, bool after, bool into);

// Whether moving the item into the destination would succeed and change something.
bool canMoveIntoTrackFolder(const TrackFolderState& state, const Song& song, const TrackFolderChild& item,
                            const std::string& destinationFolderId);

// The item's parent folder (empty: the root level) and its index there; "The selected
// track or folder is no longer available." when it stands nowhere.
std::pair<std::string, std::size_t> locateTrackFolderParent(const TrackFolderState& state,
                                                            const TrackFolderChild& item);

} // namespace velmora
