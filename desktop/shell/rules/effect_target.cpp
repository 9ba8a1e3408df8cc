#include "desktop/shell/rules/effect_target.h"

#include <algorithm>

#include "model/song.h"

namespace velmora::desktop {

std::string validateEffectTarget(const Song& song, const std::string& ownerId)
{
    const std::vector<PluginState>* chain = &song.masterEffects;
    if (!ownerId.empty()) {
        const auto track =
            std::find_if(song.tracks.begin(), song.tracks.end(), [&](const Track& t) { return t.id == ownerId; });
        const auto node = std::find_if(song.routingNodes.begin(), song.routingNodes.end(),
                                       [&](const RoutingNode& n) { return n.id == ownerId; });
        if (track != song.tracks.end()) {
            if (std::any_of(song.frozenTracks.begin(), song.frozenTracks.end(),
                            [&](const FrozenTrackPair& pair) { return pair.sourceTrackId == ownerId; }))
                return "Unfreeze this source track before adding effects; its rendered audio track remains editable.";
            if (track->locked)
                return "Unlock this track before adding effects.";
            chain = &track->effects;
        } else if (node != song.routingNodes.end()) {
            chain = &node->effects;
        } else {
            return "This effect's channel no longer exists. Open Add effect on its current channel.";
        }
    }
    if (std::any_of(song.sections.begin(), song.sections.end(), [](const Section& s) { return s.locked; }))
        return "Unlock the song's sections before adding whole-channel effects.";
    if (chain->size() >= 8)
        return "This channel already has eight effects. Remove an insert before adding another.";
    return {};
}

} // namespace velmora::desktop
