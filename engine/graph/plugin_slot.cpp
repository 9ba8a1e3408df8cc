/*
 * Turns a saved plug-in slot into a prepared instance in a channel's chain.
 * restoreArrangementPluginSlot decides whether the slot is wanted, has loadArrangementPluginSlot
 * create and check the instance, and adds its latency and tail to the sums in the caller's
 * context. A null result means the plug-in is unavailable and becomes a warning, while an
 * exception stops the caller. The functions of an EngineProcessorFactory do the creating and
 * looking up, so the host can replace them. After loading, the Processor listens to its instance
 * and keeps the latest reported latency in an atomic for the audio thread.
 */
#include "engine/graph/plugin_slot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include "instruments/stock_processor.h"
#include "model/display_texts.h"
#include "project_format/canonical_base64.h"

namespace velmora::arrangement_detail {
namespace {

constexpr std::size_t maxDescriptionBytes = 1'048'576;
constexpr std::size_t maxDescriptionTags = 8;
// Base64 writes 4 characters for each started group of 3 bytes: 16,777,216 bytes make 5,592,406
// groups, hence 22,369,624 characters.
constexpr std::size_t maxPresetText = 22'369'624; // Base64 of 16 MiB
constexpr std::uint64_t maxPresetBytes = 16'777'216;
constexpr double maxLatencySeconds = 10.0;
constexpr double maxTailSeconds = 10.0;

constexpr const char* builtinFormat = "Velmora";

// Throws runtime_error, which is what the catch blocks below look for; the logic_error of an
// incomplete factory passes through them.
[[noreturn]] void fail(const std::string& sentence)
{
    throw std::runtime_error(sentence);
}

bool isBuiltin(const PluginState& slot)
{
    return slot.format == builtinFormat;
}

// Counts the tags of a description outside quoted attribute values; refuses more than
// a plug-in description ever needs, and any comment, declaration or CDATA section.
void checkDescriptorStructure(std::string_view xml)
{
    std::size_t tags = 0;
    bool inTag = false;
    char quote = 0;
    for (std::size_t i = 0; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote != 0) {
            // Inside quotes only the matching quote character counts, so a '<' or '>' in an
            // attribute value is not taken for a tag.
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '<') {
            // Each '<' counts, closing tags included, so the ninth is refused. The test for '!'
            // covers comments, declarations and CDATA at once.
            if (++tags > maxDescriptionTags || (i + 1 < xml.size() && xml[i + 1] == '!'))
                fail("Invalid plug-in descriptor structure.");
            inTag = true;
        } else if (c == '>') {
            // Quotes matter only inside a tag; an apostrophe in the text between tags must not
            // start a quoted stretch.
            inTag = false;
        } else if (inTag && (c == '"' || c == '\'')) {
            quote = c;
        }
    }
}

juce::PluginDescription parseDescription(const PluginState& slot, const std::string& displayName)
{
    // Checked before parsing, which also keeps the length well within the int that the parser call
    // needs.
    if (slot.descriptionXml.size() > maxDescriptionBytes || slot.descriptionXml.find('\0') != std::string::npos)
        fail("Invalid plug-in descriptor size or text.");
    checkDescriptorStructure(slot.descriptionXml);
    juce::PluginDescription description;
    const std::unique_ptr<juce::XmlElement> xml = juce::XmlDocument::parse(
        juce::String::fromUTF8(slot.descriptionXml.data(), static_cast<int>(slot.descriptionXml.size())));
    // The XML has to name the same file and format as the slot's own fields, otherwise the checks
    // made on those fields would apply to a different plug-in than the one loaded.
    if (xml == nullptr || !description.loadFromXml(*xml)
        || description.fileOrIdentifier.toStdString() != slot.identifier
        || description.pluginFormatName.toStdString() != slot.format)
        fail("Invalid arrangement plug-in identity: " + displayName);
    return description;
}

void restorePreset(juce::AudioPluginInstance& instance, const PluginState& slot, const std::string& displayName)
{
    if (slot.state.size() > maxPresetText)
        fail("Arrangement plug-in preset exceeds 16 MiB.");
    // A slot without saved state keeps the settings the plug-in starts with.
    if (slot.state.empty())
        return;
    std::string bytes;
    try {
        // Called only for its refusal, before any memory is spent on decoding; the returned size
        // is not used.
        canonicalBase64Size(slot.state, maxPresetBytes);
        bytes = decodeBase64(slot.state);
    } catch (const std::runtime_error&) {
        fail("Corrupt arrangement plug-in preset: " + displayName);
    }
    // Kept outside the try block so that an exception from the plug-in itself is not reported as a
    // corrupt preset.
    instance.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
}

template <class Function>
const Function& required(const Function& function)
{
    if (!function)
        throw std::logic_error("The engine's processor factory is incomplete.");
    return function;
}

// Reads the latency of a hosted VST3 processor from its own audio processor interface.
class NativeLatency final : public juce::ExtensionsVisitor {
public:
    void visitUnknown(const Unknown&) override {}
    void visitVST3Client(const VST3Client& client) override
    {
        // Kept apart from available so the caller can tell a processor that offers no VST3 client
        // from one whose interface did not answer.
        visited = true;
        Steinberg::Vst::IComponent* component = client.getIComponentPtr();
        if (component == nullptr)
            return;
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
        if (component->queryInterface(Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor))
                != Steinberg::kResultOk
            || processor == nullptr)
            return;
        // A successful queryInterface adds a reference, so the latency is read first and release
        // then gives the reference back.
        latency = processor->getLatencySamples();
        available = true;
        processor->release();
    }
    void visitVSTClient(const VSTClient&) override {}
    void visitAudioUnitClient(const AudioUnitClient&) override {}
    void visitARAClient(const ARAClient&) override {}

    bool visited = false;
    bool available = false; // the component and its processor interface answered
    std::uint32_t latency = 0;
};

} // namespace

namespace {
std::mutex defaultFactoryMutex;
EngineProcessorFactory& defaultFactory()
{
    // Created on first use, so it does not depend on the order in which static objects are
    // initialised. Both callers hold defaultFactoryMutex.
    static EngineProcessorFactory factory;
    return factory;
}
} // namespace

void setDefaultProcessorFactory(EngineProcessorFactory factory)
{
    const std::lock_guard<std::mutex> lock(defaultFactoryMutex);
    defaultFactory() = std::move(factory);
}

EngineProcessorFactory defaultProcessorFactory()
{
    const std::lock_guard<std::mutex> lock(defaultFactoryMutex);
    // Returns a copy made under the lock; replacing the default later does not change factories
    // already handed out.
    return defaultFactory();
}

// Fills in only the functions that are not set yet, so a caller's own choices stay. The functions
// keep a reference to the format manager, which must outlive the factory and its copies.
void useFormatManager(EngineProcessorFactory& factory, juce::AudioPluginFormatManager& formatManager)
{
    if (!factory.pluginStillExists)
        factory.pluginStillExists = [&formatManager](const juce::PluginDescription& description) {
            for (int i = 0; i < formatManager.getNumFormats(); ++i) {
                juce::AudioPluginFormat* format = formatManager.getFormat(i);
                if (format->getName() == description.pluginFormatName)
                    return format->doesPluginStillExist(description);
            }
            return false;
        };
    if (!factory.createInstance)
        factory.createInstance = [&formatManager](const juce::PluginDescription& description, double sampleRate,
                                                  int blockSize, juce::String& error) {
            return formatManager.createPluginInstance(description, sampleRate, blockSize, error);
        };
}

Processor::Processor(PluginState state) : slot(std::move(state)) {}

Processor::~Processor()
{
    // The instance stays null when creating it failed, and then there is nothing to undo.
    if (instance == nullptr)
        return;
    instance->removeListener(this);
    instance->setPlayHead(nullptr);
    instance->releaseResources();
}

void Processor::audioProcessorChanged(juce::AudioProcessor* processor, const ChangeDetails& details)
{
    // May be called on a thread of the plug-in's choosing, so it only stores the number. The
    // latency plan picks it up with an acquire load.
    if (details.latencyChanged && processor != nullptr)
        reportedLatency.store(processor->getLatencySamples(), std::memory_order_release);
}

std::unique_ptr<Processor> loadArrangementPluginSlot(const EngineProcessorFactory& factory, const PluginState& slot,
                                                     bool isInstrument, double sampleRate, bool wantsSidechain,
                                                     bool offlineExport, double slowestTempo)
{
    const std::string displayName = instrumentDisplayName(slot);
    // Instrument and effect slots are not interchangeable, so a slot saved for the other purpose
    // is refused before anything is created.
    if (slot.instrument != isInstrument || slot.descriptionXml.size() > maxDescriptionBytes)
        fail("Invalid arrangement plug-in slot: " + displayName);
    const bool builtin = isBuiltin(slot);
    // A factory without this function allows outside plug-ins. The null result lets the caller
    // warn instead of failing.
    if (!builtin && factory.outsidePluginsAllowed && !factory.outsidePluginsAllowed())
        return nullptr;

    // Held until the function returns, so the notice lasts for the whole load, also when it ends
    // in an exception. Built-in processors are announced with an empty name.
    const std::shared_ptr<void> notice =
        factory.announceLoad ? factory.announceLoad(builtin ? std::string() : displayName) : nullptr;
    auto processor = std::make_unique<Processor>(slot);
    processor->builtin = builtin;

    if (builtin) {
        processor->instance = required(factory.createBuiltin)(slot);
        if (processor->instance == nullptr)
            fail("Cannot load " + displayName + ": ");
    } else {
        if (slot.format != "VST3" && slot.format != "AudioUnit")
            fail("Streaming supports Velmora instruments and effects, VST3 and Audio Unit v2 plug-ins.");
        juce::PluginDescription description = parseDescription(slot, displayName);
        // Replaced only after parseDescription has compared the saved identifier with the slot.
        description.fileOrIdentifier = factory.collectionDescription ? juce::String(factory.collectionDescription(slot))
                                                                     : description.fileOrIdentifier;
        const juce::PluginDescription normalised =
            factory.normalisedDescription ? factory.normalisedDescription(description) : description;
        if (!required(factory.pluginStillExists)(normalised))
            return nullptr;
        if (factory.catalogRefusal)
            if (const std::string refusal = factory.catalogRefusal(slot); !refusal.empty())
                fail(refusal);
        juce::String error;
        processor->instance = required(factory.createInstance)(normalised, sampleRate, slotBlockSize, error);
        if (processor->instance == nullptr)
            fail("Cannot load " + displayName + ": " + error.toStdString());
    }
    juce::AudioPluginInstance& instance = *processor->instance;

    // An instrument must also accept MIDI, or it could not play the track's notes.
    if (instance.getPluginDescription().isInstrument != isInstrument || (isInstrument && !instance.acceptsMidi()))
        fail("Plug-in does not support its arrangement slot: " + displayName);
    // The state goes in before the layout and prepareToPlay, so the latency read below is that of
    // the plug-in with its saved settings.
    restorePreset(instance, slot, displayName);
    if (!required(factory.applyChannelStripLayout)(instance, isInstrument, wantsSidechain))
        fail("Arrangement plug-in requires unsupported multichannel or sidechain routing.");

    // Offline mode, block size and slowest tempo are set before prepareToPlay, so the processor
    // can take them into account when it sets up its buffers.
    instance.setNonRealtime(offlineExport);
    instance.setRateAndBufferSizeDetails(sampleRate, slotBlockSize);
    if (auto* stock = dynamic_cast<StockProcessor*>(&instance))
        stock->setSlowestTempo(slowestTempo);
    instance.prepareToPlay(sampleRate, slotBlockSize);

    const int latency = instance.getLatencySamples();
    if (latency < 0 || static_cast<double>(latency) > sampleRate * maxLatencySeconds)
        fail("Arrangement plug-in reports unsupported latency.");
    // Both start with the same number, so the latency plan sees no change until the plug-in
    // reports a different one.
    processor->preparedLatency = latency;
    processor->reportedLatency.store(latency, std::memory_order_release);
    instance.addListener(processor.get());
    return processor;
}

void requireSlotIdentity(const PluginState& slot)
{
    if (slot.bypassed || isBuiltin(slot))
        return;
    const std::string displayName = instrumentDisplayName(slot);
    try {
        parseDescription(slot, displayName);
    } catch (const std::runtime_error&) {
        throw std::runtime_error("Invalid plug-in identity: " + displayName);
    }
}

// Answers without creating an instance, using the same description steps as the load. A false for
// a built-in slot does not keep it out, because restoreArrangementPluginSlot loads those without
// asking.
bool slotCanLoad(const EngineProcessorFactory& factory, const PluginState& slot)
{
    if (slot.bypassed || isBuiltin(slot))
        return false;
    requireSlotIdentity(slot);
    if (factory.outsidePluginsAllowed && !factory.outsidePluginsAllowed())
        return false;
    juce::PluginDescription description = parseDescription(slot, instrumentDisplayName(slot));
    if (factory.collectionDescription)
        description.fileOrIdentifier = juce::String(factory.collectionDescription(slot));
    const juce::PluginDescription normalised =
        factory.normalisedDescription ? factory.normalisedDescription(description) : description;
    return required(factory.pluginStillExists)(normalised);
}

bool restoreArrangementPluginSlot(SlotRestoreContext& context, const PluginState& slot, bool isInstrument)
{
    // These slots are left out on purpose, so there is no warning.
    if (context.frozen || context.pluginsSilenced || slot.bypassed)
        return false;
    const std::string displayName = instrumentDisplayName(slot);
    if (slot.instrument != isInstrument)
        fail("Invalid arrangement plug-in slot: " + displayName);

    const EngineProcessorFactory& factory = *context.factory;
    const bool builtin = isBuiltin(slot);
    std::unique_ptr<Processor> processor;
    // Built-in slots skip the selection. An outside plug-in that is not selected leaves processor
    // null and is treated below like a missing one.
    if (builtin || (context.selectionContains && context.selectionContains(slot)))
        processor = loadArrangementPluginSlot(factory, slot, isInstrument, context.sampleRate,
                                              context.receivesSidechain, context.offlineExport, context.slowestTempo);
    // The specific reason, when there is one, takes the place of the general sentence below.
    if (processor == nullptr && !builtin && context.catalogRefusal) {
        if (const std::string refusal = context.catalogRefusal(slot); !refusal.empty()) {
            context.warnings->push_back(context.track->name + ": " + refusal);
            return false;
        }
    }
    if (processor == nullptr) {
        const bool outsideOff = factory.outsidePluginsAllowed && !factory.outsidePluginsAllowed();
        const char* ending = !builtin && outsideOff
            ? " is turned off for this recovery session; its saved settings are kept."
            : isInstrument ? " is missing; using the factory instrument."
                           : " is missing; skipping this insert.";
        context.warnings->push_back(context.track->name + ": " + displayName + ending);
        return false;
    }

    juce::AudioPluginInstance& instance = *processor->instance;
    instance.setPlayHead(context.playHead);
    // The layout may have been accepted without a sidechain, so the second input bus has to exist
    // and be enabled as well.
    processor->sidechainAvailable = context.receivesSidechain && instance.getBusCount(true) > 1
        && instance.getBus(true, 1) != nullptr && instance.getBus(true, 1)->isEnabled();
    *context.chainLatency += processor->preparedLatency;
    // A tail that is infinite or not a number counts as ten seconds and a negative one as zero.
    // From a base of 1.5, a 3-second and an endless effect give 14.5 seconds, which buildGraph
    // later caps at 10.
    const double tail = instance.getTailLengthSeconds();
    *context.tailSeconds += std::isfinite(tail) ? std::clamp(tail, 0.0, maxTailSeconds) : maxTailSeconds;
    context.slots->push_back(std::move(processor));
    if (context.slotRestores != nullptr)
        context.slotRestores->fetch_add(1);
    return true;
}

juce::String boundParameterId(juce::AudioProcessorParameter& parameter)
{
    juce::String id;
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(&parameter))
        id = hosted->getParameterID();
    // Checked second so that paramID wins when both casts succeed. A parameter of neither kind
    // gives an empty ID, and buildGraph does not bind it.
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(&parameter))
        id = withId->paramID;
    return id;
}

int readFinalPluginLatency(juce::AudioPluginInstance& processor, double sampleRate)
{
    // Asks for the existing message manager without creating one; without it no thread can count
    // as the message thread.
    const juce::MessageManager* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || !messages->isThisTheMessageThread())
        throw std::logic_error("Final plug-in latency validation must run on the message thread.");
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0)
        throw std::invalid_argument("Invalid sample rate for final plug-in latency validation.");

    std::int64_t latency = 0;
    if (processor.getPluginDescription().pluginFormatName == "VST3") {
        NativeLatency visitor;
        processor.getExtensions(visitor);
        if (!visitor.visited)
            fail("The VST3 processor cannot provide its final latency; the render was not published.");
        if (!visitor.available)
            fail("Cannot validate the VST3 processor before publishing the render.");
        // The unsigned value is widened to 64 bits, so a huge one such as 4,294,967,295 stays
        // positive and fails the limit below instead of turning into -1.
        latency = visitor.latency;
    } else {
        latency = processor.getLatencySamples();
        if (latency < 0)
            fail("A plug-in reports invalid latency.");
    }
    if (latency > std::numeric_limits<std::int32_t>::max() || static_cast<double>(latency) > sampleRate * 10.0)
        fail("A plug-in reports invalid latency or exceeds ten seconds.");
    return static_cast<int>(latency);
}

} // namespace velmora::arrangement_detail
