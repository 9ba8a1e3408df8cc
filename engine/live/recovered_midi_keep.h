#pragma once

// Keeping a recovered performance in the open project: every recovered pass becomes a
// new pattern placed as one clip at the pass's start tick on its route's track, or, when
// that track is gone or asked for, on one new MIDI track; the whole change is one undo
// step.

#include <string>

namespace velmora {

struct Song;
class DocumentSession;
struct RetrospectiveMidiRecovery;

enum class RecoveredMidiDestination {
    RouteTracks, // a new clip on each route's track
    NewTrack, // one new MIDI track holding every pass
};

// Changes `song` only when every pass could be placed; refuses with std::runtime_error.
void placeRecoveredMidi(Song& song, const RetrospectiveMidiRecovery& recovery, RecoveredMidiDestination destination);

// Places the recovery on the session's current song and commits it as one step labelled
// "Keep recent MIDI"; returns whether a step was recorded.
bool keepRecoveredMidi(DocumentSession& session, const RetrospectiveMidiRecovery& recovery,
                       RecoveredMidiDestination destination);

} // namespace velmora
