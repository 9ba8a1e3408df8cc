#include "plugins/plugin_format_host.h"

#include "plugins/plugin_identity.h"

namespace velmora {

void PluginFormatHost::addVst3Format()
{
    formatManager.addFormat(new juce::VST3PluginFormat());
}

void destroyPluginFormatHost(PluginFormatHost* host) noexcept
{
    // Members go in reverse order: the format manager with its format, then the
    // GUI initialiser.
    delete host;
}

PluginFormatHostPtr makePluginFormatHost()
{
    auto host = std::make_unique<PluginFormatHost>();
    requirePluginMainThread();
    host->addVst3Format();
    return PluginFormatHostPtr(host.release(), &destroyPluginFormatHost);
}

} // namespace velmora
