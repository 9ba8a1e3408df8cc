/*
 * Fills an EngineProcessorFactory with lambdas that forward to the built-in instruments and to the
 * plug-in helpers, and registers the result as the default. Only the catalogue check carries
 * captured data: it owns the function that supplies the records.
 */
#include "desktop/workspace/plugins/arrangement_processor_factory.h"

#include "instruments/builtin_processor_factory.h"
#include "instruments/outside_plugin_policy.h"
#include "plugins/hosted_slot_approval.h"
#include "plugins/plugin_identity.h"
#include "plugins/plugin_instance.h"

namespace velmora {

arrangement_detail::EngineProcessorFactory makeArrangementProcessorFactory(CatalogRecords catalog)
{
    arrangement_detail::EngineProcessorFactory factory;
    factory.createBuiltin = [](const PluginState& slot) { return parseBuiltinIdentity(slot); };
    factory.outsidePluginsAllowed = [] { return outsidePluginsAllowed(); };
    // The returned pointer keeps the PluginLoadNotice alive, so the notice lasts as long as the
    // caller holds it; an empty name yields null and no notice.
    factory.announceLoad = [](const std::string& displayName) -> std::shared_ptr<void> {
        if (displayName.empty())
            return nullptr;
        return std::make_shared<PluginLoadNotice>(displayName);
    };
    factory.collectionDescription = [](const PluginState& slot) { return builtinCollectionDescription(slot); };
    factory.normalisedDescription = [](const juce::PluginDescription& description) {
        return withNormalisedVst3Path(description);
    };
    factory.applyChannelStripLayout = [](juce::AudioProcessor& processor, bool isInstrument, bool wantsSidechain) {
        return chooseChannelStripLayout(processor, isInstrument, wantsSidechain);
    };
    // An empty result means approved, otherwise the text is the approval's warning. `catalog` is
    // tested first because calling an empty std::function throws std::bad_function_call.
    factory.catalogRefusal = [catalog = std::move(catalog)](const PluginState& slot) {
        const HostedSlotApproval approval =
            approveHostedSlot(slot, catalog ? catalog() : std::vector<PluginCatalogEntry>{});
        return approval.approved ? std::string() : approval.warning;
    };
    // pluginStillExists and createInstance come from each engine's own format manager.
    return factory;
}

void installArrangementProcessorFactory(CatalogRecords catalog)
{
    arrangement_detail::setDefaultProcessorFactory(makeArrangementProcessorFactory(std::move(catalog)));
}

} // namespace velmora
