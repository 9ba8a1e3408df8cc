/*
 * Decides whether one more effect fits on a channel: it resolves the identity to exactly one
 * track, routing node or the master, then tests freezing and locks, and last the chain's length.
 * The first refusal is the one returned.
 */
#include "desktop/shell/rules/effect_target.h"

#include <algorithm>

#include "model/song.h"

namespace velmora::desktop {

std::string validateEffectTarget(const Song& song, const std::string& ownerId)
{
    // An identity that names two channels (a damaged project) has no one chain to add to.
    const auto sameTrack = [&](const Track& t) { return t.id == ownerId; };
    const auto sameNode = [&](const RoutingNode& n) { return n.id == ownerId; };
    // The empty identity counts once for the master, so a track or node whose own identity is
    // empty makes the count 2 and is refused as well.
    const auto channels = (ownerId.empty() ? 1 : 0) + std::count_if(song.tracks.begin(), song.tracks.end(), sameTrack)
        + std::count_if(song.routingNodes.begin(), song.routingNodes.end(), sameNode);
    if (channels != 1)
        return "This effect's channel no longer exists. Open Add effect on its current channel.";
    const std::vector<PluginState>* chain = &song.masterEffects;
    if (!ownerId.empty()) {
        const auto track = std::find_if(song.tracks.begin(), song.tracks.end(), sameTrack);
        if (track != song.tracks.end()) {
            // Tested before the lock, so a track both frozen and locked gets the unfreeze
            // sentence.
            if (std::any_of(song.frozenTracks.begin(), song.frozenTracks.end(),
                            [&](const FrozenTrackPair& pair) { return pair.sourceTrackId == ownerId; }))
                return "Unfreeze this source track before adding effects; its rendered audio track remains editable.";
            if (track->locked)
                return "Unlock this track before adding effects.";
            chain = &track->effects;
        } else {
            // Exactly one channel matched and it was no track, so this search cannot return end().
            chain = &std::find_if(song.routingNodes.begin(), song.routingNodes.end(), sameNode)->effects;
        }
    }
    // One locked section blocks the master and the routing nodes too.
    if (std::any_of(song.sections.begin(), song.sections.end(), [](const Section& s) { return s.locked; }))
        return "Unlock the song's sections before adding whole-channel effects.";
    if (chain->size() >= 8)
        return "This channel already has eight effects. Remove an insert before adding another.";
    return {};
}

} // namespace velmora::desktop
