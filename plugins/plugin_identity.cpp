#include "plugins/plugin_identity.h"

#include "plugins/catalog_file.h"
#include "plugins/module_fingerprint.h"
#include "plugins/plugin_format_host.h"
#include "plugins/vst3_path.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>

namespace velmora {

namespace {

constexpr std::uint32_t fourCharacterCode(const char (&code)[5])
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8)
        | static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// The collection modules are built with the framework under the maker's code
// "Vlmr" and these plug-in codes.
constexpr std::uint32_t makerCode = fourCharacterCode("Vlmr");

struct StockEffect {
    const char* kind;
    const char* word;
};

const StockEffect stockEffects[] = {
    {"eq", "EQ"},
    {"compressor", "Compressor"},
    {"saturation", "Saturation"},
    {"delay", "Delay"},
    {"reverb", "Reverb"},
    {"limiter", "Limiter"},
    {"chorus", "Chorus"},
    {"filter", "Filter"},
    {"bitcrusher", "Bitcrusher"},
    {"gate", "Rhythmic Gate"},
};

struct BuiltinInstrument {
    const char* name;
    const char* identifier;
};

const BuiltinInstrument builtinInstruments[] = {
    {"Velmora Sampler", "velmora.sampler.melodic"},         {"Velmora Drum Rack", "velmora.sampler.drumrack"},
    {"Velmora Drum Synth", "velmora.instrument.drumsynth"}, {"Velmora Poly Synth", "velmora.instrument.polysynth"},
    {"Velmora FM Keys", "velmora.instrument.fmkeys"},       {"Velmora Sound Lab", "velmora.instrument.aisynth"},
};

std::atomic<std::uint64_t> stockSlotCounter{0};

juce::File collectionModule(const CollectionPlugin& row)
{
    return bundledPluginFolder().getChildFile(juce::String::fromUTF8(row.moduleFile));
}

} // namespace

const std::vector<CollectionPlugin>& collectionPlugins()
{
    static const std::vector<CollectionPlugin> rows{
        {"Velmora Ostra Motion Synth", "Velmora Ostra Motion Synth.vst3", "27.0.0",
         frameworkVst3UniqueId(makerCode, fourCharacterCode("Vosm"))},
        {"Velmora Ostra Verb", "Velmora Ostra Verb.vst3", "2.0.0",
         frameworkVst3UniqueId(makerCode, fourCharacterCode("Vovb"))},
        {"Velmora OstraCinder EQ", "Velmora OstraCinder EQ.vst3", "1.5.0",
         frameworkVst3UniqueId(makerCode, fourCharacterCode("Voce"))},
    };
    return rows;
}

void requirePluginMainThread()
{
    if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
        throw std::logic_error("Plug-in controls must run on the application main thread.");
}

std::vector<PluginCandidate> builtinPluginDescriptions(PluginFormatHost&, bool includeBuiltins)
{
    requirePluginMainThread();
    std::vector<PluginCandidate> result;
    if (!includeBuiltins)
        return result;

    const auto builtin = [&](std::string name, std::string identifier, std::int32_t kind) {
        PluginCandidate candidate;
        candidate.name = std::move(name);
        candidate.format = "Velmora";
        candidate.identifier = std::move(identifier);
        candidate.bundled = true;
        candidate.kind = kind;
        candidate.status = PluginCatalogStatus::ready;
        candidate.manufacturer = "Velmora";
        candidate.version = "1";
        candidate.architecture = "Built-in";
        result.push_back(std::move(candidate));
    };
    for (const auto& instrument : builtinInstruments)
        builtin(instrument.name, instrument.identifier, PluginCatalogKind::instrument);
    for (const auto& effect : stockEffects)
        builtin(std::string("Velmora ") + effect.word, std::string("velmora.stock.") + effect.kind,
                PluginCatalogKind::effect);

    for (const auto& row : collectionPlugins()) {
        if (!collectionModule(row).isDirectory())
            continue;
        PluginCandidate candidate;
        candidate.name = row.name;
        candidate.format = "VST3";
        candidate.identifier = std::string(collectionIdentityPrefix) + row.moduleFile;
        candidate.bundled = true;
        candidate.kind = std::string(row.name).find("Synth") != std::string::npos ? PluginCatalogKind::instrument
                                                                                  : PluginCatalogKind::effect;
        result.push_back(std::move(candidate));
    }

    for (auto& entry : result) {
        const auto* row = findBundledPlugin(entry.identifier);
        entry.location = row != nullptr ? collectionModule(*row).getFullPathName().toStdString() : entry.identifier;
    }
    std::sort(result.begin(), result.end(), comesBeforeInCatalog);
    return result;
}

std::string stockEffectDisplayWord(const std::string& kind)
{
    for (const auto& effect : stockEffects)
        if (kind == effect.kind)
            return effect.word;
    throw std::invalid_argument("Unknown Velmora stock effect.");
}

PluginState makeStockEffectSlot(const std::string& kind)
{
    const auto word = stockEffectDisplayWord(kind);
    const auto ticks =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    PluginState slot;
    slot.id = "stock-" + std::to_string(ticks) + "-" + std::to_string(++stockSlotCounter);
    slot.name = "Velmora " + word;
    slot.format = "Velmora";
    slot.identifier = "velmora.stock." + kind;
    slot.descriptionXml = "<VELMORA soundVersion=\"2\" effect=\"" + kind + "\"/>";
    slot.bypassed = false;
    slot.instrument = false;
    return slot;
}

const CollectionPlugin* findBundledPlugin(const std::string& identity)
{
    std::string key;
    const bool isCollectionIdentity = identity.starts_with(collectionIdentityPrefix);
    if (isCollectionIdentity)
        key = identity.substr(std::string_view(collectionIdentityPrefix).size());
    else if (identity.find("/Contents/Resources/plugins/") != std::string::npos
             || identity.find("/assets/plugins/") != std::string::npos)
        key = identity.substr(identity.find_last_of("/\\") + 1);
    else
        return nullptr;

    for (const auto& row : collectionPlugins())
        if (key == row.moduleFile)
            return &row;
    if (isCollectionIdentity)
        throw std::runtime_error("Unknown Velmora collection plug-in identity.");
    return nullptr;
}

juce::File bundledPluginFolder()
{
    return juce::File::getSpecialLocation(juce::File::currentApplicationFile).getSiblingFile("plugins");
}

void checkCollectionDescription(const CollectionPlugin& row, const juce::PluginDescription& description)
{
    if (description.pluginFormatName != "VST3" || description.name != juce::String::fromUTF8(row.name)
        || description.manufacturerName != "Velmora" || description.version != juce::String(row.version)
        || static_cast<std::uint32_t>(description.uniqueId) != row.uniqueId)
        throw std::runtime_error(
            "The saved Velmora collection preset does not match its bundled instrument/effect class.");
}

std::string builtinCollectionDescription(const PluginState& slot)
{
    const auto* row = findBundledPlugin(slot.identifier);
    if (row == nullptr)
        return slot.identifier;
    checkPluginDescriptionText(slot.descriptionXml);

    juce::PluginDescription description;
    const auto xml = juce::parseXML(
        juce::String::fromUTF8(slot.descriptionXml.data(), static_cast<int>(slot.descriptionXml.size())));
    if (xml == nullptr || !description.loadFromXml(*xml)
        || description.fileOrIdentifier.toStdString() != slot.identifier || slot.format != "VST3")
        throw std::runtime_error("Invalid Velmora collection plug-in description.");
    checkCollectionDescription(*row, description);
    return collectionModule(*row).getFullPathName().toStdString();
}

juce::PluginDescription withNormalisedVst3Path(const juce::PluginDescription& description)
{
    auto copy = description;
    if (copy.pluginFormatName == "VST3") {
        const auto path =
            normalisePosixVst3Path(copy.fileOrIdentifier.toStdString(),
                                   juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString());
        // The host would open whatever is there: a pipe in a module's place would
        // hold the loading thread for good.
        if (moduleKindOf(path) == ModuleKind::other)
            throw std::invalid_argument("The VST3 path must name a module file or a bundle folder.");
        copy.fileOrIdentifier = juce::String::fromUTF8(path.c_str());
    }
    return copy;
}

} // namespace velmora
