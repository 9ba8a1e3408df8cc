// The workspace's side of the Browser's previews: the private engines they play on.

#include "desktop/workspace/plugins/arrangement_processor_factory.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

std::shared_ptr<ArrangementEngine> Workspace::makePreviewEngine()
{
    auto preview = std::make_shared<ArrangementEngine>();
    preview->setProcessorFactory(makeArrangementProcessorFactory(
        [this] { return pluginCatalog != nullptr ? pluginCatalog->entries() : std::vector<PluginCatalogEntry>{}; }));
    return preview;
}

} // namespace velmora::desktop
