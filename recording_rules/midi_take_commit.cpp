/*
 * Moves a held take into the document through a single session commit. The take is first tried on
 * the armed track in a working copy; a refusal there leads to a second try on a separate track.
 * The held take is released only after the commit has returned, so an exception from either the
 * second try or the commit leaves it with the caller.
 */
#include "recording_rules/midi_take_commit.h"

#include <stdexcept>

#include "document/document_session.h"
#include "patterns/clip_placement.h"

namespace velmora {

std::int32_t removeEmptyClipsUnderTake(Song& song, const MidiTakePlacement& placement)
{
    if (placement.trackIndex < 0 || placement.trackIndex >= static_cast<std::int32_t>(song.tracks.size()))
        return 0;
    const Track& track = song.tracks[static_cast<std::size_t>(placement.trackIndex)];
    if (track.id != placement.trackId || track.sharedKit || !track.sharedKitOwnerId.empty())
        return 0;
    const MidiClip* taken = nullptr;
    for (const MidiClip& clip : track.midiClips)
        if (clip.id == placement.clipId)
            taken = &clip;
    if (taken == nullptr)
        return 0;
    // The range is half-open: for a take from 960 to 1920, a clip ending at 960 or starting at
    // 1920 stays, while one that overlaps even partly is removed whole.
    const std::int64_t start = taken->startTick;
    const std::int64_t end = taken->startTick + taken->lengthTicks;
    std::vector<std::string> empty;
    for (const MidiClip& clip : track.midiClips) {
        if (clip.id == placement.clipId || clip.locked || clip.startTick >= end
            || clip.startTick + clip.lengthTicks <= start)
            continue;
        const MidiPattern* pattern = song.findPattern(clip.patternId);
        if (pattern != nullptr && pattern->notes.empty() && pattern->controllers.empty())
            empty.push_back(clip.id);
    }
    // The id is copied, and the clips were listed beforehand, because deleting changes the song
    // that the track reference and the loop above point into.
    const std::string trackId = track.id;
    std::int32_t removed = 0;
    for (const std::string& clipId : empty) {
        try {
            deleteMidiClip(song, MidiClipRef{trackId, clipId});
            ++removed;
        } catch (const std::exception&) {
            // A clip that cannot be removed stays; the take is still kept.
        }
    }
    return removed;
}

MidiTakeOutcome commitRecordedMidiTake(DocumentSession& session, RecordedMidi& heldTake, bool& takeHeld,
                                       const Song& takeStart, const std::string& armedTrackId, std::int64_t startTick)
{
    MidiTakeOutcome outcome;
    if (!takeHeld)
        return outcome;
    // An empty take is released without an undo step, and the track index stays -1.
    if (heldTake.notes.empty() && heldTake.controllerEvents.empty() && heldTake.pitchWheelPoints.empty()) {
        heldTake = {};
        takeHeld = false;
        return outcome;
    }
    Song working = session.document();
    const EditContext context = session.beginEdit();
    MidiTakePlacement placement;
    try {
        placement = keepRecordedMidiTake(working, takeStart, armedTrackId, heldTake.notes, heldTake.controllerEvents,
                                         heldTake.pitchWheelPoints, startTick, MidiTakeDestination::SameTrack);
        // Done on the same working copy, so undoing the take brings the empty clips back too.
        outcome.replacedEmptyClips = removeEmptyClipsUnderTake(working, placement);
    } catch (const std::invalid_argument& refusal) {
        // Only a refusal by the keep rules leads here; other exceptions pass through. The second
        // try starts from a fresh copy of the document, without leftovers from the first.
        outcome.separateTrackReason = refusal.what();
        working = session.document();
        placement = keepRecordedMidiTake(working, takeStart, armedTrackId, heldTake.notes, heldTake.controllerEvents,
                                         heldTake.pitchWheelPoints, startTick, MidiTakeDestination::SeparateTrack);
    }
    outcome.trackIndex = placement.trackIndex;
    outcome.patternId = placement.patternId;
    outcome.clipId = placement.clipId;
    outcome.trackId = placement.trackId;
    session.commit(std::move(working), context, {});
    // The flag belongs to the caller and is read again, since it may have been cleared while the
    // commit ran.
    if (takeHeld) {
        heldTake = {};
        takeHeld = false;
    }
    return outcome;
}

} // namespace velmora
