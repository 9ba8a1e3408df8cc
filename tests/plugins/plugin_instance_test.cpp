/*
 * Checks how a catalogue record becomes a project slot, how a slot becomes a playing instance
 * again, and which sentence a refusal gives. Records come from the test support, which describes
 * real modules; layout, role and size rules run on a fake processor and need no module. The load
 * observer, the outside plug-in switch and the built-in processor factory are shared by the whole
 * process, so a test that changes one here sets it back afterwards. Refusals due before loading
 * use a module that crashes on load, so a check that came too late would end the program.
 */
#include "plugins/plugin_instance.h"

#include "instruments/outside_plugin_policy.h"
#include "plugins/hosted_slot_approval.h"
#include "plugins/plugin_format_host.h"
#include "plugins/plugin_identity.h"
#include "project_format/canonical_base64.h"
#include "tests/plugins/plugin_test_support.h"
#include "tests/support/fake_audio_processor.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <unistd.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

// These are bundle names without the extension, used as keys by the support functions. The class
// inside the synth bundle reports another name, "Velmora Test Plugin", and that is the one its
// slots carry.
const std::string synth = "Velmora Test Synth";
const std::string effect = "Velmora Test Effect";

// Records the names the load observer hears while alive.
struct HeardLoads {
    // Holds one entry per observer call, in order. An empty string is the notice that a load has
    // ended, so one finished load leaves two entries.
    std::vector<std::string> names;
    HeardLoads()
    {
        // The observer keeps a pointer to this object, so the object must not be copied or moved
        // while it listens.
        setPluginLoadObserver([this](const std::string& name) { names.push_back(name); });
    }
    // Puts in an empty observer, not the one that was set before, so two of these must not be
    // alive at once.
    ~HeardLoads() { setPluginLoadObserver({}); }
};

// A live instance of a slot, prepared as the engine would and restored from the
// slot's preset.
std::unique_ptr<juce::AudioPluginInstance> liveInstance(const PluginState& slot,
                                                        const std::vector<PluginCatalogEntry>& catalog)
{
    // Creation goes through slot approval, so the catalog needs a ready record with the slot's
    // path and class and a current fingerprint. Without one this throws the approval's warning.
    auto instance = createApprovedPluginInstance(tests::testHost().formatManager, slot, catalog, slotCreationSampleRate,
                                                 slotBlockSize);
    prepareSlotProcessor(*instance, slot.instrument, slotCreationSampleRate);
    const auto state = decodeBase64(slot.state);
    // JUCE takes the size as an int. A captured preset is at most 16 MiB, far below the int limit,
    // so the cast loses nothing.
    instance->setStateInformation(state.data(), static_cast<int>(state.size()));
    return instance;
}

// The instance owns the parameter, so the reference is good only while the instance lives. Asking
// for up to 64 characters of the name keeps "Level" from being cut short before the comparison.
juce::AudioProcessorParameter& levelOf(juce::AudioPluginInstance& instance)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName(64) == "Level")
            return *parameter;
    throw std::logic_error("The test plug-in has no Level parameter.");
}

// Follows one record through slot, live instance, saved slot and second instance, then checks the
// restored level both as a parameter value and as sound.
TEST(CreatePluginInstance, InstrumentPlaysItsNoteAndItsStateSurvivesSaveAndRestore)
{
    const auto record = tests::cataloguedRecord(synth);
    const auto slot = createPluginInstance(tests::testHost(), record, true);
    EXPECT_EQ(slot.id.size(), 32u);
    // Nothing outside the lowercase hex digits may occur, so npos is the passing result. Built-in
    // slots use ids with a readable prefix instead.
    EXPECT_EQ(slot.id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(slot.name, "Velmora Test Plugin");
    EXPECT_EQ(slot.format, "VST3");
    EXPECT_EQ(slot.identifier, record.identifier);
    EXPECT_TRUE(slot.instrument);
    EXPECT_FALSE(slot.bypassed);
    EXPECT_TRUE(slot.descriptionXml.starts_with("<?xml"));
    // JUCE writes XML with CRLF line ends and the slot keeps them; text normalised to plain line
    // feeds would fail here.
    EXPECT_NE(slot.descriptionXml.find("\r\n"), std::string::npos);
    EXPECT_NE(slot.descriptionXml.find("file=\"" + record.identifier + "\""), std::string::npos);
    EXPECT_GT(pluginStateBase64Size(slot.state), 0u);

    // Turn the level down on a live instance, save it into the slot, and load
    // the saved slot into a fresh instance.
    PluginState saved;
    {
        // The inner scope destroys this instance before the second one is made, so the level
        // checked later can only have come through the saved slot.
        auto first = liveInstance(slot, {record});
        levelOf(*first).setValueNotifyingHost(0.25f);
        saved = captureSlotPreset(*first, slot);
        first->releaseResources();
    }
    // Shows that the new level really changed the saved state; otherwise the restore check could
    // pass on a default value.
    EXPECT_NE(saved.state, slot.state);
    auto restored = liveInstance(saved, {record});
    EXPECT_NEAR(levelOf(*restored).getValue(), 0.25f, 1e-6f);

    // A4 from sample 100: silence before, then the level's sine at 440 Hz.
    juce::AudioBuffer<float> buffer(2, slotBlockSize);
    juce::MidiBuffer midi;
    // Note 69 is A4, 440 Hz. At full velocity the sine's peak equals the level, here 0.25.
    midi.addEvent(juce::MidiMessage::noteOn(1, 69, 1.0f), 100);
    // JUCE leaves the contents of a new buffer undefined and nothing clears this one, so the
    // silence before sample 100 must be written by the plug-in too.
    restored->processBlock(buffer, midi);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < slotBlockSize; ++i) {
            // The phase starts at zero on the note's own sample, so sample 100 is still 0. At
            // sample 125 the phase is 440 * 25 / 44100 = 0.249 of a cycle, almost the peak of
            // 0.25. The literal 44100 must stay equal to the rate the instance was prepared with.
            const double expected =
                i < 100 ? 0.0 : 0.25 * std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * (i - 100) / 44100.0);
            // Stops at the first wrong sample, so a broken block gives one message instead of one
            // per sample.
            ASSERT_NEAR(buffer.getSample(channel, i), expected, 1e-5) << "channel " << channel << " sample " << i;
        }
    restored->releaseResources();
}

TEST(CreatePluginInstance, EffectGetsStereoMainBusesWithItsSideChainOffAndProcessesAudio)
{
    const auto record = tests::cataloguedRecord(effect);
    const auto slot = createPluginInstance(tests::testHost(), record, false);
    EXPECT_FALSE(slot.instrument);
    auto instance = liveInstance(slot, {record});

    const auto layout = instance->getBusesLayout();
    // Must stop the test on failure, because the side-chain bus is read by index below. A disabled
    // bus still counts in this list.
    ASSERT_EQ(layout.inputBuses.size(), 2);
    EXPECT_EQ(layout.getMainInputChannelSet(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(layout.getMainOutputChannelSet(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(layout.inputBuses[1].isDisabled());

    juce::AudioBuffer<float> buffer(2, slotBlockSize);
    // Both channels get a ramp, the right one raised by 1000 / 2048, so a shifted, swapped or
    // copied channel shows up. Dividing by a power of two keeps the input values exact in a float.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < slotBlockSize; ++i)
            buffer.setSample(channel, i, static_cast<float>(i + 1000 * channel) / 2048.0f);
    juce::MidiBuffer midi;
    instance->processBlock(buffer, midi);
    // The effect halves its input: sample 4 of the right channel goes in as 1004 / 2048 = 0.490
    // and must come out as 0.245.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < slotBlockSize; ++i)
            ASSERT_FLOAT_EQ(buffer.getSample(channel, i), 0.5f * static_cast<float>(i + 1000 * channel) / 2048.0f);
    instance->releaseResources();
}

TEST(CreatePluginInstance, RefusesPluginsWhoseInstanceCannotFillTheSlot)
{
    // Each case loads its module (about half a second) and the big state takes
    // its 16 MiB through the host's state text.
    struct Case {
        std::string plugin;
        std::string sentence;
    };
    const Case cases[] = {
        {"Velmora Test Quad Effect", "Plug-in does not support a mono or stereo channel-strip layout."},
        {"Velmora Test Big State", "This plug-in's preset exceeds the 16 MiB project limit."},
    };
    for (const auto& c : cases) {
        // A record without a fingerprint is enough for createPluginInstance to load the module,
        // while approving a saved slot asks for the fingerprint as well.
        const auto record = tests::scannedRecord(c.plugin);
        // Made anew for each case, so the list holds the notices of this load alone.
        HeardLoads heard;
        EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { createPluginInstance(tests::testHost(), record, false); }),
                  c.sentence)
            << c.plugin;
        // Both entries are due even though creation threw: the name when loading starts and the
        // empty string on the way out. Without the second, the observer would still take this
        // plug-in to be loading.
        EXPECT_EQ(heard.names, (std::vector<std::string>{record.name, ""})) << "the load notice is closed";
    }
}

// A record for the crash-on-load module, made by hand: scanning it would crash
// this program. Every refusal below is decided before the module is touched.
PluginCatalogEntry crashRecord()
{
    // Starts from the synth's description, so the record is a well-formed instrument whose path
    // alone leads to the crashing module.
    auto description = tests::testPluginDescription(synth);
    description.fileOrIdentifier = tests::testPluginBundle("Velmora Test Crash").string();
    auto record = tests::scannedRecord(synth);
    record.name = "Velmora Test Crash";
    record.identifier = description.fileOrIdentifier.toStdString();
    record.location = record.identifier;
    // JUCE builds this string partly from a hash of the file path, so it must be made after the
    // path is changed. A record whose path, class identifier and description disagree is refused
    // for its identity, which would hide the check a test is after.
    record.classIdentifier = description.createIdentifierString().toStdString();
    record.descriptionXml = description.createXml()->toString().toStdString();
    return record;
}

// Changes the first match only. Missing text throws, so a case cannot run by mistake on a record
// it failed to change.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    if (at == std::string::npos)
        throw std::logic_error("missing " + from);
    return text.replace(at, from.size(), to);
}

// The record's XML must be well formed, since parseXML gives null for text it cannot read.
juce::PluginDescription describedBy(const PluginCatalogEntry& record)
{
    juce::PluginDescription description;
    description.loadFromXml(*juce::parseXML(juce::String(record.descriptionXml)));
    return description;
}

TEST(CreatePluginInstance, RefusesBadRecordsWithoutLoadingTheirModule)
{
    // Each case alters a fresh crash record, and the exact sentence tells which check stopped it.
    struct Case {
        const char* what;
        std::function<void(PluginCatalogEntry&)> change;
        std::string sentence;
    };
    const Case cases[] = {
        {"other format", [](auto& r) { r.format = "AudioUnit"; },
         "Unsupported plug-in format: AudioUnit. Choose VST3 or AudioUnit."},
        {"missing without message", [](auto& r) { r.status = PluginCatalogStatus::missing; },
         "This plug-in is unavailable. Rescan it with Tools > Scan VST3 plug-ins."},
        {"failed scan",
         [](auto& r) {
             // A status message, when present, is itself the refusal. The missing case above sets
             // none and gets the general sentence.
             r.status = PluginCatalogStatus::scanFailed;
             r.statusMessage = "The scanner crashed or could not inspect this plug-in.";
         },
         "The scanner crashed or could not inspect this plug-in."},
        {"not scanned", [](auto& r) { r.descriptionXml.clear(); },
         "This plug-in has not been scanned yet. Open Tools > Scan VST3 plug-ins, then add it from the scanned "
         "list. Scanning runs in the background."},
        {"damaged description", [](auto& r) { r.descriptionXml = "<!-- x --><PLUGIN/>"; },
         "Invalid plug-in descriptor structure."},
        {"edited class identifier", [](auto& r) { r.classIdentifier += "0"; },
         "Cached plug-in identity is invalid. Rescan it with Tools > Scan VST3 plug-ins."},
        {"description of another module", [](auto& r) { r.identifier = tests::testPluginBundle(synth).string(); },
         "Cached plug-in identity is invalid. Rescan it with Tools > Scan VST3 plug-ins."},
        {"effect slot for an instrument", [](auto& r) {},
         "Velmora Test Crash is an instrument. Use Choose instrument."},
        {"unknown collection identity", [](auto& r) { r.identifier = "velmora-bundled:Other.vst3"; },
         "Unknown Velmora collection plug-in identity."},
        {"collection class of another version",
         [](auto& r) {
             // The description is completed first, because the XML and the class identifier at the
             // end are both derived from it. It copies the row's name, id and file, so the record
             // passes as a collection plug-in until its class is compared with the bundled one.
             const auto& row = collectionPlugins()[1];
             auto description = describedBy(r);
             description.name = row.name;
             description.manufacturerName = "Velmora";
             description.version = "2.0.1";
             description.uniqueId = static_cast<int>(row.uniqueId);
             description.isInstrument = false;
             description.fileOrIdentifier = bundledPluginFolder().getChildFile(row.moduleFile).getFullPathName();
             // The identifier is the collection prefix plus the file name, while the description
             // holds the full path in the bundled folder.
             r.identifier = std::string(collectionIdentityPrefix) + row.moduleFile;
             r.descriptionXml = description.createXml()->toString().toStdString();
             r.classIdentifier = description.createIdentifierString().toStdString();
         },
         "The saved Velmora collection preset does not match its bundled instrument/effect class."},
        {"instrument slot for an effect",
         [](auto& r) {
             // Changes the role in the description but leaves the record's kind as instrument, so
             // the refusal shows that the description decides the role.
             r.descriptionXml = replaced(r.descriptionXml, "isInstrument=\"1\"", "isInstrument=\"0\"");
             r.classIdentifier = describedBy(r).createIdentifierString().toStdString();
         },
         "Velmora Test Crash is not a MIDI instrument. Use Add effect."},
    };
    for (const auto& c : cases) {
        auto record = crashRecord();
        c.change(record);
        HeardLoads heard;
        // One case asks for the instrument slot. The others ask for an effect slot, so a record
        // still described as an instrument would be refused for its role if its own check did not
        // come first.
        const bool asInstrument = std::string(c.what) == "instrument slot for an effect";
        EXPECT_EQ(tests::refusalOf([&] { createPluginInstance(tests::testHost(), record, asInstrument); }), c.sentence)
            << c.what;
        // Not even a start notice may be heard, as the refusal comes before loading begins.
        EXPECT_TRUE(heard.names.empty()) << c.what;
    }
}

TEST(CreatePluginInstance, OutsidePluginsTurnedOffRefuseEveryOutsideRecordFirst)
{
    setOutsidePluginsAllowed(false);
    // The format and the status are wrong too, and each has its own refusal. Getting the policy
    // sentence proves that the policy is checked before both.
    auto record = crashRecord();
    record.format = "AudioUnit";
    record.status = PluginCatalogStatus::missing;
    const auto sentence = tests::refusalOf([&] { createPluginInstance(tests::testHost(), record, true); });
    // Switched back before the comparison, so a failure there cannot leave outside plug-ins off
    // for later tests.
    setOutsidePluginsAllowed(true);
    EXPECT_EQ(sentence,
              "Outside plug-ins are turned off for this recovery session. Restart Velmora normally to use them.");
}

TEST(CreatePluginInstanceDeathTest, PluginThatCrashesWhileLoadingLeavesItsNameWithTheObserver)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test runs this body again in a child program: the name must not
    // depend on the process.
    const auto marker = std::filesystem::temp_directory_path() / "velmora-load-marker.txt";
    // Clears a marker left by an earlier run, which would otherwise satisfy the final check. The
    // child runs this line too, but before it writes its own marker.
    std::filesystem::remove(marker);
    // The child's memory is lost when it dies, so the observer writes the name to a file that the
    // parent can read. The empty pattern accepts any error output; what counts is that the child
    // dies.
    EXPECT_DEATH(
        {
            setPluginLoadObserver([&](const std::string& name) { juce::File(marker.string()).replaceWithText(name); });
            createPluginInstance(tests::testHost(), crashRecord(), true);
        },
        "");
    // A finished load would have sent the empty notice and overwritten the file with nothing, so
    // finding the name proves that the crash came during the load.
    EXPECT_EQ(juce::File(marker.string()).loadFileAsString(), "Velmora Test Crash");
    std::filesystem::remove(marker);
}

TEST(CreatePluginInstanceDeathTest, PluginThatHangsWhileLoadingNeverReturns)
{
    // The scanner's watchdog relies on this fixture hanging; a timer ends the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto record = crashRecord();
    auto description = tests::testPluginDescription(synth);
    description.fileOrIdentifier = tests::testPluginBundle("Velmora Test Hang").string();
    record.identifier = description.fileOrIdentifier.toStdString();
    record.classIdentifier = description.createIdentifierString().toStdString();
    record.descriptionXml = description.createXml()->toString().toStdString();
    // The alarm goes off once after 300000 microseconds, 0.3 s, and its default action kills the
    // child. If the load returned, the child would exit with 0, which does not count as killed by
    // SIGALRM.
    EXPECT_EXIT(
        {
            ::ualarm(300000, 0);
            createPluginInstance(tests::testHost(), record, true);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGALRM), "");
}

TEST(SlotApproval, SavedSlotOutsideTheCatalogIsNotLoaded)
{
    // A project names the crash-on-load module: nothing of it may run.
    const auto record = crashRecord();
    // Path, description and role agree with the crash record, so the refusal has to come from the
    // catalog and not from a damaged slot.
    PluginState slot;
    slot.id = "slot-1";
    slot.name = "Velmora Test Crash";
    slot.format = "VST3";
    slot.identifier = record.identifier;
    slot.descriptionXml = record.descriptionXml;
    slot.instrument = true;

    auto failed = record;
    failed.status = PluginCatalogStatus::scanFailed;
    auto otherClass = record;
    otherClass.classIdentifier += "0";
    // Ready and at this path, but without the scan's fingerprint, or with a stale one.
    auto unfingerprinted = record;
    unfingerprinted.fingerprint.clear();
    auto changed = record;
    changed.fingerprint += "0";
    // The first two catalogs have no entry for this path and the others do, yet all must give the
    // same warning.
    const std::vector<std::vector<PluginCatalogEntry>> catalogs = {
        {}, {tests::cataloguedRecord(synth)}, {failed}, {otherClass}, {unfingerprinted}, {changed}};
    for (const auto& catalog : catalogs) {
        HeardLoads heard;
        const auto approval = approveHostedSlot(slot, catalog);
        EXPECT_FALSE(approval.approved);
        EXPECT_EQ(approval.warning,
                  "Velmora Test Crash was not loaded: its module " + record.identifier
                      + " is not in the plug-in catalog as scanned and ready. Open Tools > Scan "
                        "VST3 plug-ins, then reopen the project.");
        // Creating directly throws the very text that asking first returns, so both ways report
        // the same reason.
        EXPECT_EQ(tests::refusalOf([&] {
                      createApprovedPluginInstance(tests::testHost().formatManager, slot, catalog, 44100.0, 512);
                  }),
                  approval.warning);
        EXPECT_TRUE(heard.names.empty());
    }
}

TEST(SlotApproval, CataloguedSlotLoadsFromTheCatalogueDescription)
{
    const auto record = tests::cataloguedRecord(synth);
    const auto slot = createPluginInstance(tests::testHost(), record, true);
    // The effect's record stands first, so approval has to find the matching entry and cannot just
    // take the front one.
    const auto approval = approveHostedSlot(slot, {tests::cataloguedRecord(effect), record});
    ASSERT_TRUE(approval.approved);
    EXPECT_EQ(approval.record, record);

    HeardLoads heard;
    auto instance =
        createApprovedPluginInstance(tests::testHost().formatManager, slot, {record}, slotCreationSampleRate, 512);
    EXPECT_NE(instance, nullptr);
    EXPECT_EQ(heard.names, (std::vector<std::string>{"Velmora Test Plugin", ""}));

    // The same slot in a recovery session without outside plug-ins stays unloaded.
    setOutsidePluginsAllowed(false);
    // Slot and catalog are the same as before; the switch alone turns the approval down.
    const auto off = approveHostedSlot(slot, {record});
    setOutsidePluginsAllowed(true);
    EXPECT_FALSE(off.approved);
    // A stock slot is approved with an empty catalog, since built-in effects have no scanned
    // record.
    EXPECT_TRUE(approveHostedSlot(makeStockEffectSlot("eq"), {}).approved);
}

TEST(HostedPluginAvailable, AnswersFromTheSavedIdentityAndTheModule)
{
    const auto record = tests::scannedRecord(synth);
    const auto slot = createPluginInstance(tests::testHost(), record, true);
    auto& formats = tests::testHost().formatManager;
    EXPECT_TRUE(hostedPluginAvailable(formats, slot));

    // A description that cannot be read answers false, whereas the empty one at the end of this
    // test throws.
    auto bypassed = slot;
    bypassed.bypassed = true;
    bypassed.descriptionXml = "<!-- damaged -->";
    EXPECT_FALSE(hostedPluginAvailable(formats, bypassed));
    EXPECT_FALSE(hostedPluginAvailable(formats, makeStockEffectSlot("delay")));

    // A consistent slot whose module is gone, and one whose path the validator refuses.
    for (const std::string path :
         {std::string("/nonexistent/velmora/Gone.vst3"),
          tests::testPluginBundle("x").parent_path().string() + "/../test_plugins/" + "Velmora Test Synth.vst3"}) {
        auto description = tests::testPluginDescription(synth);
        description.fileOrIdentifier = path;
        auto moved = slot;
        // The path goes into both the slot and its description, so the two agree and the answer
        // depends on the path itself.
        moved.identifier = path;
        moved.descriptionXml = description.createXml()->toString().toStdString();
        EXPECT_FALSE(hostedPluginAvailable(formats, moved)) << path;
    }

    auto empty = slot;
    empty.descriptionXml.clear();
    EXPECT_EQ(tests::refusalOf([&] { hostedPluginAvailable(formats, empty); }),
              "Invalid plug-in identity: Velmora Test Plugin");
}

TEST(CreatePluginInstance, FrameworkUniqueIdRuleMatchesWhatTheHostReports)
{
    // Packs four characters with the first in the highest byte: "Vlmr" gives 0x566C6D72. Going
    // through an unsigned byte first keeps a negative char from spreading its sign over the higher
    // bytes.
    constexpr auto code = [](const char* text) {
        return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16)
            | (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
    };
    // JUCE stores the id as a signed int, so it is compared as unsigned to match all 32 bits.
    EXPECT_EQ(static_cast<std::uint32_t>(tests::testPluginDescription(synth).uniqueId),
              frameworkVst3UniqueId(code("Vlmr"), code("Vtst")));
}

// Built-in slots go through the built-in processor factory; a fake stands in.
std::unique_ptr<juce::AudioPluginInstance> fakeBuiltin(const PluginState& state)
{
    using Fake = tests::FakeAudioProcessor;
    const auto stereoOut = [](const Fake::BusesLayout& l) {
        return l.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    };
    if (state.instrument)
        return std::make_unique<Fake>(Fake::buses(0, 2), stereoOut, true);
    // The layout check is captured by copy, because the processor goes on using it after this
    // function has returned.
    return std::make_unique<Fake>(Fake::buses(2, 2), [=](const auto& l) {
        return stereoOut(l) && l.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
    });
}

TEST(CreatePluginInstance, BuiltInSoundsBecomeSlotsOfTheirKind)
{
    setBuiltinProcessorFactory(&fakeBuiltin);
    const auto builtins = builtinPluginDescriptions(tests::testHost(), true);
    const auto find = [&](const std::string& identifier) {
        for (const auto& entry : builtins)
            if (entry.identifier == identifier)
                return entry;
        // Throws instead of returning an empty entry, so a renamed built-in shows up under its own
        // identifier.
        throw std::logic_error("no built-in " + identifier);
    };

    setOutsidePluginsAllowed(false); // built-ins work in a recovery session too
    const auto soundLab = createPluginInstance(tests::testHost(), find("velmora.instrument.aisynth"), true);
    const auto limiter = createPluginInstance(tests::testHost(), find("velmora.stock.limiter"), false);
    setOutsidePluginsAllowed(true);

    EXPECT_TRUE(soundLab.id.starts_with("builtin-"));
    EXPECT_EQ(soundLab.identifier, "velmora.instrument.aisynth");
    EXPECT_EQ(soundLab.name, "Velmora Sound Lab");
    EXPECT_TRUE(soundLab.instrument);
    EXPECT_EQ(soundLab.state, encodeBase64(std::string(16, '\0')));
    EXPECT_TRUE(limiter.id.starts_with("stock-"));
    EXPECT_EQ(limiter.identifier, "velmora.stock.limiter");
    EXPECT_FALSE(limiter.instrument);

    struct Case {
        const char* identifier;
        bool asInstrument;
        std::string sentence;
    };
    // The samplers are refused even for the instrument slot, with a sentence of their own; the
    // other two are refused because the slot kind is wrong.
    const Case refusals[] = {
        {"velmora.sampler.melodic", true,
         "Load the native sampler through a Velmora instrument slot; it stores portable sample state in the "
         "project."},
        {"velmora.sampler.drumrack", true,
         "Load the native sampler through a Velmora instrument slot; it stores portable sample state in the "
         "project."},
        {"velmora.instrument.aisynth", false, "The selected Velmora sound does not support this slot."},
        {"velmora.stock.limiter", true, "The selected Velmora sound does not support this slot."},
    };
    for (const auto& c : refusals)
        EXPECT_EQ(
            tests::refusalOf([&] { createPluginInstance(tests::testHost(), find(c.identifier), c.asInstrument); }),
            c.sentence)
            << c.identifier;
    setBuiltinProcessorFactory(nullptr);
}

TEST(CreatePluginInstance, TheDrumSynthComesFromTheBuiltInFactory)
{
    // Clears any factory an earlier test may have set, so the slot does not come from the fake.
    setBuiltinProcessorFactory(nullptr);
    for (const auto& entry : builtinPluginDescriptions(tests::testHost(), true)) {
        if (entry.identifier != "velmora.instrument.drumsynth")
            continue;
        const auto slot = createPluginInstance(tests::testHost(), entry, true);
        EXPECT_TRUE(slot.id.starts_with("builtin-"));
        EXPECT_EQ(slot.identifier, "velmora.instrument.drumsynth");
        EXPECT_TRUE(slot.instrument);
        EXPECT_FALSE(slot.state.empty());
        // Returns on the match, so the failure below is reached only when no entry had this
        // identifier.
        return;
    }
    FAIL() << "no drum synth among the built-in descriptions";
}

TEST(CreatePluginInstance, StockEffectsComeFromTheBuiltInFactory)
{
    setBuiltinProcessorFactory(nullptr);
    for (const auto& entry : builtinPluginDescriptions(tests::testHost(), true)) {
        if (entry.identifier != "velmora.stock.limiter")
            continue;
        const auto slot = createPluginInstance(tests::testHost(), entry, false);
        EXPECT_TRUE(slot.id.starts_with("stock-"));
        EXPECT_EQ(slot.identifier, "velmora.stock.limiter");
        EXPECT_FALSE(slot.instrument);
        EXPECT_FALSE(slot.state.empty());
        EXPECT_EQ(tests::refusalOf([&] { createPluginInstance(tests::testHost(), entry, true); }),
                  "The selected Velmora sound does not support this slot.");
        return;
    }
    FAIL() << "no stock limiter among the built-in descriptions";
}

TEST(CaptureSlotPreset, AcceptsSixteenMebibytesAndRefusesOneByteMore)
{
    tests::FakeAudioProcessor processor(tests::FakeAudioProcessor::buses(2, 2), [](const auto&) { return true; });
    PluginState slot;
    slot.name = "kept";
    // The limit is inclusive and counts decoded bytes. 16 MiB is 16777216 bytes, but about 22.4
    // million characters as Base64, so measuring the text would refuse this preset.
    processor.stateBytes = slotPresetByteLimit;
    const auto captured = captureSlotPreset(processor, slot);
    EXPECT_EQ(pluginStateBase64Size(captured.state), slotPresetByteLimit);
    EXPECT_EQ(captured.name, "kept");

    processor.stateBytes = slotPresetByteLimit + 1;
    EXPECT_EQ(tests::refusalOf([&] { captureSlotPreset(processor, slot); }),
              "This plug-in's preset exceeds the 16 MiB project limit.");
}

TEST(ChooseChannelStripLayout, SideChainFollowsThePreference)
{
    using Fake = tests::FakeAudioProcessor;
    // Accepts mono as well as stereo, so ending up with stereo shows which of the two the chooser
    // prefers.
    const auto anyMonoOrStereo = [](const Fake::BusesLayout& l) {
        return l.getMainInputChannelSet() == l.getMainOutputChannelSet() && l.getMainOutputChannelSet().size() >= 1
            && l.getMainOutputChannelSet().size() <= 2;
    };
    for (const bool prefer : {false, true}) {
        // Choosing a layout changes the processor, so each preference starts with a new one.
        Fake processor(Fake::buses(2, 2, true), anyMonoOrStereo);
        ASSERT_TRUE(chooseChannelStripLayout(processor, false, prefer));
        const auto layout = processor.getBusesLayout();
        EXPECT_EQ(layout.getMainInputChannelSet(), juce::AudioChannelSet::stereo());
        EXPECT_EQ(layout.inputBuses[1], prefer ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
    }

    // Without an input bus an effect cannot be placed; an instrument can.
    Fake generator(Fake::buses(0, 2), [](const Fake::BusesLayout&) { return true; });
    // This fake accepts any layout, so the missing input bus is what rules it out as an effect.
    EXPECT_FALSE(chooseChannelStripLayout(generator, false, false));
    EXPECT_TRUE(chooseChannelStripLayout(generator, true, false));
}

TEST(CheckInstanceRole, InstrumentMustTakeMidi)
{
    using Fake = tests::FakeAudioProcessor;
    Fake deaf(
        Fake::buses(0, 2), [](const Fake::BusesLayout&) { return true; }, true);
    // Taking MIDI is checked apart from being an instrument: this processor still counts as one,
    // which is why the effect role is refused below as well.
    deaf.midiInput = false;
    EXPECT_EQ(tests::refusalOf([&] { checkInstanceRole(deaf, true, "Deaf"); }),
              "Deaf is not a MIDI instrument. Add it as an effect instead.");
    EXPECT_EQ(tests::refusalOf([&] { checkInstanceRole(deaf, false, "Deaf"); }),
              "Deaf is an instrument. Use the instrument slot instead.");
}

TEST(FormatHost, RefusesWorkerThreadsAndFindsOnlyVst3)
{
    std::string sentence;
    // The refusal is caught inside the worker, since an exception leaving a thread's function
    // would end the program. The join must come before the sentence is read.
    std::thread worker([&] { sentence = tests::refusalOf<std::logic_error>([] { makePluginFormatHost(); }); });
    worker.join();
    EXPECT_EQ(sentence, "Plug-in controls must run on the application main thread.");
    EXPECT_EQ(findPluginFormat(tests::testHost().formatManager, "VST3").getName(), "VST3");
    EXPECT_EQ(tests::testHost().formatManager.getNumFormats(), 1);
}

} // namespace
} // namespace velmora
