// Keeping a recovered performance: one new pattern and clip per recovered pass.

#include "engine/live/recovered_midi_keep.h"

#include <algorithm>
#include <stdexcept>

#include "document/document_session.h"
#include "engine/live/recent_midi_recovery.h"
#include "model/identity.h"
#include "model/song.h"
#include "patterns/clip_placement.h"

namespace velmora {

namespace {

// Builds the whole change on a copy of the song, so the caller's song is replaced only after the
// last pass is placed. trackIndexOf resolves a route to a track index, accepting only a matching
// id with kind 0. Its -1, or a request for a new track, sends the pass to one shared track that
// placeRecoveredMidi adds on first need. keepRecoveredMidi runs this on the session's document and
// commits the result.
std::int32_t trackIndexOf(const Song& song, const std::string& id)
{
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].id == id && song.tracks[i].kind == 0)
            return static_cast<std::int32_t>(i);
    return -1;
}

} // namespace

void placeRecoveredMidi(Song& song, const RetrospectiveMidiRecovery& recovery, RecoveredMidiDestination destination)
{
    if (recovery.passes.empty())
        throw std::runtime_error("This selected window contains no recoverable MIDI performance.");
    // An exception from any step below discards this copy and leaves the caller's song as it was.
    Song work = song;
    work.extendLengthTo(recovery.endTick);
    std::int32_t newTrack = -1;
    for (const RecoveredMidiPass& recovered : recovery.passes) {
        const MidiTakePass& pass = recovered.pass;
        std::int32_t index =
            destination == RecoveredMidiDestination::RouteTracks ? trackIndexOf(work, pass.trackId) : -1;
        if (index < 0) {
            // Later passes without a track reuse this index, and no empty track is added when
            // every route resolves.
            if (newTrack < 0) {
                Track track;
                track.id = makeIdentity("track");
                track.name = "Recovered MIDI";
                track.midiChannel = 1;
                work.tracks.push_back(std::move(track));
                newTrack = static_cast<std::int32_t>(work.tracks.size() - 1);
            }
            index = newTrack;
        }
        // A pass whose start and end ticks are equal still gets a pattern one tick long.
        const std::int64_t length = std::max<std::int64_t>(pass.endTick - pass.startTick, 1);
        const std::string patternId = addPattern(work, "Recovered MIDI", length);
        MidiPattern& pattern = work.requirePattern(patternId);
        for (Note note : pass.recorded.notes) {
            note.startTick -= pass.startTick;
            note.regionId.clear();
            // For a pass from 960 to 2880, length is 1920: a note at 2400 lasting 960 moves to
            // 1440 and is cut to 480. A note starting at or past the end gets a length of zero or
            // less here, so the check below drops it, as it does one with a negative start.
            note.lengthTicks = std::min(note.lengthTicks, length - note.startTick);
            if (note.startTick >= 0 && note.startTick < length && note.lengthTicks > 0)
                pattern.notes.push_back(std::move(note));
        }
        for (ControllerEvent event : pass.recorded.controllerEvents) {
            event.tick -= pass.startTick;
            event.regionId.clear();
            if (event.tick >= 0 && event.tick < length)
                pattern.controllers.push_back(std::move(event));
        }
        placePatternClip(work, index, patternId, pass.startTick, length, false);
    }
    song = std::move(work);
}

bool keepRecoveredMidi(DocumentSession& session, const RetrospectiveMidiRecovery& recovery,
                       RecoveredMidiDestination destination)
{
    const EditContext context = session.beginEdit();
    Song song = session.document();
    placeRecoveredMidi(song, recovery, destination);
    return session.commit(std::move(song), context, "Keep recent MIDI");
}

} // namespace velmora
