/*
 * Classifies one saved effect slot from its own fields; the cheap field checks run first, so the
 * XML is parsed only for a stock compressor in an effect slot.
 */
#include "model/routing/plugin_state.h"

#include <juce_core/juce_core.h>

namespace velmora {

bool PluginState::isStockLimiter() const
{
    return format == "Velmora" && identifier == "velmora.stock.limiter" && !instrument;
}

bool PluginState::isLinkedInputGainFor(const std::string& limiterId) const
{
    if (limiterId.empty() || format != "Velmora" || identifier != "velmora.stock.compressor" || instrument)
        return false;
    const auto root = juce::parseXML(juce::String::fromUTF8(descriptionXml.c_str()));
    // Text that does not parse gives null and so no match.
    return root != nullptr && root->getTagName().equalsIgnoreCase("VELMORA")
        && root->getStringAttribute("effect") == "compressor" && root->hasAttribute("limiterInputGainFor")
        && root->getStringAttribute("limiterInputGainFor").toStdString() == limiterId;
}

} // namespace velmora
