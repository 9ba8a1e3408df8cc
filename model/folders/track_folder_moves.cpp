/*
 * Turns menu and drag requests into a single insertTrackFolderItem call by working out a
 * destination list and an index that already discounts the moved item. moveTrackFolderItem chooses
 * between an into move and a sibling move, and canMoveIntoTrackFolder tries the move on a copy.
 */
#include "model/folders/track_folder_moves.h"

#include "model/folders/track_folder_edits.h"

namespace velmora {

std::pair<std::string, std::size_t> locateTrackFolderParent(const TrackFolderState& state, const TrackFolderChild& item)
{
    for (std::size_t i = 0; i < state.roots.size(); ++i)
        if (state.roots[i] == item)
            return {std::string{}, i};
    for (const auto& folder : state.folders)
        for (std::size_t i = 0; i < folder.children.size(); ++i)
            if (folder.children[i] == item)
                return {folder.id, i};
    throw TrackFolderError("The selected track or folder is no longer available.");
}

void moveIntoTrackFolder(TrackFolderState& state, const Song& song, const TrackFolderChild& item,
                         const std::string& destinationFolderId)
{
    const std::vector<TrackFolderChild>* children = &state.roots;
    if (!destinationFolderId.empty()) {
        const TrackFolder* folder = state.findFolder(destinationFolderId);
        if (folder == nullptr)
            throw TrackFolderError("The destination folder is no longer available.");
        children = &folder->children;
    }
    std::size_t index = children->size();
    // An item already in this list lowers the end by one, because the insert position counts
    // without it: with three children including the item, the index is 2, not 3.
    for (const auto& child : *children)
        if (child == item) {
            --index;
            break;
        }
    insertTrackFolderItem(state, song, item, destinationFolderId, index);
}

void moveTrackFolderItem(TrackFolderState& state, const Song& song, const TrackFolderChild& item,
                         const TrackFolderChild& target, bool after, bool into)
{
    if (item == target)
        return;
    // With a track as target, into has no effect and the move falls through to before or after.
    if (into && target.kind == TrackFolderChild::Kind::folder) {
        moveIntoTrackFolder(state, song, item, target.id);
        return;
    }
    const auto [itemParent, itemIndex] = locateTrackFolderParent(state, item);
    const auto [targetParent, targetIndex] = locateTrackFolderParent(state, target);
    std::size_t index = targetIndex + (after ? 1 : 0);
    // Moving index 1 to after index 3 gives 4, then 3 once the item has left; moving index 3 to
    // before index 1 stays at 1.
    if (itemParent == targetParent && itemIndex < index)
        --index;
    insertTrackFolderItem(state, song, item, targetParent, index);
}

bool canMoveIntoTrackFolder(const TrackFolderState& state, const Song& song, const TrackFolderChild& item,
                            const std::string& destinationFolderId)
{
    TrackFolderState copy = state;
    try {
        moveIntoTrackFolder(copy, song, item, destinationFolderId);
    } catch (const std::exception&) {
        return false;
    }
    // Putting the item back where it stood succeeds without a change, so the comparison answers
    // false.
    return !(copy == state);
}

} // namespace velmora
