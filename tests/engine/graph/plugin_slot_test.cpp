/*
 * Checks how a saved plug-in slot becomes a prepared processor, with fakes in place of real
 * plug-ins. loadArrangementPluginSlot() handles one slot through the hooks of an
 * EngineProcessorFactory; restoreArrangementPluginSlot() also adds the result to a channel's
 * chain, latency and tail. There are three outcomes: a processor, null for a plug-in that is
 * merely missing, and an exception for a slot that is malformed or unusable. FakeHost steers the
 * hooks, and FakeLog keeps what the processor was told, so it can be read after the processor is
 * gone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/graph/plugin_slot.h"
#include "project_format/canonical_base64.h"
#include "tests/support/plugin_instance_stub.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using namespace arrangement_detail;
using tests::refusalOf;

// What a fake processor was asked to do, kept beyond its life.
struct FakeLog {
    std::string restoredState;
    // Counts the calls, so that a preset that was never handed over can be told from an empty one.
    int stateRestores = 0;
    double preparedRate = 0.0;
    int preparedBlock = 0;
    // Taken while prepareToPlay() runs, so it shows whether the mode was set before the
    // preparation and not after it.
    bool nonRealtime = false;
    bool released = false;
    bool playHeadClearedBeforeRelease = false;
};

// The defaults describe a stereo VST3 effect without latency or tail, and a test names just the
// traits in which its processor differs.
struct FakeTraits {
    bool instrument = false;
    bool acceptsMidi = true;
    int latency = 0;
    double tail = 0.0;
    bool sidechainBus = false;
    juce::String format = "VST3";
};

class FakeProcessor final : public tests::PluginInstanceStub {
public:
    // The base class is built before the members, so the buses have to come from the constructor's
    // argument. That is why busesFor() is static and takes the traits as a parameter.
    FakeProcessor(const FakeTraits& traits, std::shared_ptr<FakeLog> log)
        : tests::PluginInstanceStub("Fake", traits.format, traits.instrument, busesFor(traits)),
          traits(traits),
          log(std::move(log))
    {
        setLatencySamples(traits.latency);
    }

    static BusesProperties busesFor(const FakeTraits& traits)
    {
        BusesProperties buses;
        // An instrument gets no main input. For an effect the sidechain comes second, and the
        // order matters because JUCE addresses buses by index.
        if (!traits.instrument)
            buses = buses.withInput("Input", juce::AudioChannelSet::stereo(), true);
        if (traits.sidechainBus)
            buses = buses.withInput("Sidechain", juce::AudioChannelSet::stereo(), true);
        return buses.withOutput("Output", juce::AudioChannelSet::stereo(), true);
    }

    void prepareToPlay(double rate, int block) override
    {
        log->preparedRate = rate;
        log->preparedBlock = block;
        log->nonRealtime = isNonRealtime();
    }
    void releaseResources() override
    {
        log->released = true;
        // Looked up inside the call, so a play head that is cleared only after the release leaves
        // this false.
        log->playHeadClearedBeforeRelease = getPlayHead() == nullptr;
    }
    double getTailLengthSeconds() const override { return traits.tail; }
    bool acceptsMidi() const override { return traits.acceptsMidi; }
    void setStateInformation(const void* data, int size) override
    {
        // Copied by length and not as a C string: a preset may contain zero bytes, and the data
        // belongs to the caller.
        log->restoredState.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
        ++log->stateRestores;
    }

private:
    FakeTraits traits;
    std::shared_ptr<FakeLog> log;
};

// A factory whose processors are fakes chosen by the slot's identifier.
struct FakeHost {
    std::map<std::string, FakeTraits> traitsById; // by identifier
    // Kept apart from traitsById, so that a plug-in can be found by the host and still fail to be
    // created.
    std::set<std::string> installed; // identifiers the host still finds
    bool outsideAllowed = true;
    std::vector<std::string> announced;
    int loadsInProgress = 0;
    std::shared_ptr<FakeLog> log = std::make_shared<FakeLog>();
    juce::String lastCreatedFrom;

    // The hooks capture this and read the fields when they are called. A test can therefore change
    // the host after making the factory, and the host has to outlive it.
    EngineProcessorFactory factory()
    {
        EngineProcessorFactory f;
        f.createBuiltin = [this](const PluginState& slot) -> std::unique_ptr<juce::AudioPluginInstance> {
            // An unknown built-in throws at once, whereas createInstance below reports by null and
            // an error text, which the loader turns into its own exception.
            if (traitsById.count(slot.identifier) == 0)
                throw std::invalid_argument("Unknown built-in processor.");
            return std::make_unique<FakeProcessor>(traitsById.at(slot.identifier), log);
        };
        f.outsidePluginsAllowed = [this] { return outsideAllowed; };
        f.announceLoad = [this](const std::string& name) -> std::shared_ptr<void> {
            announced.push_back(name);
            ++loadsInProgress;
            // A shared_ptr that holds null still runs its deleter when the last owner lets go. The
            // count falls back as soon as the loader drops the notice, even if it leaves by an
            // exception.
            return std::shared_ptr<void>(nullptr, [this](void*) { --loadsInProgress; });
        };
        f.pluginStillExists = [this](const juce::PluginDescription& d) {
            return installed.count(d.fileOrIdentifier.toStdString()) != 0;
        };
        f.createInstance = [this](const juce::PluginDescription& d, double, int,
                                  juce::String& error) -> std::unique_ptr<juce::AudioPluginInstance> {
            lastCreatedFrom = d.fileOrIdentifier;
            const auto traits = traitsById.find(d.fileOrIdentifier.toStdString());
            if (traits == traitsById.end()) {
                error = "No such module";
                return nullptr;
            }
            return std::make_unique<FakeProcessor>(traits->second, log);
        };
        f.applyChannelStripLayout = [this](juce::AudioProcessor&, bool, bool) { return !layoutRefused; };
        return f;
    }
    bool layoutRefused = false;
};

// Writes JUCE's own XML for a description, on one line and without the XML header, so the text
// begins with the element itself.
std::string descriptionOf(const std::string& identifier, const std::string& format = "VST3")
{
    juce::PluginDescription description;
    description.name = "Fake";
    description.fileOrIdentifier = identifier;
    description.pluginFormatName = format;
    return description.createXml()->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
}

// Identifier and description name the same file, as the identity check demands; a case that wants
// a mismatch changes one of them afterwards.
PluginState vst3Slot(const std::string& identifier, bool instrument = false)
{
    PluginState slot;
    slot.id = "slot-1";
    slot.name = "Fake " + identifier;
    slot.format = "VST3";
    slot.identifier = identifier;
    slot.descriptionXml = descriptionOf(identifier);
    slot.instrument = instrument;
    return slot;
}

// A built-in slot has no description: the identifier alone picks the processor.
PluginState builtinSlot(const std::string& identifier, bool instrument = true)
{
    PluginState slot;
    slot.id = "slot-b";
    slot.name = "Drum Synth";
    slot.format = "Velmora";
    slot.identifier = identifier;
    slot.instrument = instrument;
    return slot;
}

// Gives the text of the refusal, or "(loaded)" if nothing was thrown. A missing plug-in yields
// null without throwing and would read as "(loaded)" too, so tests about missing plug-ins call the
// loader themselves.
std::string loadRefusal(FakeHost& host, const PluginState& slot, bool isInstrument, double rate = 48000.0)
{
    const EngineProcessorFactory factory = host.factory();
    return refusalOf<std::runtime_error>(
        [&] { loadArrangementPluginSlot(factory, slot, isInstrument, rate, false, false); }, "(loaded)");
}

TEST(EnginePluginSlots, RestoresABuiltinInstrumentPreparedForTheEngine)
{
    FakeHost host;
    host.traitsById["velmora.drums"] = FakeTraits{.instrument = true, .latency = 64};
    PluginState slot = builtinSlot("velmora.drums");
    slot.state = encodeBase64("drum state");

    const EngineProcessorFactory factory = host.factory();
    // The last argument selects offline rendering. It is true here, so the processor must see
    // itself as non-realtime when it is prepared; the hosted plug-in in the next test gets false.
    auto processor = loadArrangementPluginSlot(factory, slot, true, 48000.0, false, true);
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(host.announced, (std::vector<std::string>{""}));
    // Only the count shows that the loader let go of its notice, since the processor itself lives
    // on.
    EXPECT_EQ(host.loadsInProgress, 0); // the notice ends with the load
    EXPECT_EQ(host.log->restoredState, "drum state");
    EXPECT_EQ(host.log->preparedRate, 48000.0);
    EXPECT_EQ(host.log->preparedBlock, 512);
    EXPECT_TRUE(host.log->nonRealtime);
    EXPECT_EQ(processor->preparedLatency, 64);
    EXPECT_EQ(processor->reportedLatency.load(), 64);
    EXPECT_EQ(processor->slot, slot);

    // The wrapper listens: a latency change of the instance reaches reportedLatency.
    processor->instance->setLatencySamples(300);
    EXPECT_EQ(processor->reportedLatency.load(), 300);
    // preparedLatency keeps the value found while loading and reportedLatency follows the
    // instance, so 64 against 300 shows that the plug-in has changed since.
    EXPECT_EQ(processor->preparedLatency, 64);

    // Destruction stops listening, clears the play head, then releases the instance.
    processor.reset();
    EXPECT_TRUE(host.log->released);
    EXPECT_TRUE(host.log->playHeadClearedBeforeRelease);
}

TEST(EnginePluginSlots, CreatesAHostedPluginFromItsDescriptionUnderANotice)
{
    FakeHost host;
    host.traitsById["/usr/lib/vst3/Fake.vst3"] = FakeTraits{};
    // Both entries are needed: the host must still find the plug-in before it is asked to create
    // one.
    host.installed.insert("/usr/lib/vst3/Fake.vst3");
    const EngineProcessorFactory factory = host.factory();
    auto processor =
        loadArrangementPluginSlot(factory, vst3Slot("/usr/lib/vst3/Fake.vst3"), false, 44100.0, false, false);
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(host.announced, (std::vector<std::string>{"Fake /usr/lib/vst3/Fake.vst3"}));
    EXPECT_EQ(host.lastCreatedFrom, "/usr/lib/vst3/Fake.vst3");
    EXPECT_EQ(host.log->stateRestores, 0); // an empty preset restores nothing
    EXPECT_FALSE(host.log->nonRealtime);

    // Removed from the host, or outside plug-ins off: the slot is missing, nothing throws.
    host.installed.clear();
    EXPECT_EQ(loadArrangementPluginSlot(factory, vst3Slot("/usr/lib/vst3/Fake.vst3"), false, 44100.0, false, false),
              nullptr);
    host.installed.insert("/usr/lib/vst3/Fake.vst3");
    host.outsideAllowed = false;
    host.announced.clear();
    EXPECT_EQ(loadArrangementPluginSlot(factory, vst3Slot("/usr/lib/vst3/Fake.vst3"), false, 44100.0, false, false),
              nullptr);
    // With outside plug-ins turned off the slot is given up before a notice goes out, although the
    // plug-in is installed again.
    EXPECT_TRUE(host.announced.empty());
    // An Audio Unit slot passes the format check but no format of ours can find it.
    PluginState unit = vst3Slot("AudioUnit:Fake");
    unit.format = "AudioUnit";
    unit.descriptionXml = descriptionOf("AudioUnit:Fake", "AudioUnit");
    host.outsideAllowed = true;
    // The identifier is not among the installed ones, so the slot counts as missing and gives
    // null; a malformed slot would have thrown.
    EXPECT_EQ(loadArrangementPluginSlot(factory, unit, false, 44100.0, false, false), nullptr);
}

TEST(EnginePluginSlots, RefusesSlotsThatCannotBeUsed)
{
    const std::string id = "/usr/lib/vst3/Fake.vst3";
    const std::string name = "Fake " + id;
    // An element and its closing tag: count + 1 tag marks.
    const auto tags = [](int count) {
        std::string xml = "<PLUGIN name=\"Fake\" format=\"VST3\" file=\"/usr/lib/vst3/Fake.vst3\">";
        // The loop starts at 1 because PLUGIN itself is the first element. tags(8) holds PLUGIN,
        // seven X and the closing tag, nine marks and one too many; tags(7) holds eight, which is
        // accepted.
        for (int i = 1; i < count; ++i)
            xml += "<X a=\"1\"/>";
        return xml + "</PLUGIN>";
    };
    // change is applied to a slot and a host that would load. isInstrument is what the caller
    // expects of the slot, which can differ from what the slot's own flag says.
    struct Case {
        const char* name;
        std::function<void(PluginState&, FakeHost&)> change;
        bool isInstrument;
        std::string sentence;
    };
    // Limits are placed one step over. At 48 kHz ten seconds are 480000 frames, which load, while
    // 480001 do not. 16 MiB become 5592406 groups of four base64 characters, 22369624 in all, and
    // the long preset has one more. "QUI" is one character short of a full group. "QR==" stands
    // for the same byte as "QQ==" but sets bits that padding leaves unused, so it is not the
    // canonical spelling.
    const std::vector<Case> cases = {
        {"flag says instrument", [](PluginState& s, FakeHost&) { s.instrument = true; }, false,
         "Invalid arrangement plug-in slot: " + name},
        {"description over 1 MiB", [](PluginState& s, FakeHost&) { s.descriptionXml.append(1'048'577, ' '); }, false,
         "Invalid arrangement plug-in slot: " + name},
        {"other format", [](PluginState& s, FakeHost&) { s.format = "LV2"; }, false,
         "Streaming supports Velmora instruments and effects, VST3 and Audio Unit v2 plug-ins."},
        {"NUL in the description", [](PluginState& s, FakeHost&) { s.descriptionXml.insert(3, 1, '\0'); }, false,
         "Invalid plug-in descriptor size or text."},
        {"nine tag marks", [&](PluginState& s, FakeHost&) { s.descriptionXml = tags(8); }, false,
         "Invalid plug-in descriptor structure."},
        {"a comment", [](PluginState& s, FakeHost&) { s.descriptionXml = "<!-- x -->" + s.descriptionXml; }, false,
         "Invalid plug-in descriptor structure."},
        {"another file", [](PluginState& s, FakeHost&) { s.identifier = "/usr/lib/vst3/Other.vst3"; }, false,
         "Invalid arrangement plug-in identity: Fake /usr/lib/vst3/Fake.vst3"},
        {"unparsable description", [](PluginState& s, FakeHost&) { s.descriptionXml = "<PLUGIN"; }, false,
         "Invalid arrangement plug-in identity: " + name},
        {"instance not created", [&](PluginState&, FakeHost& h) { h.traitsById.clear(); }, false,
         "Cannot load " + name + ": No such module"},
        {"an effect in an instrument slot", [](PluginState& s, FakeHost&) { s.instrument = true; }, true,
         "Plug-in does not support its arrangement slot: " + name},
        {"an instrument without MIDI",
         [&](PluginState& s, FakeHost& h) {
             // Slot, caller and processor all have to say instrument here; otherwise the mismatch
             // would cause the refusal and the missing MIDI input would not be tested.
             s.instrument = true;
             h.traitsById[id] = FakeTraits{.instrument = true, .acceptsMidi = false};
         },
         true, "Plug-in does not support its arrangement slot: " + name},
        {"preset one character too long", [](PluginState& s, FakeHost&) { s.state.assign(22'369'625, 'A'); }, false,
         "Arrangement plug-in preset exceeds 16 MiB."},
        {"preset without padding", [](PluginState& s, FakeHost&) { s.state = "QUI"; }, false,
         "Corrupt arrangement plug-in preset: " + name},
        {"preset with a non-canonical last character", [](PluginState& s, FakeHost&) { s.state = "QR=="; }, false,
         "Corrupt arrangement plug-in preset: " + name},
        {"no layout fits", [](PluginState&, FakeHost& h) { h.layoutRefused = true; }, false,
         "Arrangement plug-in requires unsupported multichannel or sidechain routing."},
        {"latency of ten seconds and one frame",
         [&](PluginState&, FakeHost& h) { h.traitsById[id] = FakeTraits{.latency = 480'001}; }, false,
         "Arrangement plug-in reports unsupported latency."},
        {"latency of ten seconds",
         [&](PluginState&, FakeHost& h) { h.traitsById[id] = FakeTraits{.latency = 480'000}; }, false, "(loaded)"},
        {"quoted < does not count",
         [&](PluginState& s, FakeHost&) {
             // tags(7) already has the eight marks allowed, and the new attribute adds four more
             // inside quotes. The slot still loads, so the count must skip quoted values.
             s.descriptionXml = tags(7);
             s.descriptionXml.insert(s.descriptionXml.find("name=\"Fake\""), "note=\"<<<<\" ");
         },
         false, "(loaded)"},
    };
    for (const Case& c : cases) {
        FakeHost host;
        // The working setup comes first and the change last, so that a case can overwrite any part
        // of it.
        host.traitsById[id] = FakeTraits{};
        host.installed.insert(id);
        PluginState slot = vst3Slot(id);
        c.change(slot, host);
        EXPECT_EQ(loadRefusal(host, slot, c.isInstrument), c.sentence) << c.name;
        // A refusal must end the notice as well, or the count would stay above zero after the
        // exception.
        EXPECT_EQ(host.loadsInProgress, 0) << c.name;
    }
}

TEST(EnginePluginSlots, APresetOfExactly16MiBIsRestored)
{
    FakeHost host;
    host.traitsById["velmora.keys"] = FakeTraits{.instrument = true};
    PluginState slot = builtinSlot("velmora.keys");
    // 16777216 is one more than a multiple of three, so the text ends in two padding characters
    // and reaches 22369624, the greatest length accepted.
    slot.state = encodeBase64(std::string(16'777'216, '\x5a'));
    ASSERT_EQ(slot.state.size(), 22'369'624u);
    const EngineProcessorFactory factory = host.factory();
    ASSERT_NE(loadArrangementPluginSlot(factory, slot, true, 48000.0, false, false), nullptr);
    EXPECT_EQ(host.log->restoredState.size(), 16'777'216u);
}

// Owns the totals and lists that a SlotRestoreContext merely points to, so it has to stay alive,
// and in place, for as long as a context made from it is used.
struct Channel {
    Track track;
    std::int64_t chainLatency = 0;
    double tail = 0.0;
    std::vector<std::unique_ptr<Processor>> slots;
    std::vector<std::string> warnings;
    std::atomic<std::uint64_t> restores{0};
    std::set<std::string> selection;

    // The factory is taken by address too and must outlive the context. Flags such as frozen are
    // values in the context, which is why the test below sets them there.
    SlotRestoreContext context(const EngineProcessorFactory& factory)
    {
        SlotRestoreContext c;
        c.factory = &factory;
        c.track = &track;
        // Looks into the selection at the time of the call, so later changes to the set take
        // effect.
        c.selectionContains = [this](const PluginState& s) { return selection.count(s.identifier) != 0; };
        c.sampleRate = 48000.0;
        c.receivesSidechain = true;
        c.chainLatency = &chainLatency;
        c.tailSeconds = &tail;
        c.slots = &slots;
        c.warnings = &warnings;
        c.slotRestores = &restores;
        return c;
    }
};

TEST(EnginePluginSlots, RestoringAChannelAddsSlotsOrWarnsAboutMissingOnes)
{
    FakeHost host;
    host.traitsById["velmora.keys"] = FakeTraits{.instrument = true, .latency = 10, .tail = 2.5};
    host.traitsById["/a.vst3"] =
        FakeTraits{.latency = 20, .tail = std::numeric_limits<double>::infinity(), .sidechainBus = true};
    host.traitsById["/b.vst3"] = FakeTraits{.latency = 5, .tail = 30.0};
    // "/gone.vst3" is installed but left out of the selection below, so it is the selection that
    // makes it count as missing.
    host.installed = {"/a.vst3", "/b.vst3", "/gone.vst3"};
    const EngineProcessorFactory factory = host.factory();

    Channel channel;
    channel.track.name = "Keys";
    channel.selection = {"/a.vst3", "/b.vst3"};
    SlotRestoreContext context = channel.context(factory);

    EXPECT_TRUE(restoreArrangementPluginSlot(context, builtinSlot("velmora.keys"), true));
    EXPECT_TRUE(restoreArrangementPluginSlot(context, vst3Slot("/a.vst3"), false));
    EXPECT_TRUE(restoreArrangementPluginSlot(context, vst3Slot("/b.vst3"), false));
    PluginState bypassed = vst3Slot("/b.vst3");
    bypassed.bypassed = true;
    // A bypassed insert is left out without a warning, and its latency and tail are not added to
    // the channel.
    EXPECT_FALSE(restoreArrangementPluginSlot(context, bypassed, false));
    EXPECT_FALSE(restoreArrangementPluginSlot(context, vst3Slot("/gone.vst3"), false));
    EXPECT_FALSE(restoreArrangementPluginSlot(context, vst3Slot("/gone.vst3", true), true));

    ASSERT_EQ(channel.slots.size(), 3u);
    EXPECT_EQ(channel.restores.load(), 3u);
    // 10 + 20 + 5: latencies add up along the chain, and only the slots that were really added
    // count.
    EXPECT_EQ(channel.chainLatency, 35);
    // One slot adds ten seconds at most, so infinity and 30 both count as 10 and the sum is 22.5.
    // Without that cap a single endless tail would make the total infinite.
    EXPECT_DOUBLE_EQ(channel.tail, 2.5 + 10.0 + 10.0);
    // The context says that the channel receives a sidechain, but that is not enough: the
    // processor must also have the extra input bus, which only "/a.vst3" has.
    EXPECT_FALSE(channel.slots[0]->sidechainAvailable);
    EXPECT_TRUE(channel.slots[1]->sidechainAvailable);
    EXPECT_EQ(channel.warnings,
              (std::vector<std::string>{"Keys: Fake /gone.vst3 is missing; skipping this insert.",
                                        "Keys: Fake /gone.vst3 is missing; using the factory instrument."}));

    // Outside plug-ins off: outside slots are kept for later, built-in ones still load.
    host.outsideAllowed = false;
    channel.warnings.clear();
    EXPECT_FALSE(restoreArrangementPluginSlot(context, vst3Slot("/a.vst3"), false));
    EXPECT_TRUE(restoreArrangementPluginSlot(context, builtinSlot("velmora.keys"), true));
    EXPECT_EQ(
        channel.warnings,
        (std::vector<std::string>{"Keys: Fake /a.vst3 is turned off for this recovery session; its saved settings "
                                  "are kept."}));

    // Frozen or silenced channels load nothing; a slot of the wrong kind fails the load.
    context.frozen = true;
    EXPECT_FALSE(restoreArrangementPluginSlot(context, builtinSlot("velmora.keys"), true));
    // Cleared again before the next flag is set, so that each one is shown to stop the load by
    // itself.
    context.frozen = false;
    context.pluginsSilenced = true;
    EXPECT_FALSE(restoreArrangementPluginSlot(context, builtinSlot("velmora.keys"), true));
    context.pluginsSilenced = false;
    // The slot is marked as an effect but restored as an instrument. Such a contradiction throws,
    // whereas a missing plug-in only costs a warning.
    EXPECT_EQ(refusalOf<std::runtime_error>(
                  [&] { restoreArrangementPluginSlot(context, builtinSlot("velmora.keys", false), true); }),
              "Invalid arrangement plug-in slot: Drum Synth");
    // The three from before and the built-in one restored while outside plug-ins were off; the
    // frozen, silenced and refused calls added nothing.
    EXPECT_EQ(channel.slots.size(), 4u);
}

TEST(EnginePluginSlots, AVst3ModuleThatWasRemovedIsMissingThroughTheFormatManager)
{
    juce::AudioPluginFormatManager formats;
    // The manager takes ownership of the format. VST3 is the only one added, so the Audio Unit
    // slot below has no format that could find it.
    formats.addFormat(new juce::VST3PluginFormat());
    FakeHost host;
    EngineProcessorFactory factory = host.factory();
    // With both hooks emptied, the answers must come from what useFormatManager() installs and not
    // from the fake host.
    factory.pluginStillExists = nullptr;
    factory.createInstance = nullptr;
    useFormatManager(factory, formats);

    Channel channel;
    channel.track.name = "Bass";
    // Both are selected, so the verdict that they are missing has to come from the formats.
    channel.selection = {"/nonexistent/Gone.vst3", "AudioUnit:Gone"};
    SlotRestoreContext context = channel.context(factory);
    EXPECT_FALSE(restoreArrangementPluginSlot(context, vst3Slot("/nonexistent/Gone.vst3"), false));
    PluginState unit = vst3Slot("AudioUnit:Gone", true);
    unit.format = "AudioUnit";
    unit.descriptionXml = descriptionOf("AudioUnit:Gone", "AudioUnit");
    EXPECT_FALSE(restoreArrangementPluginSlot(context, unit, true));
    EXPECT_EQ(channel.warnings,
              (std::vector<std::string>{"Bass: Fake /nonexistent/Gone.vst3 is missing; skipping this insert.",
                                        "Bass: Fake AudioUnit:Gone is missing; using the factory instrument."}));
    EXPECT_TRUE(channel.slots.empty());
}

TEST(EnginePluginSlots, FinalLatencyIsReadOnTheMessageThreadOnly)
{
    juce::MessageManager::getInstance(); // this thread is the message thread from here on
    FakeHost host;
    // The format is "Velmora", so the latency comes straight from the processor; the one that
    // calls itself VST3 at the end takes another path.
    auto effect = std::make_unique<FakeProcessor>(FakeTraits{.latency = 480, .format = "Velmora"}, host.log);
    EXPECT_EQ(readFinalPluginLatency(*effect, 48000.0), 480);
    effect->setLatencySamples(480'001);
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { readFinalPluginLatency(*effect, 48000.0); }),
              "A plug-in reports invalid latency or exceeds ten seconds.");
    // Exactly ten seconds is accepted, so from here on only the rate can be at fault. NaN compares
    // false with everything, and a plain check for rate <= 0 would let it through.
    effect->setLatencySamples(480'000);
    for (const double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { readFinalPluginLatency(*effect, rate); }),
                  "Invalid sample rate for final plug-in latency validation.");

    std::string offThread;
    // The exception is caught inside the thread, because one that left the thread function would
    // end the process. The join has to come before offThread is read.
    std::thread worker(
        [&] { offThread = refusalOf<std::logic_error>([&] { readFinalPluginLatency(*effect, 48000.0); }); });
    worker.join();
    EXPECT_EQ(offThread, "Final plug-in latency validation must run on the message thread.");

    // A processor that calls itself VST3 but is not a hosted VST3 cannot show its latency.
    auto pretender = std::make_unique<FakeProcessor>(FakeTraits{.format = "VST3"}, host.log);
    EXPECT_EQ(refusalOf<std::runtime_error>([&] { readFinalPluginLatency(*pretender, 48000.0); }),
              "The VST3 processor cannot provide its final latency; the render was not published.");
    // Removes the manager created at the top, so that it does not live on after this test.
    juce::MessageManager::deleteInstance();
}

} // namespace
} // namespace velmora
