#include "recording_rules/track_links.h"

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

} // namespace velmora
