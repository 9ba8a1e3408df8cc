/*
 * Supplies the plug-in tests with one shared format host and with catalogue records made from real
 * test modules. The host lives in a global test environment, so it exists only while tests run.
 * Records build on each other: a module is described once and cached, the description becomes a
 * scanned record, and a fingerprint turns that into a catalogued one.
 */
#include "tests/plugins/plugin_test_support.h"

#include "plugins/module_fingerprint.h"
#include "tests/support/gui_session.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace velmora::tests {

namespace {

class HostEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        gui = std::make_unique<GuiSession>();
        host = makePluginFormatHost();
    }
    void TearDown() override
    {
        // The host goes first because it was created inside the running GUI session.
        host.reset();
        gui.reset();
    }

    std::unique_ptr<GuiSession> gui;
    PluginFormatHostPtr host{nullptr, &destroyPluginFormatHost};
};

// GoogleTest takes ownership and deletes the environment, so this pointer must never be deleted
// here. Registering during static initialisation puts it in place before the tests start.
HostEnvironment* const environment =
    static_cast<HostEnvironment*>(::testing::AddGlobalTestEnvironment(new HostEnvironment));

} // namespace

PluginFormatHost& testHost()
{
    // Covers calls made before SetUp or after TearDown, such as from a static initialiser.
    if (environment->host == nullptr)
        throw std::logic_error("The plug-in test host is not running.");
    return *environment->host;
}

std::filesystem::path testPluginBundle(const std::string& name)
{
    return std::filesystem::path(VELMORA_TEST_PLUGIN_DIR) / (name + ".vst3");
}

juce::PluginDescription testPluginDescription(const std::string& name)
{
    // Describing a module costs about half a second; the modules do not change.
    static std::map<std::string, juce::PluginDescription> described;
    if (const auto known = described.find(name); known != described.end())
        return known->second;
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile(found, testPluginBundle(name).string());
    // Callers rely on one class per bundle. Throwing before the cache is filled means a failed
    // lookup is tried again next time.
    if (found.size() != 1)
        throw std::runtime_error("The test plug-in " + name + " did not describe one class.");
    return described.emplace(name, *found[0]).first->second;
}

PluginCatalogEntry cataloguedRecord(const std::string& name)
{
    auto record = scannedRecord(name);
    // Slot approval compares this fingerprint, so a record that must be approved has to come from
    // here.
    record.fingerprint = computeModuleFingerprint(record.location, nullptr);
    return record;
}

PluginCatalogEntry scannedRecord(const std::string& name)
{
    const auto description = testPluginDescription(name);
    PluginCatalogEntry record;
    record.name = description.name.toStdString();
    record.format = "VST3";
    record.identifier = testPluginBundle(name).string();
    record.kind = description.isInstrument ? PluginCatalogKind::instrument : PluginCatalogKind::effect;
    record.classIdentifier = description.createIdentifierString().toStdString();
    record.descriptionXml = description.createXml()->toString().toStdString();
    record.manufacturer = description.manufacturerName.toStdString();
    record.version = description.version.toStdString();
    record.architecture = "x86_64";
    record.location = record.identifier;
    record.status = PluginCatalogStatus::ready;
    return record;
}

PluginCatalogEntry withoutDescriptionTimes(PluginCatalogEntry record)
{
    juce::PluginDescription description;
    // Text that does not parse leaves a blank description, so the result is then an empty record
    // of a plug-in and not an error.
    if (const auto xml = juce::parseXML(juce::String::fromUTF8(record.descriptionXml.c_str())))
        description.loadFromXml(*xml);
    // Both times are set to zero so that records of the same module made at different moments can
    // compare equal.
    description.lastFileModTime = {};
    description.lastInfoUpdateTime = {};
    record.descriptionXml = description.createXml()->toString().toStdString();
    return record;
}

} // namespace velmora::tests
