/*
 * Builds the song that is played while a single pattern is monitored. patternPlaybackSong picks
 * the placement to follow, has a prepared song made for it, and hands both to
 * buildPatternPlaybackSong, which compares the prepared song with the document and merges the two.
 * Music content comes from the prepared song, while tracks, routing, master and automation come
 * from the document. A mismatch ends in an exception carrying a sentence for the user, and the
 * inputs are never modified.
 */
#include "desktop/piano_roll/pattern_playback_song.h"

#include <algorithm>
#include <stdexcept>

#include "model/automation/automation_evaluation.h"
#include "patterns/pattern_playback.h"

namespace velmora::desktop {

namespace {

[[noreturn]] void refuse(const char* sentence)
{
    throw std::invalid_argument(sentence);
}

} // namespace

Song buildPatternPlaybackSong(const Song& document, const Song& prepared, std::int32_t trackIndex,
                              const std::string& patternId, const std::string& clipId)
{
    if (trackIndex < 0 || trackIndex >= static_cast<std::int32_t>(document.tracks.size()))
        refuse("The pattern's instrument no longer exists. Select the pattern again.");
    const Track& track = document.tracks[static_cast<std::size_t>(trackIndex)];
    // The shared kit track itself is refused here. A drum part that names its kit in
    // sharedKitOwnerId is handled further down.
    if (track.kind != 0 || track.sharedKit)
        refuse("Select a MIDI instrument or named drum part for pattern playback.");
    const MidiPattern* pattern = document.findPattern(patternId);
    const MidiPattern* preparedPattern = prepared.findPattern(patternId);
    // The patterns are compared by value, so an edit that kept the id is still noticed. The
    // prepared song must also be exactly as long as the pattern.
    if (pattern == nullptr || preparedPattern == nullptr || !(*pattern == *preparedPattern)
        || pattern->lengthTicks != prepared.lengthTicks())
        refuse("The pattern changed while its playback graph was prepared. Select the pattern again.");
    // Song tick at which the pattern's tick 0 lies. Without a clip it stays 0, so automation is
    // read from the start of the song.
    std::int64_t origin = 0;
    if (!clipId.empty()) {
        const auto clip = std::find_if(track.midiClips.begin(), track.midiClips.end(),
                                       [&](const MidiClip& c) { return c.id == clipId; });
        if (clip == track.midiClips.end() || clip->patternId != patternId)
            refuse("The pattern's automation reference placement changed. Select the pattern placement again.");
        origin = pattern->placementOrigin(*clip);
    }
    const Track* preparedTrack = prepared.findTrack(track.id);
    // The prepared track must hold this pattern's placement and nothing else, because its contents
    // are copied over whole below.
    if (preparedTrack == nullptr || preparedTrack->midiClips.size() != 1
        || preparedTrack->midiClips.front().patternId != patternId)
        refuse("The pattern's playback destination changed. Select the pattern again.");
    const Track kept = *preparedTrack;
    std::vector<MidiClip> kitClips;
    // A drum part sounds through its kit's track, so the kit must be in the prepared song too; its
    // source backups are put back on that track in the loop below.
    if (!track.sharedKitOwnerId.empty()) {
        const Track* kit = prepared.findTrack(track.sharedKitOwnerId);
        if (kit == nullptr || !kit->sharedKit)
            refuse("The pattern's shared drum instrument no longer exists. Select the drum part again.");
        kitClips = kit->kitSourceBackups;
    }

    // Whatever is not overwritten below, such as the song settings, stays as prepared.
    Song result = prepared;
    result.tracks = document.tracks;
    result.routingNodes = document.routingNodes;
    result.masterGain = document.masterGain;
    result.masterPan = document.masterPan;
    result.masterMuted = document.masterMuted;
    result.masterEffects = document.masterEffects;
    // Tracks are emptied rather than removed, so each keeps its index and its own mixer state from
    // the document. Only the pattern's track gets music back, and only the owning kit gets its
    // backups.
    for (Track& t : result.tracks) {
        t.notes.clear();
        t.controllers.clear();
        t.phrases.clear(); // the regions of the music just removed
        t.midiClips.clear();
        t.audioClips.clear();
        t.kitSourceBackups.clear();
        if (t.id == kept.id) {
            t.notes = kept.notes;
            t.controllers = kept.controllers;
            t.phrases = kept.phrases;
            t.midiClips = kept.midiClips;
        }
        if (!track.sharedKitOwnerId.empty() && t.id == track.sharedKitOwnerId)
            t.kitSourceBackups = kitClips;
    }

    result.automationLanes.clear();
    // A placement can begin before the song does. With origin -960 and a length of 3840,
    // automation is taken from 0 to 2880, and the shift below is 960, so song tick 480 lands at
    // pattern tick 1440. With an origin of 0 or more the shift is 0.
    const std::int64_t from = std::max<std::int64_t>(origin, 0);
    const std::int64_t to = origin + pattern->lengthTicks;
    std::size_t copied = 0;
    for (const AutomationLane& lane : document.automationLanes) {
        AutomationLane copy = lane;
        copy.points.clear();
        // False when the whole pattern lies before tick 0; the lane is then still added, without
        // points.
        if (from < to) {
            copy.points = copyAutomationPoints(lane, from, to);
            for (AutomationPoint& point : copy.points)
                point.tick += from - origin; // song tick t lands at t - origin
        }
        // The limit applies to the sum over all lanes, not to each one. Reaching it exactly is
        // still accepted.
        copied += copy.points.size();
        if (copied > pattern_limits::maxPlaybackAutomationPoints)
            refuse("Pattern monitoring automation exceeds one million points. Shorten the source or simplify its "
                   "curves.");
        result.automationLanes.push_back(std::move(copy));
    }
    return result;
}

Song patternPlaybackSong(const Song& document, std::int32_t trackIndex, const std::string& patternId,
                         const std::string& selectedClipId)
{
    // The first clip of the pattern fills the empty id, and a later one replaces it only if it is
    // the selected clip. With clips A, B and C of this pattern, selecting B gives B, and selecting
    // a clip elsewhere gives A. The id stays empty if the track has no such clip.
    std::string clipId;
    if (trackIndex >= 0 && trackIndex < static_cast<std::int32_t>(document.tracks.size()))
        for (const MidiClip& clip : document.tracks[static_cast<std::size_t>(trackIndex)].midiClips)
            if (clip.patternId == patternId && (clipId.empty() || clip.id == selectedClipId))
                clipId = clip.id;
    const Song prepared = makePatternPlaybackSong(document, trackIndex, patternId, clipId);
    return buildPatternPlaybackSong(document, prepared, trackIndex, patternId, clipId);
}

} // namespace velmora::desktop
