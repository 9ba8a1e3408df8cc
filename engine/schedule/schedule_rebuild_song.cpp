/*
 * Builds the song a schedule rebuild works from, copying note and controller lists only for tracks
 * whose lists differ from those of the schedule being replaced. rebuildSong first copies
 * everything but the tracks, then adds each track in order, whole or stripped of its two lists. It
 * records that choice per track in listsKept, which has to travel with the song: in a stripped
 * track an empty list means "take it from the previous schedule", not "no notes".
 */
#include "engine/schedule/schedule_rebuild_song.h"

#include "engine/schedule/schedule_preparation.h"

namespace velmora {
Track trackWithoutLists(const Track& track)
{
    // These are references, so naming notes and controllers here copies nothing. Names bind by
    // position and must follow the declaration order of Track; two swapped names of compatible
    // types would still compile and fill the wrong fields.
    const auto& [id, name, role, midiChannel, program, gain, pan, muted, soloed, locked, revision, notes, controllers,
                 phrases, instrument, effects, kind, audioClips, midiClips, sampler, outputId, sends, sharedKitOwnerId,
                 kitPadNote, sharedKit, kitSourceBackups, padOutputTrack, padOutputs, color, stepRows] = track;
    return Track{
        .id = id,
        .name = name,
        .role = role,
        .midiChannel = midiChannel,
        .program = program,
        .gain = gain,
        .pan = pan,
        .muted = muted,
        .soloed = soloed,
        .locked = locked,
        .revision = revision,
        .notes = {},
        .controllers = {},
        .phrases = phrases,
        .instrument = instrument,
        .effects = effects,
        .kind = kind,
        .audioClips = audioClips,
        .midiClips = midiClips,
        .sampler = sampler,
        .outputId = outputId,
        .sends = sends,
        .sharedKitOwnerId = sharedKitOwnerId,
        .kitPadNote = kitPadNote,
        .sharedKit = sharedKit,
        .kitSourceBackups = kitSourceBackups,
        .padOutputTrack = padOutputTrack,
        .padOutputs = padOutputs,
        .color = color,
        .stepRows = stepRows,
    };
}

Song songWithoutTracks(const Song& song)
{
    const auto& [title, engineVersion, settings, sections, tracks, chords, tempos, tempoMode, meters,
                 explicitLengthTicks, generationHistory, harmonyLocked, markers, loopRange, arrangementBars, patterns,
                 routingNodes, automationLanes, frozenTracks, masterGain, masterPan, masterMuted, masterEffects,
                 masterRevision, engineMasterId, kitMixBuses] = song;
    // tracks stays empty for the caller to fill.
    return Song{
        .title = title,
        .engineVersion = engineVersion,
        .settings = settings,
        .sections = sections,
        .tracks = {},
        .chords = chords,
        .tempos = tempos,
        .tempoMode = tempoMode,
        .meters = meters,
        .explicitLengthTicks = explicitLengthTicks,
        .generationHistory = generationHistory,
        .harmonyLocked = harmonyLocked,
        .markers = markers,
        .loopRange = loopRange,
        .arrangementBars = arrangementBars,
        .patterns = patterns,
        .routingNodes = routingNodes,
        .automationLanes = automationLanes,
        .frozenTracks = frozenTracks,
        .masterGain = masterGain,
        .masterPan = masterPan,
        .masterMuted = masterMuted,
        .masterEffects = masterEffects,
        .masterRevision = masterRevision,
        .engineMasterId = engineMasterId,
        .kitMixBuses = kitMixBuses,
    };
}

RebuildSong rebuildSong(const Song& edited, const ArrangementEngine::PreparedSchedule::Data& previous)
{
    RebuildSong result;
    // One flag per edited track, all false, so the early return below already reports that nothing
    // is kept.
    result.listsKept.assign(edited.tracks.size(), false);
    if (expandsSharedKits(edited)) {
        result.song = withMasterNode(edited);
        return result;
    }
    Song song = songWithoutTracks(edited);
    song.tracks.reserve(edited.tracks.size());
    for (std::size_t i = 0; i < edited.tracks.size(); ++i) {
        const Track& track = edited.tracks[i];
        // Tracks are matched by position, not id, and both bounds are tested before indexing. With
        // 3 song tracks and 5 channels before, a new fourth track (i = 3) fails the first test and
        // is copied whole, never compared with a channel that isn't a song track's.
        const bool kept = i < previous.songTrackCount && i < previous.tracks.size()
            && previous.tracks[i].notes == track.notes && previous.tracks[i].controllers == track.controllers;
        result.listsKept[i] = kept;
        song.tracks.push_back(kept ? trackWithoutLists(track) : track);
    }
    // Without kits to expand, withMasterNode only adds the master.
    result.song = withMasterNode(std::move(song));
    // The flags still match result.song.tracks by index, since the master is added as a routing
    // node, not a track.
    return result;
}

} // namespace velmora
