// The plug-in fixtures of the integration check: a module path becomes the slot
// state of an instrument or an effect, through the same scanner and instance
// creation as the catalogue uses.

#include <stdexcept>

#include "plugins/plugin_format_host.h"
#include "plugins/plugin_identity.h"
#include "plugins/plugin_instance.h"
#include "plugins/scanner_process_runner.h"
#include "selfchecks/application_checks.h"

namespace velmora {

// Builds plug-in slot states from a module path or a catalogue entry. The path may be wrapped in
// quotes, which are stripped, and a relative one is resolved against the working directory. It
// becomes a small VST3 entry that pluginFixtureState either instantiates directly or completes by
// scanning the module.
PluginState buildPluginFixture(const juce::StringArray& tokens, PluginFormatHost& host, int index, bool instrument)
{
    juce::String token = tokens[index];
    if (token.length() >= 2 && token.startsWithChar('"') && token.endsWithChar('"'))
        token = token.substring(1, token.length() - 1);
    const juce::File module(juce::File::getCurrentWorkingDirectory().getChildFile(token));
    PluginCatalogEntry entry;
    entry.name = module.getFileNameWithoutExtension().toStdString();
    entry.format = "VST3";
    entry.identifier = module.getFullPathName().toStdString();
    return pluginFixtureState(host, entry, instrument);
}

PluginState pluginFixtureState(PluginFormatHost& host, const PluginCatalogEntry& entry, bool instrument)
{
    // Built-in plug-ins, entries that already carry a description and those with status 2, 3 or 4
    // skip the scan.
    if (entry.format == "Velmora" || !entry.descriptionXml.empty() || entry.status == 2 || entry.status == 3
        || entry.status == 4)
        return createPluginInstance(host, entry, instrument);
    PluginCatalogEntry copy = entry;
    // Without a location, a bundled identifier leads to its module in the bundled folder;
    // otherwise the identifier itself serves as the path.
    if (copy.location.empty()) {
        const CollectionPlugin* bundled = findBundledPlugin(copy.identifier);
        copy.location = bundled != nullptr
            ? bundledPluginFolder().getChildFile(bundled->moduleFile).getFullPathName().toStdString()
            : copy.identifier;
    }
    // A module may yield several plug-ins. The first of the wanted kind wins and keeps the
    // caller's identifier and bundled mark.
    for (auto chosen : scanPluginModule(copy)) {
        if ((chosen.kind == PluginCatalogKind::instrument) != instrument)
            continue;
        chosen.identifier = entry.identifier;
        chosen.bundled = entry.bundled;
        if (chosen.name.empty())
            chosen.name = entry.name;
        return createPluginInstance(host, chosen, instrument);
    }
    throw std::runtime_error(entry.name + (instrument ? " is not a MIDI instrument." : " is an instrument."));
}

} // namespace velmora
