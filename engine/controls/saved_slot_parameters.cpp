// The parameters of a slot that no graph plays yet: the output opens at the first Play
// (and never without a device), while a controller may be linked to a parameter as soon
// as the song is open. The processor made to list them is the one the graph would make,
// so the identities are the ones the graph binds once it plays the slot.

#include <algorithm>
#include <memory>

#include "engine/arrangement/engine_impl.h"
#include "engine/controls/mix_controls.h"

namespace velmora {

std::vector<PluginSlotParameter> ArrangementEngine::pluginSlotParameters(const Song& song, const std::string& trackId,
                                                                         const std::string& slotId) const
{
    const Impl& d = *pimpl;
    d.requireMessageThread();
    if (d.appliedScheduleCopy() != nullptr)
        return pluginSlotParameters(trackId, slotId);
    const PluginState* slot = song.findPluginSlot(trackId, slotId);
    if (slot == nullptr || slot->bypassed)
        return {};
    // A frozen track plays its render, not its slots.
    if (std::any_of(song.frozenTracks.begin(), song.frozenTracks.end(),
                    [&](const FrozenTrackPair& pair) { return pair.sourceTrackId == trackId; }))
        return {};
    // Null for a plug-in the host no longer finds or outside plug-ins turned off; the
    // catalogue's refusal throws, and the module is then never loaded.
    const std::unique_ptr<arrangement_detail::Processor> processor = arrangement_detail::loadArrangementPluginSlot(
        *d.processorFactory, *slot, slot->instrument, d.sampleRate, false, false);
    if (processor == nullptr)
        return {};
    std::vector<PluginSlotParameter> result;
    for (juce::AudioProcessorParameter* parameter : processor->instance->getParameters())
        if (const juce::String id = arrangement_detail::boundParameterId(*parameter); id.isNotEmpty())
            result.push_back({id.toStdString(), parameter->getName(128).toStdString(), parameter->getValue()});
    return result;
}

} // namespace velmora
