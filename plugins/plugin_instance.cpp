#include "plugins/plugin_instance.h"

#include "instruments/builtin_processor_factory.h"
#include "instruments/bus_layout_trial.h"
#include "instruments/outside_plugin_policy.h"
#include "model/display_texts.h"
#include "plugins/catalog_file.h"
#include "plugins/factory_sound_states.h"
#include "plugins/plugin_format_host.h"
#include "plugins/plugin_identity.h"
#include "plugins/vst3_discovery.h"
#include "project_format/canonical_base64.h"

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace velmora {

namespace {

std::atomic<BuiltinProcessorFactory> builtinFactory{nullptr};
std::atomic<std::uint64_t> builtinSlotCounter{0};

juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

// Parses a description text that passed checkPluginDescriptionText.
bool loadDescription(const std::string& text, juce::PluginDescription& description)
{
    const auto xml = juce::parseXML(fromUtf8(text));
    return xml != nullptr && description.loadFromXml(*xml);
}

PluginState createBuiltinSlot(const PluginCatalogEntry& record, bool asInstrument)
{
    PluginState state;
    const std::string& identifier = record.identifier;
    if (asInstrument && identifier.starts_with("velmora.instrument."))
        state = newBuiltinInstrumentSlot(identifier.substr(std::string_view("velmora.instrument.").size()));
    else if (!asInstrument && identifier.starts_with("velmora.stock."))
        state = makeStockEffectSlot(identifier.substr(std::string_view("velmora.stock.").size()));
    else
        throw std::invalid_argument("The selected Velmora sound does not support this slot.");

    const auto factory = builtinFactory.load(std::memory_order_acquire);
    auto processor = factory != nullptr ? factory(state) : parseBuiltinIdentity(state);
    if (processor == nullptr)
        throw std::runtime_error("Invalid Velmora built-in identity.");
    prepareSlotProcessor(*processor, asInstrument, slotCreationSampleRate);
    try {
        state = captureSlotPreset(*processor, std::move(state));
    } catch (...) {
        processor->releaseResources();
        throw;
    }
    processor->releaseResources();
    return state;
}

} // namespace

std::string builtinInstrumentWord(const std::string& kind)
{
    if (kind == "drumsynth")
        return "Drum Synth";
    if (kind == "polysynth")
        return "Poly Synth";
    if (kind == "fmkeys")
        return "FM Keys";
    if (kind == "aisynth")
        return "Sound Lab";
    throw std::invalid_argument("Unknown Velmora instrument.");
}

// The state of a new built-in instrument slot without a factory preset.
PluginState newBuiltinInstrumentSlot(const std::string& kind)
{
    const auto word = builtinInstrumentWord(kind);
    const auto ticks =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    PluginState slot;
    slot.id = "builtin-" + std::to_string(ticks) + "-" + std::to_string(++builtinSlotCounter);
    slot.name = "Velmora " + word;
    slot.format = "Velmora";
    slot.identifier = "velmora.instrument." + kind;
    slot.descriptionXml = "<VELMORA soundVersion=\"2\" instrument=\"" + kind + "\" preset=\"\"/>";
    slot.instrument = true;
    return slot;
}

void setBuiltinProcessorFactory(BuiltinProcessorFactory factory) noexcept
{
    builtinFactory.store(factory, std::memory_order_release);
}

juce::AudioPluginFormat& findPluginFormat(juce::AudioPluginFormatManager& formats, const std::string& name)
{
    for (auto* format : formats.getFormats())
        if (format->getName().toStdString() == name)
            return *format;
    throw std::runtime_error("Unsupported plug-in format: " + name + ". Choose VST3 or AudioUnit.");
}

bool pluginStillExists(juce::AudioPluginFormatManager& formats, const juce::PluginDescription& description)
{
    juce::PluginDescription checked;
    try {
        checked = withNormalisedVst3Path(description);
    } catch (const std::invalid_argument&) {
        return false;
    }
    for (auto* format : formats.getFormats())
        if (format->getName() == checked.pluginFormatName)
            return format->doesPluginStillExist(checked);
    return false;
}

bool hostedPluginAvailable(juce::AudioPluginFormatManager& formats, const PluginState& slot)
{
    if (slot.bypassed || slot.format == "Velmora")
        return false;
    checkPluginDescriptionText(slot.descriptionXml);
    juce::PluginDescription description;
    if (!loadDescription(slot.descriptionXml, description)
        || description.fileOrIdentifier.toStdString() != slot.identifier
        || description.pluginFormatName.toStdString() != slot.format)
        throw std::runtime_error("Invalid plug-in identity: " + instrumentDisplayName(slot));
    description.fileOrIdentifier = fromUtf8(builtinCollectionDescription(slot));
    return pluginStillExists(formats, description);
}

PluginState createPluginInstance(PluginFormatHost& host, const PluginCatalogEntry& record, bool asInstrument)
{
    requirePluginMainThread();
    if (record.format == "Velmora" && record.kind == PluginCatalogKind::instrument
        && (record.identifier == "velmora.sampler.melodic" || record.identifier == "velmora.sampler.drumrack"))
        throw std::invalid_argument("Load the native sampler through a Velmora instrument slot; it stores "
                                    "portable sample state in the project.");
    if (record.format == "Velmora")
        return createBuiltinSlot(record, asInstrument);

    if (!outsidePluginsAllowed())
        throw std::runtime_error(
            "Outside plug-ins are turned off for this recovery session. Restart Velmora normally to use them.");
    findPluginFormat(host.formatManager, record.format);
    const auto* row = findBundledPlugin(record.identifier);
    const std::string moduleLocation = row != nullptr
        ? bundledPluginFolder().getChildFile(fromUtf8(row->moduleFile)).getFullPathName().toStdString()
        : record.identifier;

    if (record.status == PluginCatalogStatus::scanFailed || record.status == PluginCatalogStatus::wrongArchitecture
        || record.status == PluginCatalogStatus::missing)
        throw std::runtime_error(record.statusMessage.empty()
                                     ? "This plug-in is unavailable. Rescan it with Tools > Scan VST3 plug-ins."
                                     : record.statusMessage);
    if (record.descriptionXml.empty())
        throw std::runtime_error("This plug-in has not been scanned yet. Open Tools > Scan VST3 plug-ins, then add "
                                 "it from the scanned list. Scanning runs in the background.");
    checkPluginDescriptionText(record.descriptionXml);

    juce::PluginDescription cached;
    if (!loadDescription(record.descriptionXml, cached) || cached.pluginFormatName.toStdString() != record.format
        || !isSameVst3Module(record.format, cached.fileOrIdentifier, fromUtf8(moduleLocation))
        || cached.createIdentifierString().toStdString() != record.classIdentifier)
        throw std::runtime_error("Cached plug-in identity is invalid. Rescan it with Tools > Scan VST3 plug-ins.");
    if (cached.isInstrument != asInstrument)
        throw std::runtime_error(record.name
                                 + (asInstrument ? " is not a MIDI instrument. Use Add effect."
                                                 : " is an instrument. Use Choose instrument."));
    if (row != nullptr)
        checkCollectionDescription(*row, cached);

    const PluginLoadNotice notice(record.name);
    const auto normalised = withNormalisedVst3Path(cached);
    juce::String error;
    auto instance = host.formatManager.createPluginInstance(normalised, slotCreationSampleRate, slotBlockSize, error);
    if (instance == nullptr)
        throw std::runtime_error("Could not load " + record.name + ": " + error.toStdString());

    checkInstanceRole(*instance, asInstrument, record.name);
    prepareSlotProcessor(*instance, asInstrument, slotCreationSampleRate);

    PluginState state;
    state.id = juce::Uuid().toString().toStdString();
    state.name = cached.name.toStdString();
    state.format = cached.pluginFormatName.toStdString();
    state.identifier = row != nullptr ? std::string(collectionIdentityPrefix) + row->moduleFile
                                      : cached.fileOrIdentifier.toStdString();
    auto saved = cached;
    saved.fileOrIdentifier = fromUtf8(state.identifier);
    state.descriptionXml = saved.createXml()->toString().toStdString();
    state.bypassed = false;
    state.instrument = asInstrument;
    try {
        state = captureSlotPreset(*instance, std::move(state));
    } catch (...) {
        instance->releaseResources();
        throw;
    }
    instance->releaseResources();
    return state;
}

void checkInstanceRole(juce::AudioPluginInstance& instance, bool asInstrument, const std::string& name)
{
    const auto description = instance.getPluginDescription();
    if (asInstrument && (!instance.acceptsMidi() || !description.isInstrument))
        throw std::runtime_error(name + " is not a MIDI instrument. Add it as an effect instead.");
    if (!asInstrument && description.isInstrument)
        throw std::runtime_error(name + " is an instrument. Use the instrument slot instead.");
}

bool chooseChannelStripLayout(juce::AudioProcessor& processor, bool isInstrument, bool preferSidechain)
{
    const auto current = processor.getBusesLayout();
    if (current.outputBuses.isEmpty() || (current.inputBuses.isEmpty() && !isInstrument))
        return false;

    struct Pair {
        int inputs;
        int outputs;
    };
    static const Pair effectPairs[] = {{2, 2}, {1, 2}, {1, 1}, {2, 1}};
    static const Pair instrumentPairs[] = {{0, 2}, {0, 1}, {2, 2}, {1, 2}, {1, 1}, {2, 1}};
    const int modes[] = {preferSidechain ? 2 : 0, 1, preferSidechain ? 0 : 2};

    BusLayoutTrial trial(processor, isInstrument);
    for (const int mode : modes) {
        if (mode != 0 && current.inputBuses.size() <= 1)
            continue;
        const auto run = [&](const auto& pairs) {
            for (const auto& pair : pairs)
                if (trial.tryBusLayout(pair.inputs, pair.outputs, mode))
                    return true;
            return false;
        };
        if (isInstrument ? run(instrumentPairs) : run(effectPairs))
            return true;
    }
    return false;
}

void prepareSlotProcessor(juce::AudioProcessor& processor, bool isInstrument, double sampleRate)
{
    if (!chooseChannelStripLayout(processor, isInstrument, false))
        throw std::runtime_error("Plug-in does not support a mono or stereo channel-strip layout.");
    processor.setNonRealtime(false);
    processor.setRateAndBufferSizeDetails(sampleRate, slotBlockSize);
    processor.prepareToPlay(sampleRate, slotBlockSize);
}

PluginState captureSlotPreset(juce::AudioProcessor& processor, PluginState state)
{
    juce::MemoryBlock data;
    processor.getStateInformation(data);
    if (data.getSize() > slotPresetByteLimit)
        throw std::runtime_error("This plug-in's preset exceeds the 16 MiB project limit.");
    state.state = encodeBase64(std::string_view(static_cast<const char*>(data.getData()), data.getSize()));
    return state;
}

} // namespace velmora
