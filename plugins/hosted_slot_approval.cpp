/*
 * Decides whether a plug-in slot saved in a project may load, and creates its instance when it
 * may. A slot takes one of three routes: built-in slots pass at once, collection slots must match
 * their bundled row, and other slots must agree with a catalogue record on identity, class and
 * file fingerprint. The verdict carries a record just for the third route, and creation reads it
 * to choose where the description comes from. Creation runs the approval itself, so it does not
 * depend on an earlier verdict.
 */
#include "plugins/hosted_slot_approval.h"

#include "instruments/outside_plugin_policy.h"
#include "model/display_texts.h"
#include "plugins/catalog_file.h"
#include "plugins/module_fingerprint.h"
#include "plugins/plugin_identity.h"
#include "plugins/vst3_discovery.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <stdexcept>

namespace velmora {

namespace {

juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

// The description of a text that passes the description check, or nothing.
std::optional<juce::PluginDescription> parsedDescription(const std::string& text)
{
    try {
        checkPluginDescriptionText(text);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    juce::PluginDescription description;
    const auto xml = juce::parseXML(fromUtf8(text));
    if (xml == nullptr || !description.loadFromXml(*xml))
        return std::nullopt;
    return description;
}

bool isUnchangedSinceScan(const PluginCatalogEntry& record)
{
    // Records without a location are fingerprinted through their identifier. An empty stored
    // fingerprint counts as changed, and the short circuit then skips computing one.
    const std::string& module = record.location.empty() ? record.identifier : record.location;
    return !record.fingerprint.empty() && computeModuleFingerprint(module, nullptr) == record.fingerprint;
}

HostedSlotApproval refused(std::string warning)
{
    HostedSlotApproval approval;
    approval.warning = std::move(warning);
    return approval;
}

} // namespace

HostedSlotApproval approveHostedSlot(const PluginState& slot, const std::vector<PluginCatalogEntry>& catalog)
{
    if (slot.format == "Velmora") {
        HostedSlotApproval approval;
        approval.approved = true;
        return approval;
    }
    const auto name = instrumentDisplayName(slot);
    // Placed before the collection lookup, so a session with outside plug-ins turned off refuses
    // collection slots too; built-in slots have already returned.
    if (!outsidePluginsAllowed())
        return refused(
            "Outside plug-ins are turned off for this recovery session. Restart Velmora normally to use them.");

    try {
        if (findBundledPlugin(slot.identifier) != nullptr) {
            // Called for its exception alone: the returned module is dropped here and asked for
            // again at creation.
            builtinCollectionDescription(slot); // the saved class must be the row's own
            HostedSlotApproval approval;
            approval.approved = true;
            return approval;
        }
    } catch (const std::exception& failure) {
        return refused(name + " was not loaded: " + failure.what());
    }

    const auto notCatalogued = refused(name + " was not loaded: its module " + slot.identifier
                                       + " is not in the plug-in catalog as scanned and ready. Open Tools > Scan "
                                         "VST3 plug-ins, then reopen the project.");
    const auto saved = parsedDescription(slot.descriptionXml);
    if (!saved || saved->fileOrIdentifier.toStdString() != slot.identifier
        || saved->pluginFormatName.toStdString() != slot.format)
        return notCatalogued;
    // JUCE derives this string from the description's format, name, file and unique id, so one
    // text comparison covers them all.
    const auto classIdentifier = saved->createIdentifierString().toStdString();

    for (const auto& record : catalog) {
        // A record that fails a test is passed over and does not end the search: a later record
        // can still approve the slot.
        if (record.bundled || record.status != PluginCatalogStatus::ready || record.format != slot.format
            || record.classIdentifier != classIdentifier)
            continue;
        // The record's XML is compared with the record's own fields as well as with the slot,
        // because creation loads from that XML.
        const auto cached = parsedDescription(record.descriptionXml);
        if (!cached || cached->fileOrIdentifier.toStdString() != slot.identifier
            || cached->pluginFormatName.toStdString() != record.format
            || cached->createIdentifierString().toStdString() != record.classIdentifier
            || !isSameVst3Module(record.format, cached->fileOrIdentifier, fromUtf8(record.identifier)))
            continue;
        // The scan vouched for the module's files as they were then: a module replaced or
        // touched since could be anything.
        if (!isUnchangedSinceScan(record))
            continue;
        HostedSlotApproval approval;
        approval.approved = true;
        approval.record = record;
        return approval;
    }
    return notCatalogued;
}

std::unique_ptr<juce::AudioPluginInstance> createApprovedPluginInstance(juce::AudioPluginFormatManager& formats,
                                                                        const PluginState& slot,
                                                                        const std::vector<PluginCatalogEntry>& catalog,
                                                                        double sampleRate, int blockSize)
{
    const auto approval = approveHostedSlot(slot, catalog);
    if (!approval.approved)
        throw std::runtime_error(approval.warning);
    // Approval says yes to these slots, so this catches a caller on the wrong route, with another
    // exception type than a refusal.
    if (slot.format == "Velmora")
        throw std::invalid_argument("Built-in slots are created by the built-in processor factory.");

    // An outside slot loads the catalogue's own description of the class; a
    // collection slot loads its row's module from the program's folder.
    std::optional<juce::PluginDescription> description;
    if (approval.record)
        description = parsedDescription(approval.record->descriptionXml);
    else {
        // The class details come from the slot, but the file saved in the project is overwritten
        // with the collection row's module before anything loads.
        const auto module = builtinCollectionDescription(slot);
        description = parsedDescription(slot.descriptionXml);
        if (description)
            description->fileOrIdentifier = fromUtf8(module);
    }
    if (!description)
        throw std::runtime_error("Invalid plug-in identity: " + instrumentDisplayName(slot));
    const auto normalised = withNormalisedVst3Path(*description);

    // Held in a named variable so that it lasts until the function returns or throws, covering the
    // whole creation call.
    const PluginLoadNotice notice(instrumentDisplayName(slot));
    juce::String error;
    auto instance = formats.createPluginInstance(normalised, sampleRate, blockSize, error);
    if (instance == nullptr)
        throw std::runtime_error("Could not load " + instrumentDisplayName(slot) + ": " + error.toStdString());
    return instance;
}

} // namespace velmora
