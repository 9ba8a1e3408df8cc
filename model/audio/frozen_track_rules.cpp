/*
 * Checks that the frozen pairs recorded in a song still agree with its tracks, clips and
 * automation lanes. validateFrozenTracks walks the pairs in order and throws on the first
 * mismatch; a pair's tracks are resolved before its clip and lanes are examined, since the later
 * checks read through those references. The ID sets for pairs and tracks live across the whole
 * walk, while link uniqueness is judged within one pair. Nothing in the song is modified.
 */
#include "model/audio/frozen_track_rules.h"

#include <stdexcept>
#include <string>
#include <unordered_set>

#include "storage/media/audio_asset.h"

namespace velmora {
namespace {

[[noreturn]] void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

// Linear search where the first match wins; null means no such lane, which the callers refuse for
// originals but accept for clones.
const AutomationLane* firstLane(const Song& song, const std::string& laneId)
{
    for (const AutomationLane& lane : song.automationLanes)
        if (lane.id == laneId)
            return &lane;
    return nullptr;
}

// Needs a nonempty audioClips, which the caller checks first. The clip must start at tick 0 and
// source frame 0, unreversed and locked, so that render frames past its end are the release tail.
void checkFrozenClip(const Track& audio, const FrozenTrackPair& pair)
{
    const AudioClip& clip = audio.audioClips.front();
    bool valid = clip.asset && clip.startTick == 0 && clip.sourceStartFrame == 0 && !clip.reversed && clip.locked;
    if (valid) {
        const std::uint64_t assetFrames = audioAssetFrameCount(*clip.asset);
        const std::uint64_t tenSeconds =
            clip.asset->sampleRate > 0 ? 10 * static_cast<std::uint64_t>(clip.asset->sampleRate) : 0;
        // The first comparison keeps the unsigned subtraction after it from wrapping. With a 48000
        // Hz asset of 120000 frames and a clip of 96000, the tail must be recorded as exactly
        // 24000, within the limit of 480000.
        valid = assetFrames >= clip.frameCount && pair.releaseTailFrames == assetFrames - clip.frameCount
            && pair.releaseTailFrames <= tenSeconds;
    }
    if (!valid)
        refuse("Frozen clip source alignment or release-tail metadata is invalid. Unfreeze before changing its audio "
               "clip.");
}

// Both ends of every link nonempty and unique within the pair.
bool uniqueLinks(const std::vector<FrozenLink>& links, std::size_t upTo)
{
    const FrozenLink& link = links[upTo];
    if (link.sourceId.empty() || link.copyId.empty())
        return false;
    // Compares only with earlier links, so the caller has to run this for each index in turn to
    // cover the whole list.
    for (std::size_t i = 0; i < upTo; ++i)
        if (links[i].sourceId == link.sourceId || links[i].copyId == link.copyId)
            return false;
    return true;
}

} // namespace

const Track& requireFreezeSource(const Song& song, std::string_view trackId)
{
    if (const Track* track = song.findTrack(trackId))
        return *track;
    refuse("The freeze source track no longer exists.");
}

Track& requireFrozenTrack(Song& song, std::string_view trackId)
{
    if (Track* track = song.findTrack(trackId))
        return *track;
    refuse("The frozen source/audio track no longer exists.");
}

void validateFrozenTracks(const Song& song)
{
    if (song.frozenTracks.size() > maxFrozenTrackPairs)
        refuse("The project contains too many frozen track pairs.");
    std::unordered_set<std::string> pairIds;
    std::unordered_set<std::string> pairedTracks;
    for (const FrozenTrackPair& pair : song.frozenTracks) {
        const bool newPair = !pair.id.empty() && pairIds.insert(pair.id).second;
        // One set holds both roles, so a track cannot be the source of one pair and the audio
        // track of another, nor both within one pair. Short-circuiting refuses a bad pair ID
        // before its tracks are recorded.
        const bool newSource = newPair && pairedTracks.insert(pair.sourceTrackId).second;
        if (!newSource || !pairedTracks.insert(pair.audioTrackId).second)
            refuse("Frozen track links must have unique IDs and disjoint source/audio tracks.");

        const Track& source = requireFreezeSource(song, pair.sourceTrackId);
        const Track& audio = requireFreezeSource(song, pair.audioTrackId);
        if (source.kind != 0 || !source.muted || !source.locked || audio.kind != 1 || audio.audioClips.empty())
            refuse("A frozen pair must retain its muted locked MIDI source and rendered audio.");
        if (audio.audioClips.size() > 1)
            refuse("Unfreeze this instrument before changing its frozen clip structure.");
        checkFrozenClip(audio, pair);

        std::unordered_set<std::string> cloned;
        for (const std::string& laneId : pair.clonedAutomation) {
            if (laneId.empty() || !cloned.insert(laneId).second)
                refuse("Frozen automation references are duplicated.");
            // A clone deleted while frozen is allowed to be missing.
            if (const AutomationLane* lane = firstLane(song, laneId); lane && lane->targetId != audio.id)
                refuse("A frozen automation clone targets another track.");
        }
        for (std::size_t i = 0; i < pair.frozenSendLinks.size(); ++i)
            if (!uniqueLinks(pair.frozenSendLinks, i))
                refuse("Frozen send mappings must be unique and nonempty.");
        for (std::size_t i = 0; i < pair.frozenAutomationLinks.size(); ++i) {
            if (!uniqueLinks(pair.frozenAutomationLinks, i))
                refuse("Frozen automation mappings must be unique and nonempty.");
            const FrozenLink& link = pair.frozenAutomationLinks[i];
            // The original lane must still exist and target the source, unlike the clone, which
            // may be gone but must target the audio track if present.
            const AutomationLane* original = firstLane(song, link.sourceId);
            if (!original || original->targetId != source.id)
                refuse("Frozen automation mapping does not belong to its retained source.");
            if (const AutomationLane* clone = firstLane(song, link.copyId); clone && clone->targetId != audio.id)
                refuse("Frozen automation mapping does not belong to its rendered track.");
        }
        for (const FrozenSendTarget& target : pair.frozenSendTargets)
            if (target.ownerId.empty() || target.sendId.empty() || target.originalTargetId != pair.sourceTrackId)
                refuse("Frozen sidechain restoration metadata is invalid.");
    }
}

} // namespace velmora
