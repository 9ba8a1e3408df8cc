/*
 * Follows the identity links between tracks and routing nodes to find what a track is heard
 * through, and strips a track of its musical content. keepSoundPath starts from the caller's
 * identities and uses collectIds to step from a kept track to what it plays into.
 */
#include "recording_rules/track_links.h"

#include "model/song.h"

namespace velmora {

void collectIds(const Track& track, std::set<std::string>& ids)
{
    const auto add = [&ids](const std::string& id) {
        if (!id.empty())
            ids.insert(id);
    };
    add(track.sharedKitOwnerId);
    add(track.outputId);
    for (const Send& send : track.sends)
        add(send.targetId);
    if (track.sampler) {
        add(track.sampler->source.output);
        for (const SamplerPad& pad : track.sampler->pads)
            add(pad.source.output);
    }
}

void clearContent(Track& track)
{
    track.notes.clear();
    track.controllers.clear();
    track.phrases.clear();
    track.audioClips.clear();
    track.midiClips.clear();
}

void keepSoundPath(const Song& song, std::set<std::string>& kept, bool kitParts)
{
    // One pass can miss a link to an entry it has already gone by, so passes repeat until the set
    // stops growing. Identities are added and never removed, so routing loops end too.
    for (std::size_t before = 0; !kept.empty() && before != kept.size();) {
        before = kept.size();
        for (const Track& track : song.tracks) {
            // The other drum parts of a kit play through the same kit track.
            if (kitParts && !track.sharedKitOwnerId.empty() && kept.contains(track.sharedKitOwnerId))
                kept.insert(track.id);
            if (kept.contains(track.id))
                collectIds(track, kept);
        }
        for (const RoutingNode& node : song.routingNodes) {
            if (!kept.contains(node.id))
                continue;
            if (!node.outputId.empty())
                kept.insert(node.outputId);
            for (const Send& send : node.sends)
                if (!send.targetId.empty())
                    kept.insert(send.targetId);
        }
    }
}

} // namespace velmora
