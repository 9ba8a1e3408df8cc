/*
 * Fills an EngineProcessorFactory with small forwarding lambdas and hands the result to the engine
 * as its default. None of them captures anything, so a copy of the factory depends on no object in
 * this file.
 */
#include "app/arrangement_processor_factory.h"

#include "instruments/builtin_processor_factory.h"
#include "instruments/outside_plugin_policy.h"
#include "plugins/plugin_identity.h"
#include "plugins/plugin_instance.h"

namespace velmora {

arrangement_detail::EngineProcessorFactory makeArrangementProcessorFactory()
{
    arrangement_detail::EngineProcessorFactory factory;
    factory.createBuiltin = [](const PluginState& slot) { return parseBuiltinIdentity(slot); };
    // The policy is asked at each call, not fixed when the factory is built.
    factory.outsidePluginsAllowed = [] { return outsidePluginsAllowed(); };
    // The returned pointer owns the notice, so the notice lasts until the last holder lets go of
    // it. An empty name yields null and creates no notice.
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
    // pluginStillExists and createInstance come from each engine's own format manager.
    return factory;
}

void installArrangementProcessorFactory()
{
    arrangement_detail::setDefaultProcessorFactory(makeArrangementProcessorFactory());
}

} // namespace velmora
