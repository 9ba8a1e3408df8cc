/*
 * Exercises how plug-ins are named and found: the built-in list, stock effect slots, the lookup
 * from a saved identity to a collection row, the check of a saved description, VST3 path checks
 * and the scanner's location. The tests address collection rows by position, index 1 being Velmora
 * Ostra Verb and index 2 Velmora OstraCinder EQ, so reordering that table breaks them. Refusals
 * are compared by exact exception type and sentence, so rewording a message also means changing it
 * here. The collection slot tests start from a matching description, built by two helpers, and
 * alter one detail at a time.
 */
#include "plugins/plugin_identity.h"

#include "plugins/plugin_catalog_options.h"
#include "plugins/plugin_format_host.h"
#include "tests/plugins/plugin_test_support.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace velmora {
namespace {

TEST(BuiltinPluginDescriptions, SixteenBuiltInsInCatalogueOrder)
{
    // A collection module beside the program would add a VST3 entry to the list and break the
    // count and the format check below, so the test stops here if one is present.
    ASSERT_FALSE(bundledPluginFolder().getChildFile("Velmora Ostra Verb.vst3").exists());
    const auto list = builtinPluginDescriptions(tests::testHost(), true);
    std::vector<std::string> names;
    for (const auto& entry : list) {
        names.push_back(entry.name);
        EXPECT_EQ(entry.format, "Velmora");
        EXPECT_TRUE(entry.bundled);
        EXPECT_EQ(entry.location, entry.identifier);
        EXPECT_EQ(entry.status, PluginCatalogStatus::ready);
        EXPECT_EQ(entry.manufacturer, "Velmora");
        EXPECT_EQ(entry.version, "1");
        EXPECT_EQ(entry.architecture, "Built-in");
        EXPECT_EQ(entry.kind,
                  entry.identifier.starts_with("velmora.stock.") ? PluginCatalogKind::effect
                                                                 : PluginCatalogKind::instrument);
        EXPECT_TRUE(entry.classIdentifier.empty() && entry.descriptionXml.empty() && entry.fingerprint.empty());
    }
    // Names are in alphabetical order ignoring case: "Filter" comes before "FM Keys", whereas
    // plain byte order would put the capital M first.
    const std::vector<std::string> expected{
        "Bitcrusher", "Chorus",  "Compressor", "Delay",  "Drum Rack",     "Drum Synth", "EQ",         "Filter",
        "FM Keys",    "Limiter", "Poly Synth", "Reverb", "Rhythmic Gate", "Sampler",    "Saturation", "Sound Lab"};
    // The loop indexes names by the expected size, so a shorter list has to end the test here
    // rather than be read past its end.
    ASSERT_EQ(names.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(names[i], "Velmora " + expected[i]);
    EXPECT_TRUE(builtinPluginDescriptions(tests::testHost(), false).empty());

    // The refusal is turned into text inside the worker, because an exception leaving a thread
    // function ends the whole process. The string is read only after join, so the two threads
    // never touch it at once.
    std::string offThread;
    std::thread worker([&] {
        offThread = tests::refusalOf<std::logic_error>([] { builtinPluginDescriptions(tests::testHost(), true); });
    });
    worker.join();
    EXPECT_EQ(offThread, "Plug-in controls must run on the application main thread.");
    EXPECT_NO_THROW(requirePluginMainThread());
}

// The collection folder is the "plugins" folder beside the program, so this test
// runs a copy of this program from a scratch folder that has one.
TEST(BuiltinPluginDescriptions, PresentCollectionModulesAreOffered)
{
    // Set only in the copy started further down, this variable selects the child's half of the
    // test. The parent skips the block and prepares the folder.
    if (std::getenv("VELMORA_COLLECTION_CHILD") != nullptr) {
        const auto list = builtinPluginDescriptions(tests::testHost(), true);
        // Sixteen built-ins plus the two module folders make 18; the plain file named like a third
        // collection plug-in must not be counted.
        ASSERT_EQ(list.size(), 18u);
        int found = 0;
        for (const auto& entry : list) {
            if (entry.format != "VST3")
                continue;
            ++found;
            const bool synth = entry.name == "Velmora Ostra Motion Synth";
            EXPECT_TRUE(synth || entry.name == "Velmora Ostra Verb") << entry.name;
            // Unlike a built-in, whose location equals its identifier, a collection entry keeps a
            // portable identity with no folder in it and holds the absolute path separately.
            EXPECT_EQ(entry.identifier, "velmora-bundled:" + entry.name + ".vst3");
            EXPECT_EQ(entry.kind, synth ? PluginCatalogKind::instrument : PluginCatalogKind::effect);
            EXPECT_EQ(entry.location,
                      bundledPluginFolder().getChildFile(entry.name + ".vst3").getFullPathName().toStdString());
            // The module folders are empty, so being offered depends on the folder's name and
            // presence alone, and the details a scan would supply stay blank.
            EXPECT_EQ(entry.status, PluginCatalogStatus::notScanned);
            EXPECT_TRUE(entry.bundled);
            EXPECT_TRUE(entry.manufacturer.empty() && entry.version.empty() && entry.architecture.empty());
        }
        EXPECT_EQ(found, 2);
        return;
    }

    tests::ScratchFolder scratch;
    const auto program = scratch / "velmora_tests_plugins";
    std::filesystem::copy_file(
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString(), program);
    std::filesystem::create_directories(scratch / "plugins" / "Velmora Ostra Motion Synth.vst3");
    std::filesystem::create_directories(scratch / "plugins" / "Velmora Ostra Verb.vst3");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // child starts.
    std::ofstream(scratch / "plugins" / "Velmora OstraCinder EQ.vst3") << "a plain file is no bundle";

    juce::ChildProcess child;
    ::setenv("VELMORA_COLLECTION_CHILD", "1", 1);
    // The child inherits the environment as it is at start, so the variable is set just before and
    // removed straight after, ahead of the assertion that may return early. Left set, it would
    // send a repeated run in this process into the child's half. The filter keeps the other tests
    // out of the child, where the module folders would make the first one fail.
    const bool started = child.start(juce::StringArray{
        juce::String(program.string()), "--gtest_filter=BuiltinPluginDescriptions.PresentCollectionModulesAreOffered"});
    ::unsetenv("VELMORA_COLLECTION_CHILD");
    ASSERT_TRUE(started);
    // Output is drained before the wait, since a child blocked on a full pipe would never finish.
    const auto output = child.readAllProcessOutput();
    EXPECT_TRUE(child.waitForProcessToFinish(60000));
    EXPECT_EQ(child.getExitCode(), 0u) << output;
    // An exit code of zero can also come from a filter that matches no test, so the summary must
    // show that one really ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output;
}

// The two slots are made back to back because their ids draw on one running number; another slot
// made in between would break the difference of one.
TEST(MakeStockEffectSlot, NamesKindsAndNumbersSlots)
{
    const auto first = makeStockEffectSlot("gate");
    const auto second = makeStockEffectSlot("eq");
    EXPECT_EQ(first.name, "Velmora Rhythmic Gate");
    EXPECT_EQ(first.format, "Velmora");
    EXPECT_EQ(first.identifier, "velmora.stock.gate");
    EXPECT_EQ(first.descriptionXml, "<VELMORA soundVersion=\"2\" effect=\"gate\"/>");
    EXPECT_TRUE(first.state.empty());
    EXPECT_FALSE(first.bypassed || first.instrument);
    EXPECT_EQ(second.name, "Velmora EQ");
    ASSERT_TRUE(first.id.starts_with("stock-"));
    // Takes the digits after the last dash, so an id ending in "-7" gives 7. The prefix assertion
    // above guarantees that there is a dash to find.
    const auto counter = [](const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1)); };
    EXPECT_EQ(counter(second.id), counter(first.id) + 1);
    EXPECT_NE(first.id, second.id);
    // Kinds must match exactly: the lower-case "eq" works, but not its capitals, its full
    // identifier or an empty string.
    for (const char* kind : {"EQ", "", "velmora.stock.eq", "tremolo"})
        EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] { makeStockEffectSlot(kind); }),
                  "Unknown Velmora stock effect.")
            << kind;
}

TEST(FindBundledPlugin, ByCollectionIdentityOrProgramPath)
{
    const auto& verb = collectionPlugins()[1];
    EXPECT_STREQ(verb.name, "Velmora Ostra Verb");
    struct Case {
        std::string identity;
        // Null means the identity is not a collection plug-in. Rows are compared by address, so
        // the lookup must return the table's own element and not a copy.
        const CollectionPlugin* row;
    };
    // A path counts only when both its folder and its file name fit: the same file name under a
    // user's .vst3 folder gives null, as does an unknown name inside the program's plugins folder.
    const Case cases[] = {
        {"velmora-bundled:Velmora Ostra Verb.vst3", &verb},
        {"/opt/velmora/assets/plugins/Velmora Ostra Verb.vst3", &verb},
        {"/Applications/Velmora.app/Contents/Resources/plugins/Velmora OstraCinder EQ.vst3", &collectionPlugins()[2]},
        {"C:\\Velmora\\assets\\plugins\\Velmora Ostra Verb.vst3", nullptr},
        {"/home/u/.vst3/Velmora Ostra Verb.vst3", nullptr},
        {"/opt/velmora/assets/plugins/Other.vst3", nullptr},
        {"velmora.stock.eq", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findBundledPlugin(c.identity), c.row) << c.identity;
    // The prefix already claims a collection plug-in, so an unknown or empty name after it is
    // refused instead of giving null as an unrelated path does.
    for (const char* identity : {"velmora-bundled:Other.vst3", "velmora-bundled:"})
        EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { findBundledPlugin(identity); }),
                  "Unknown Velmora collection plug-in identity.")
            << identity;
}

// Version and class number come from the table row, so the description still matches after the row
// is updated.
juce::PluginDescription verbDescription()
{
    const auto& row = collectionPlugins()[1];
    juce::PluginDescription description;
    description.name = row.name;
    description.pluginFormatName = "VST3";
    description.manufacturerName = "Velmora";
    description.version = row.version;
    description.uniqueId = static_cast<int>(row.uniqueId);
    description.fileOrIdentifier = "velmora-bundled:Velmora Ostra Verb.vst3";
    return description;
}

// The slot's own identifier is fixed, while the XML carries whatever the caller changed, so the
// two can be made to disagree.
PluginState verbSlot(const juce::PluginDescription& description)
{
    PluginState slot;
    slot.name = "Velmora Ostra Verb";
    slot.format = "VST3";
    slot.identifier = "velmora-bundled:Velmora Ostra Verb.vst3";
    slot.descriptionXml = description.createXml()->toString().toStdString();
    return slot;
}

TEST(CollectionSlots, DescriptionMustBelongToItsRow)
{
    const auto& row = collectionPlugins()[1];
    EXPECT_NO_THROW(checkCollectionDescription(row, verbDescription()));
    // The first test requires this module to be absent, so the path is worked out from the row
    // without the file having to exist.
    EXPECT_EQ(builtinCollectionDescription(verbSlot(verbDescription())),
              bundledPluginFolder().getChildFile("Velmora Ostra Verb.vst3").getFullPathName().toStdString());

    const std::string mismatch =
        "The saved Velmora collection preset does not match its bundled instrument/effect class.";
    const std::string invalid = "Invalid Velmora collection plug-in description.";
    struct Case {
        const char* what;
        std::function<void(juce::PluginDescription&, PluginState&)> change;
        std::string sentence;
    };
    // The first three cases parse well but contradict the row and give the mismatch sentence. The
    // others fail on form: a machine path inside the XML, a wrong slot format, or XML that is cut
    // short or holds a DOCTYPE.
    const Case cases[] = {
        {"newer version", [](auto& d, auto&) { d.version = "2.0.1"; }, mismatch},
        {"other maker", [](auto& d, auto&) { d.manufacturerName = "Someone"; }, mismatch},
        {"other class", [](auto& d, auto&) { d.uniqueId += 1; }, mismatch},
        {"machine path", [](auto& d, auto&) { d.fileOrIdentifier = "/opt/x/Velmora Ostra Verb.vst3"; }, invalid},
        {"other format", [](auto&, auto& s) { s.format = "Velmora"; }, invalid},
        {"not XML", [](auto&, auto& s) { s.descriptionXml = "<PLUGIN"; }, invalid},
        {"unsafe XML", [](auto&, auto& s) { s.descriptionXml = "<!DOCTYPE x>"; },
         "Invalid plug-in descriptor structure."},
    };
    for (const auto& c : cases) {
        auto description = verbDescription();
        // Serves only as a carrier for overrides: an empty field means unchanged, so a case cannot
        // ask for an empty format or description this way.
        PluginState slot;
        c.change(description, slot);
        auto changed = verbSlot(description);
        if (!slot.format.empty())
            changed.format = slot.format;
        if (!slot.descriptionXml.empty())
            changed.descriptionXml = slot.descriptionXml;
        EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { builtinCollectionDescription(changed); }), c.sentence)
            << c.what;
    }

    // A slot whose identifier lies outside the collection gets that identifier back unchanged, and
    // its unreadable XML raises no refusal.
    auto outside = verbSlot(verbDescription());
    outside.identifier = "/home/u/.vst3/Any.vst3";
    outside.descriptionXml = "not even XML";
    EXPECT_EQ(builtinCollectionDescription(outside), "/home/u/.vst3/Any.vst3");
}

TEST(WithNormalisedVst3Path, ValidatesVst3PathsOnly)
{
    juce::PluginDescription description;
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = "Synth.vst3";
    EXPECT_EQ(withNormalisedVst3Path(description).fileOrIdentifier,
              juce::File::getCurrentWorkingDirectory().getChildFile("Synth.vst3").getFullPathName());
    // A parent step is refused outright, not resolved to /usr/lib/Synth.vst3. The same text passes
    // untouched below once the format is no longer VST3.
    description.fileOrIdentifier = "/usr/lib/vst3/../Synth.vst3";
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] { withNormalisedVst3Path(description); }),
              "The VST3 path contains an invalid component.");
    description.pluginFormatName = "Velmora";
    EXPECT_EQ(withNormalisedVst3Path(description).fileOrIdentifier, "/usr/lib/vst3/../Synth.vst3");

    // Only a file, a folder or nothing is handed to the host: a pipe would block it.
    tests::ScratchFolder scratch;
    ASSERT_EQ(::mkfifo((scratch / "Pipe.vst3").c_str(), 0600), 0);
    // The target is relative to the link's own folder, so the link points at itself and never
    // resolves to a file or folder.
    std::filesystem::create_symlink("Loop.vst3", scratch / "Loop.vst3");
    std::filesystem::create_directory(scratch / "Bundle.vst3");
    // The format was switched away above; without this reset the pipe and the loop would pass
    // unchecked.
    description.pluginFormatName = "VST3";
    for (const char* name : {"Pipe.vst3", "Loop.vst3"}) {
        description.fileOrIdentifier = (scratch / name).string();
        EXPECT_EQ(tests::refusalOf<std::invalid_argument>([&] { withNormalisedVst3Path(description); }),
                  "The VST3 path must name a module file or a bundle folder.")
            << name;
    }
    // A missing path is accepted here, so a caller cannot take success as proof that the module
    // exists.
    for (const char* name : {"Bundle.vst3", "Absent.vst3"}) {
        description.fileOrIdentifier = (scratch / name).string();
        EXPECT_EQ(withNormalisedVst3Path(description).fileOrIdentifier.toStdString(), (scratch / name).string())
            << name;
    }
}

TEST(FindScannerProgram, IsBesideTheProgramWhetherOrNotItExists)
{
    const auto program = juce::File::getSpecialLocation(juce::File::currentApplicationFile);
    // Only the path text is compared, so the test holds whether or not the scanner has been built.
    EXPECT_EQ(findScannerProgram(), program.getSiblingFile("velmora_plugin_scanner").getFullPathName().toStdString());
    EXPECT_EQ(PluginCatalogOptions{}.scanTimeoutMs, 30000);
    EXPECT_TRUE(PluginCatalogOptions{}.includeDefaults);
}

} // namespace
} // namespace velmora
