// The workspace's side of the Browser's previews: the song audition they release
// before they take the output, and the private engines they play on. The audition itself belongs to the transport's
// audition work, which fills joins.releaseAudition; until then there is none to end.

#include "desktop/workspace/arrangement_processor_factory.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

void Workspace::releaseAudition()
{
    if (joins.releaseAudition)
        joins.releaseAudition(0);
}

std::shared_ptr<ArrangementEngine> Workspace::makePreviewEngine()
{
    auto preview = std::make_shared<ArrangementEngine>();
    preview->setProcessorFactory(makeArrangementProcessorFactory([this] {
        return pluginCatalog != nullptr ? pluginCatalog->entries() : std::vector<PluginCatalogEntry>{};
    }));
    return preview;
}

} // namespace velmora::desktop
