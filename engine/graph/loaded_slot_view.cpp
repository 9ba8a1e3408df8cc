// The loaded graph's slot instances as the self-checks' plug-in test access reads
// them (the lookup rule itself lives with the plug-in host).

#include <stdexcept>

#include "engine/arrangement/engine_impl.h"

namespace velmora {

bool ArrangementEngine::loadedOnAudioDevice() const
{
    pimpl->requireMessageThread();
    return pimpl->deviceDriven.load();
}

std::vector<LoadedSlotInstance> ArrangementEngine::loadedSlotInstances() const
{
    const Impl& d = *pimpl;
    d.requireMessageThread();
    std::vector<LoadedSlotInstance> result;
    for (const auto& channel : d.channels)
        for (const auto& slot : channel->slots)
            result.push_back({channel->track.id, slot->slot.id, slot->instance.get()});
    return result;
}

std::string ArrangementEngine::slotHostKey(const std::string& channelId, const std::string& slotId) const
{
    const Impl& d = *pimpl;
    d.requireMessageThread();
    return d.resolveEngineChannel(channelId, slotId);
}

} // namespace velmora
