#pragma once

// History snapshots and the memory count of the undo history. A snapshot is an
// immutable Song whose deleter (SnapshotDisposal) remembers the song's estimated
// size, fixed when it was made, so that the history limit re-adds stored sizes
// instead of walking songs again.

#include <cstdint>
#include <memory>
#include <unordered_set>

#include "model/memory_estimate.h"

namespace velmora {

struct Song;
struct RecordingSessionState;
struct RecordingSessionResources;
struct TrackFolderState;
class RecordingMidiCapsule;

// The deleter of every history snapshot: destroys and frees the song.
struct SnapshotDisposal {
    std::uint64_t estimatedBytes = 0;

    void operator()(const Song* song) const noexcept;
};

// The song moved into an immutable snapshot with its estimate (the Song record
// plus MemoryEstimate::addSong) stored in its SnapshotDisposal. Its long lists are
// settled, so the next edit's copy shares them.
std::shared_ptr<const Song> makeHistorySnapshot(Song song);

// The estimated bytes of a snapshot: its stored size when it has a
// SnapshotDisposal, else the Song record plus the song's estimate.
std::uint64_t snapshotBytes(const std::shared_ptr<const Song>& snapshot) noexcept;

// One estimate over objects that may occur many times: each song, recording
// state, folder tree, resources object and MIDI package is counted once, and so
// is each note or controller list that versions of a song share.
struct HistoryMemoryCounter {
    MemoryEstimate estimate;
    std::unordered_set<const Song*> songs;
    std::unordered_set<const void*> lists;
    std::unordered_set<const RecordingSessionState*> recordings;
    std::unordered_set<const TrackFolderState*> folders;
    std::unordered_set<const RecordingSessionResources*> resources;
    std::unordered_set<const RecordingMidiCapsule*> packages;

    void addSong(const std::shared_ptr<const Song>& song);
    void addRecording(const std::shared_ptr<const RecordingSessionState>& state);
    void addFolders(const std::shared_ptr<const TrackFolderState>& folders);
    void addResources(const std::shared_ptr<const RecordingSessionResources>& resources);
};

} // namespace velmora
