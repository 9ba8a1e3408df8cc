/*
 * Changes a folder organisation: groups, moves, removes, renames and collapses folders, and brings
 * the tree back in line with a song's tracks. Each edit works on a copy, validates it against the
 * song and only then moves it over the caller's state, so an exception leaves that state as it
 * was. Items are found by searching the root list and then every folder's children. The locations
 * and references this gives point into one particular state, so they must be taken from the copy
 * and not used after its lists have moved.
 */
#include "model/folders/track_folder_edits.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

#include "model/song.h"

namespace velmora {

namespace {

// The location holds a pointer to const because the search takes a const state. Casting that away
// is valid only when the location was found in this same non-const state, as all callers here
// ensure.
std::vector<TrackFolderChild>& mutableList(TrackFolderState& state, const TrackFolderLocation& location)
{
    return const_cast<std::vector<TrackFolderChild>&>(*location.list);
}

// The reference points into the folder list, so adding or erasing folders can invalidate it.
TrackFolder& requireFolder(TrackFolderState& state, std::string_view id)
{
    auto* folder = state.findFolder(id);
    if (folder == nullptr)
        throw TrackFolderError("Folder no longer exists.");
    return *folder;
}

} // namespace

// An item is matched by equality with the child entry. The result points into the given state and
// holds until the list it names, or the folder list around it, changes.
TrackFolderLocation locateTrackFolderItem(const TrackFolderState& state, const TrackFolderChild& item)
{
    const auto find = [&](const std::vector<TrackFolderChild>& list) -> std::optional<TrackFolderLocation> {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i] == item)
                return TrackFolderLocation{&list, i};
        return std::nullopt;
    };
    if (auto found = find(state.roots))
        return *found;
    for (const auto& folder : state.folders)
        if (auto found = find(folder.children))
            return *found;
    throw TrackFolderError("Folder item no longer exists.");
}

void groupIntoTrackFolder(TrackFolderState& state, const Song& song, const std::string& folderId,
                          const std::string& name, const std::vector<TrackFolderChild>& items)
{
    validateTrackFolderState(state, song);
    TrackFolderState copy = state;
    validateFolderIdentity(folderId);
    if (copy.findFolder(folderId) != nullptr)
        throw TrackFolderError("Folder identity already exists.");
    validateFolderName(name, maxTrackFolderNameBytes);

    // With nothing selected, an empty folder is added at the end of the root list.
    if (items.empty()) {
        copy.roots.push_back({TrackFolderChild::Kind::folder, folderId});
        copy.folders.push_back({folderId, name, {}});
        validateTrackFolderState(copy, song);
        state = std::move(copy);
        return;
    }

    const auto first = locateTrackFolderItem(copy, items.front());
    const std::size_t anchor = first.index;
    // The parent is remembered by id, since a pointer would not survive the append to the folder
    // list. No value means the root list.
    std::optional<std::string> parentFolder;
    if (first.list != &copy.roots)
        for (const auto& folder : copy.folders)
            if (&folder.children == first.list)
                parentFolder = folder.id;

    std::set<std::pair<TrackFolderChild::Kind, std::string>> selected;
    for (const auto& item : items) {
        // Comparing list addresses shows whether both items have the same direct parent.
        if (locateTrackFolderItem(copy, item).list != first.list)
            throw TrackFolderError("Group items from the same parent folder.");
        if (!selected.emplace(item.kind, item.id).second)
            throw TrackFolderError("Select each item once.");
    }

    auto& parent = mutableList(copy, first);
    const auto isSelected = [&](const TrackFolderChild& child) { return selected.count({child.kind, child.id}) != 0; };
    std::vector<TrackFolderChild> children;
    // Counts the unselected items before the first selected one, which is the folder's position
    // once the selection is gone. For the parent A B C D with C then A selected, the anchor is 2,
    // the children are A C in parent order, the position is 1 and the result is B, folder, D.
    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < parent.size(); ++i) {
        if (isSelected(parent[i]))
            children.push_back(parent[i]);
        else if (i < anchor)
            ++insertAt;
    }
    parent.erase(std::remove_if(parent.begin(), parent.end(), isSelected), parent.end());

    // Appending may move the folder list, so the parent is found again afterwards.
    copy.folders.push_back({folderId, name, std::move(children)});
    std::vector<TrackFolderChild>* list = &copy.roots;
    if (parentFolder) {
        auto* folder = copy.findFolder(*parentFolder);
        if (folder == nullptr)
            throw TrackFolderError("Destination folder no longer exists.");
        list = &folder->children;
    }
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(insertAt), {TrackFolderChild::Kind::folder, folderId});
    validateTrackFolderState(copy, song);
    state = std::move(copy);
}

// Moves one item to a folder, or to the root list when the destination id is empty. The position
// refers to the list after the item has been taken out: moving A in A B C to position 2 gives B C
// A.
void insertTrackFolderItem(TrackFolderState& state, const Song& song, const TrackFolderChild& item,
                           std::string_view destinationFolderId, std::size_t position)
{
    TrackFolderState copy = state;
    const auto location = locateTrackFolderItem(copy, item);
    auto& source = mutableList(copy, location);
    source.erase(source.begin() + static_cast<std::ptrdiff_t>(location.index));

    std::vector<TrackFolderChild>* destination = &copy.roots;
    if (!destinationFolderId.empty()) {
        auto* folder = copy.findFolder(destinationFolderId);
        if (folder == nullptr)
            throw TrackFolderError("Destination folder no longer exists.");
        destination = &folder->children;
    }
    // A position equal to the size is allowed and appends.
    if (position > destination->size())
        throw TrackFolderError("Folder insertion is outside its children.");
    destination->insert(destination->begin() + static_cast<std::ptrdiff_t>(position), item);
    validateTrackFolderState(copy, song);
    state = std::move(copy);
}

void removeTrackFolder(TrackFolderState& state, const Song& song, std::string_view folderId)
{
    TrackFolderState copy = state;
    const TrackFolder& folder = requireFolder(copy, folderId);
    // Copies are needed because erasing the folder below overwrites or destroys the entry the
    // reference points to, while the id is still used afterwards.
    const std::vector<TrackFolderChild> children = folder.children;
    const std::string id = folder.id;

    const auto location = locateTrackFolderItem(copy, {TrackFolderChild::Kind::folder, id});
    auto& list = mutableList(copy, location);
    const auto at = list.begin() + static_cast<std::ptrdiff_t>(location.index);
    // Erasing yields the place after the removed entry, so the children take the folder's
    // position: A F D with F holding B C becomes A B C D.
    list.insert(list.erase(at), children.begin(), children.end());

    copy.folders.erase(std::find_if(copy.folders.begin(), copy.folders.end(),
                                    [&](const TrackFolder& candidate) { return candidate.id == id; }));
    // Removes the id together with its folder; this does nothing if the folder was not collapsed.
    copy.collapsed.erase(id);
    validateTrackFolderState(copy, song);
    state = std::move(copy);
}

void renameTrackFolder(TrackFolderState& state, const Song& song, std::string_view folderId, const std::string& name)
{
    TrackFolderState copy = state;
    requireFolder(copy, folderId).name = name;
    validateTrackFolderState(copy, song);
    state = std::move(copy);
}

void setTrackFolderCollapsed(TrackFolderState& state, const Song& song, std::string_view folderId, bool collapsed)
{
    TrackFolderState copy = state;
    // The lookup refuses an unknown folder. Repeating the same setting is harmless, because the
    // ids form a set.
    const std::string id = requireFolder(copy, folderId).id;
    if (collapsed)
        copy.collapsed.insert(id);
    else
        copy.collapsed.erase(id);
    validateTrackFolderState(copy, song);
    state = std::move(copy);
}

// Drops tracks the song no longer has and adds those that no list holds. Null stays null, and an
// unchanged organisation returns the same shared object instead of a new one.
std::shared_ptr<const TrackFolderState>
reconcileTrackFolderState(const std::shared_ptr<const TrackFolderState>& folders, const Song& song)
{
    if (!folders)
        return nullptr;
    TrackFolderState copy = *folders;
    // The views refer to the ids inside the song, which is not changed here.
    std::unordered_set<std::string_view> songTracks;
    for (const auto& track : song.tracks)
        songTracks.insert(track.id);

    std::unordered_set<std::string> kept;
    const auto prune = [&](std::vector<TrackFolderChild>& list) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const TrackFolderChild& child) {
                                      if (child.kind != TrackFolderChild::Kind::track)
                                          return false;
                                      if (songTracks.count(child.id) == 0)
                                          return true;
                                      // Besides filtering, the predicate records which song tracks
                                      // already have a place. Folder entries are kept, even if
                                      // their folder ends up empty.
                                      kept.insert(child.id);
                                      return false;
                                  }),
                   list.end());
    };
    prune(copy.roots);
    for (auto& folder : copy.folders)
        prune(folder.children);
    // Must follow the pruning of every list, or tracks inside folders would be added to the roots
    // again. Roots t1 t9 with song tracks t1 t2 become t1 t2; new tracks are appended in song
    // order.
    for (const auto& track : song.tracks)
        if (kept.insert(track.id).second)
            copy.roots.push_back({TrackFolderChild::Kind::track, track.id});

    validateTrackFolderState(copy, song);
    if (copy == *folders)
        return folders;
    return std::make_shared<const TrackFolderState>(std::move(copy));
}

} // namespace velmora
