#pragma once

// Folding the recordings a session keeps apart (retained groups) back into its take
// document, so that the take editor can offer their passes and comps and a comp edit
// can use them. Only onto the very tracks they were recorded on, and never when two
// recordings claim one identity or one original with different content. Works on
// copies; any thread.

#include <memory>
#include <vector>

#include "document/recording_session_state.h"
#include "model/song.h"

namespace velmora {

// The same pointer when nothing was restored, else a new session state holding the
// restored groups (and, retained, those whose group the document already has).
// Throws RecordingStateError.
std::shared_ptr<const RecordingSessionState>
restoreRetainedRecordings(const std::shared_ptr<const RecordingSessionState>& session, const Song& song);

// Appends the entries of `retained` whose identity `merged` lacks; an entry present in
// both must be equal.
template <class Entry>
void mergeRetainedEntries(std::vector<Entry>& merged, const std::vector<Entry>& retained);

// Identities unique across kinds, capture identities apart from them, and sources of
// one asset in agreement.
void checkRetainedIdentities(const RecordingState& state);

} // namespace velmora
