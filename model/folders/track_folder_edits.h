#pragma once

// Edits of the track folder organisation. Each takes the current state with
// the current song, builds the result on a copy, validates the copy against the
// song and only then replaces the caller's state; every failure is a
// TrackFolderError and leaves the state exactly as it was. The caller commits
// the new state as one undo step (DocumentSession::commitTrackFolders).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/folders/track_folder_state.h"

namespace velmora {

struct Song;

// Puts the items (all from one parent list), or nothing, into a new folder that
// takes the place of the first of them in the parent's order.
void groupIntoTrackFolder(TrackFolderState& state, const Song& song, const std::string& folderId,
                          const std::string& name, const std::vector<TrackFolderChild>& items);

// Moves an item to a position of a folder's children (empty destination: the roots);
// the position counts after the item was taken out.
void insertTrackFolderItem(TrackFolderState& state, const Song& song, const TrackFolderChild& item,
                           std::string_view destinationFolderId, std::size_t position);

// Dissolves a folder into its parent, in place.
void removeTrackFolder(TrackFolderState& state, const Song& song, std::string_view folderId);

void renameTrackFolder(TrackFolderState& state, const Song& song, std::string_view folderId, const std::string& name);

void setTrackFolderCollapsed(TrackFolderState& state, const Song& song, std::string_view folderId, bool collapsed);

// Adapts a state to the song's tracks: entries of missing tracks dropped, new
// tracks appended to the roots in track order. Null stays null; an unchanged
// state comes back as the same pointer.
std::shared_ptr<const TrackFolderState>
reconcileTrackFolderState(const std::shared_ptr<const TrackFolderState>& folders, const Song& song);

struct TrackFolderLocation {
    const std::vector<TrackFolderChild>* list = nullptr; // the roots or a folder's children
    std::size_t index = 0;
};

// Where the item stands: the roots first, then each folder in folders order.
// "Folder item no longer exists." when it stands nowhere.
TrackFolderLocation locateTrackFolderItem(const TrackFolderState& state, const TrackFolderChild& item);

} // namespace velmora
