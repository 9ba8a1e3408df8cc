#pragma once

// The recording state that travels with every state of the document (current,
// saved, every undo and redo step): the take and comp document, the originals
// its sources name, and the recordings that earlier edits cut loose. Stored
// objects are immutable and shared by pointer; a change makes new ones.
// Message thread only; stored objects may be read on any thread.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "recording_store/state/recording_state.h"

namespace velmora {

struct AudioAsset;
struct Song;
class RecordingMidiCapsule;
struct HistoryMemoryCounter;

// The originals that a recording state's source descriptors name, by source identity.
struct RecordingSessionResources {
    std::map<std::string, std::shared_ptr<const AudioAsset>, std::less<>> audioOriginals;
    std::map<std::string, std::shared_ptr<const Song>, std::less<>> midiOriginals;
    std::map<std::string, std::shared_ptr<const RecordingMidiCapsule>, std::less<>> midiPackages;
};

// One recording kept apart from the project's recording document.
struct RetainedRecordingGroup {
    RecordingState state; // exactly one recording group
    std::shared_ptr<const Song> capturedSong; // the song it was recorded against; never null
    std::shared_ptr<const RecordingSessionResources> resources;
    std::string explanation; // why it was detached; 1 to 1,024 bytes
};

struct RecordingSessionState {
    std::optional<RecordingState> state;
    std::shared_ptr<const RecordingSessionResources> resources;
    std::vector<RetainedRecordingGroup> retainedGroups; // oldest first; at most 64
};

using RecordingSessionStatePointer = std::shared_ptr<const RecordingSessionState>;

inline constexpr std::size_t maxRetainedRecordingGroups = 64;
inline constexpr std::size_t maxRecordingResourceEntries = 4096;
inline constexpr std::size_t maxRetainedExplanationBytes = 1024;

// The checked, immutable copy the session stores; null for no recordings.
// `verified` is a state this function made before (the session's current one):
// its immutable resources and unchanged retained groups are taken over without
// checking their originals again, so plain edits do not re-prove every
// captured song. The result is the same as without it.
RecordingSessionStatePointer makeRecordingSessionState(const RecordingSessionStatePointer& input, const Song& song,
                                                       const RecordingSessionStatePointer& verified = nullptr);

// The state an edit of the song needs: groups whose recorded tracks no longer
// fit are detached and retained with the song before the edit (currentSnapshot)
// and a reason; groups whose placed objects changed lose their applied comp.
// The same pointer when nothing changes.
RecordingSessionStatePointer deriveRecordingSessionState(const RecordingSessionStatePointer& current,
                                                         const std::shared_ptr<const Song>& currentSnapshot,
                                                         const Song& edited);

// Whether group G of the state still fits the edited song (tracks, recorded MIDI range, placed objects).
bool recordingGroupStillApplies(const RecordingState& state, const RecordingGroup& group, const Song& before,
                                const Song& after);

// Refuses a new state in which a source identity the previous state used names another original.
void reconcileRecordingSources(const RecordingSessionStatePointer& previous, const RecordingSessionStatePointer& next);

// Proves that the resources hold exactly the originals the state's descriptors name.
void verifyRecordingResources(const RecordingState& state,
                              const std::shared_ptr<const RecordingSessionResources>& resources);

// The resources restricted to the state's descriptors; null when it names none.
std::shared_ptr<const RecordingSessionResources>
recordingResourcesFor(const RecordingState& state, const std::shared_ptr<const RecordingSessionResources>& resources);

// As recordingResourcesFor; "Retained recording resources are missing." when the
// state names sources and the resources are null.
std::shared_ptr<const RecordingSessionResources>
requireRetainedRecordingResources(const RecordingState& state,
                                  const std::shared_ptr<const RecordingSessionResources>& resources);

// Clears the group's active comp and the placed objects of its comps; the takes,
// lanes and comps stay. "The retained recording group no longer exists." when absent.
void requireRetainedRecordingGroup(RecordingState& state, const std::string& groupId);

// A copy reduced to the groups with these identities and what they use.
RecordingState restrictRecordingState(const RecordingState& state, const std::set<std::string, std::less<>>& groupIds);

// Same object, or both present and equal: the document, the resources and the retained groups.
bool sameRecordingSessionState(const RecordingSessionStatePointer& a, const RecordingSessionStatePointer& b);

// Same object, both null, or both present with the same originals (same or equal
// objects) and the same MIDI packages: a changed package must never look saved.
bool sameRecordingResources(const std::shared_ptr<const RecordingSessionResources>& a,
                            const std::shared_ptr<const RecordingSessionResources>& b);

// Whether the state holds retained groups.
bool hasRetainedRecordingGroups(const RecordingSessionStatePointer& state);

// Adds a recording state to the history's count (each distinct object once).
void addRecordingSessionStateBytes(HistoryMemoryCounter& counter, const RecordingSessionState& state);

} // namespace velmora
