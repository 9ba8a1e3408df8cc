/*
 * Sorts the slots of channels neither frozen nor silenced into loadable and refused ones, creating
 * no processor. For each slot the host is asked first, the catalogue second. Both lookups compare
 * whole slots by value, and the pass itself uses them to drop duplicates.
 */
#include "engine/graph/routing_selection.h"

#include <algorithm>
#include <set>

namespace velmora::arrangement_detail {

bool RoutingSelection::contains(const PluginState& slot) const
{
    return std::find(loadable.begin(), loadable.end(), slot) != loadable.end();
}

std::string RoutingSelection::refusalOf(const PluginState& slot) const
{
    for (const auto& [refusedSlot, warning] : refused)
        if (refusedSlot == slot)
            return warning;
    // Also the answer for a slot in neither list, such as a bypassed one.
    return {};
}

RoutingSelection selectLoadableSlots(const EngineProcessorFactory& factory, const Song& song,
                                     const std::vector<Track>& channelTracks, bool offlineExport)
{
    const std::size_t n = song.tracks.size();
    const bool anySolo = std::any_of(song.tracks.begin(), song.tracks.end(), [](const Track& t) { return t.soloed; });
    std::set<std::string> frozenIds;
    for (const FrozenTrackPair& pair : song.frozenTracks)
        frozenIds.insert(pair.sourceTrackId);

    RoutingSelection selection;
    const auto consider = [&](const PluginState& slot) {
        if (!slotCanLoad(factory, slot) || selection.contains(slot))
            return;
        if (factory.catalogRefusal)
            if (std::string refusal = factory.catalogRefusal(slot); !refusal.empty()) {
                // Refused slots are not in loadable, so an equal slot gets this far again; one
                // entry is enough.
                if (selection.refusalOf(slot).empty())
                    selection.refused.emplace_back(slot, std::move(refusal));
                return;
            }
        selection.loadable.push_back(slot);
    };
    // Solo silences only song tracks (j < n): offline with n = 3, no shared kits and only track 1
    // soloed, channels 0 and 2 are silenced, but an unmuted node at 3 is not.
    for (std::size_t j = 0; j < channelTracks.size(); ++j) {
        const Track& track = channelTracks[j];
        const bool frozen = frozenIds.count(track.id) != 0;
        // Live mute and solo change at any time; only an offline render may leave a
        // silent track's plug-ins out. A track playing through a kit never is left out.
        const bool silenced =
            offlineExport && track.sharedKitOwnerId.empty() && (track.muted || (j < n && !track.soloed && anySolo));
        // Pushed before the skip, so that index j means the same channel in both vectors.
        selection.frozen.push_back(frozen);
        selection.pluginsSilenced.push_back(silenced);
        if (frozen || silenced)
            continue;
        if (track.instrument)
            consider(*track.instrument);
        for (const PluginState& effect : track.effects)
            consider(effect);
    }
    return selection;
}

} // namespace velmora::arrangement_detail
