/*
 * Creates history snapshots that carry their own size, and sums the memory of a history in which
 * many versions share data. The counter's add methods first insert an object's address into a set
 * and go on only when it is new, so an object reached by several paths adds its bytes once.
 * Because identity is the address, the counted objects must stay alive while one counter is in
 * use.
 */
#include "document/history_memory.h"

#include <algorithm>

#include "document/recording_session_state.h"
#include "model/folders/track_folder_state.h"
#include "model/song.h"
#include "recording_store/state/recording_midi_capsule.h"

namespace velmora {

namespace {
// One node of a std::set<std::string> in libstdc++: colour, three links and the text.
constexpr std::uint64_t setNodeBytes = 4 * sizeof(void*) + sizeof(std::string);
constexpr std::uint64_t resourceNodeBytes =
    4 * sizeof(void*) + sizeof(std::string) + sizeof(std::shared_ptr<const void>);

void addChildren(MemoryEstimate& estimate, const std::vector<TrackFolderChild>& children)
{
    estimate.addListStorage(children);
    for (const auto& child : children)
        estimate.addText(child.id);
}
} // namespace

void SnapshotDisposal::operator()(const Song* song) const noexcept
{
    delete song;
}

// The lists are settled and the estimate is taken before the move empties `song`. Building the
// shared_ptr from a unique_ptr carries the deleter over, which is how snapshotBytes can find the
// stored size again.
std::shared_ptr<const Song> makeHistorySnapshot(Song song)
{
    settleSharedLists(song);
    const std::uint64_t bytes = estimateSongBytes(song);
    std::unique_ptr<const Song, SnapshotDisposal> owned(new Song(std::move(song)), SnapshotDisposal{bytes});
    return std::shared_ptr<const Song>(std::move(owned));
}

std::uint64_t snapshotBytes(const std::shared_ptr<const Song>& snapshot) noexcept
{
    if (!snapshot)
        return 0;
    if (const auto* disposal = std::get_deleter<SnapshotDisposal>(snapshot))
        return disposal->estimatedBytes;
    return estimateSongBytes(*snapshot);
}

void HistoryMemoryCounter::addSong(const std::shared_ptr<const Song>& song)
{
    if (!song || !songs.insert(song.get()).second)
        return;
    // The song's own part once per song, each list it shares with other versions once.
    std::uint64_t own = snapshotBytes(song);
    for (const auto& list : sharedListEstimates(*song)) {
        // The subtraction is clamped because the values are unsigned and would wrap below zero.
        // With a stored size of 1000 and lists of 300 and 500, the second already counted, `own`
        // falls to 200 and the song adds 300 + 200 = 500.
        own -= std::min(own, list.bytes);
        if (lists.insert(list.items).second)
            estimate.add(list.bytes);
    }
    estimate.add(own);
}

void HistoryMemoryCounter::addRecording(const std::shared_ptr<const RecordingSessionState>& state)
{
    if (state && recordings.insert(state.get()).second)
        addRecordingSessionStateBytes(*this, *state);
}

void HistoryMemoryCounter::addFolders(const std::shared_ptr<const TrackFolderState>& tree)
{
    if (!tree || !folders.insert(tree.get()).second)
        return;
    estimate.add(sizeof(TrackFolderState));
    addChildren(estimate, tree->roots);
    estimate.addListStorage(tree->folders);
    for (const auto& folder : tree->folders) {
        estimate.addText(folder.id);
        estimate.addText(folder.name);
        addChildren(estimate, folder.children);
    }
    estimate.addProduct(tree->collapsed.size(), setNodeBytes);
    for (const auto& id : tree->collapsed)
        estimate.addText(id);
}

void HistoryMemoryCounter::addResources(const std::shared_ptr<const RecordingSessionResources>& object)
{
    if (!object || !resources.insert(object.get()).second)
        return;
    estimate.add(sizeof(RecordingSessionResources));
    const auto entries = object->audioOriginals.size() + object->midiOriginals.size() + object->midiPackages.size();
    estimate.addProduct(entries, resourceNodeBytes);
    // Audio originals add no samples: the media storage accounts for audio memory.
    for (const auto& [id, asset] : object->audioOriginals)
        estimate.addText(id);
    for (const auto& [id, song] : object->midiOriginals) {
        estimate.addText(id);
        addSong(song);
    }
    for (const auto& [id, package] : object->midiPackages) {
        estimate.addText(id);
        // The package's song goes through addSong, so a song that is also listed in midiOriginals
        // is not counted twice.
        if (package && packages.insert(package.get()).second) {
            estimate.add(package->approximateBytes());
            addSong(package->song());
        }
    }
}

} // namespace velmora
