/*
 * Checks the gain stage that can be placed in front of a stock limiter: a compressor slot at ratio
 * 1:1 whose makeup carries the boost and whose XML names the limiter it serves. That link, held as
 * the limiter's slot id, is what adding, refusing and relinking all work from, so the tests follow
 * it from creation through insertion into an effect list to the copy of a track. Refused calls are
 * compared by their exact message and must leave the list as it was. A last test covers the lookup
 * of loaded plug-in instances in an offline graph, including its thread rule.
 */
#include "plugins/limiter_input_gain.h"

#include "plugins/plugin_identity.h"
#include "plugins/plugin_test_access.h"
#include "tests/support/fake_audio_processor.h"
#include "tests/support/refusal.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace velmora {
namespace {

// These texts are compared whole, so a changed wording in the refusing code has to be changed here
// too.
const std::string choose = "Choose a stock limiter and input gain from 0 to 24 dB.";
const std::string changed = "The limiter changed or is bypassed. Open an active stock limiter first.";
const std::string already = "This limiter already has an input gain insert. Place it directly before the limiter "
                            "and keep its Ratio at 1:1.";
const std::string before = "An input gain insert is already directly before this limiter. Adjust that insert in the "
                           "mixer; a second boost was not added.";
const std::string full = "This channel already has eight inserts. Remove an unused insert before adding limiter "
                         "input gain.";

// Reads an attribute of the slot's root element. Text that does not parse gives a marker instead
// of a null access, so the failed comparison shows what went wrong.
std::string attribute(const PluginState& slot, const char* name)
{
    const auto root = juce::parseXML(juce::String::fromUTF8(slot.descriptionXml.c_str()));
    return root == nullptr ? "(not XML)" : root->getStringAttribute(name).toStdString();
}

// Finds a PARAM child by id and returns its value. The slot must hold valid XML, since the root is
// used without a check.
double parameter(const PluginState& slot, const char* id)
{
    const auto root = juce::parseXML(juce::String::fromUTF8(slot.descriptionXml.c_str()));
    for (auto* child : root->getChildWithTagNameIterator("PARAM"))
        if (child->getStringAttribute("id") == id)
            return child->getDoubleAttribute("value");
    // NaN equals nothing, itself included, so a missing parameter fails whatever value the caller
    // expects.
    return std::nan("");
}

TEST(LimiterInputGain, RecognisesStockLimitersAndTheirLinkedInserts)
{
    auto limiter = makeStockEffectSlot("limiter");
    EXPECT_TRUE(limiter.isStockLimiter());
    limiter.bypassed = true;
    // Bypassing does not change what a slot is; only the later step of adding an insert cares
    // about it.
    EXPECT_TRUE(limiter.isStockLimiter());
    // Differs from the accepted slot in the instrument flag alone, so that flag is what the
    // refusal depends on.
    auto instrumentSlot = limiter;
    instrumentSlot.instrument = true;
    EXPECT_FALSE(instrumentSlot.isStockLimiter());
    EXPECT_FALSE(makeStockEffectSlot("compressor").isStockLimiter());

    limiter.bypassed = false;
    const auto insert = makeLimiterInputGainInsert(limiter, 6.0f);
    EXPECT_TRUE(insert.isLinkedInputGainFor(limiter.id));
    EXPECT_FALSE(insert.isLinkedInputGainFor(""));
    // The id must match in full; a longer id that begins with the right one is not a link.
    EXPECT_FALSE(insert.isLinkedInputGainFor(limiter.id + "x"));
    struct Case {
        const char* what;
        std::function<void(PluginState&)> change;
    };
    // Each change breaks one condition of a slot that is otherwise linked to L. The effect case
    // shows that the attribute's value is case-sensitive, although the tag name is not.
    const std::vector<Case> notLinked{
        {"format", [](PluginState& s) { s.format = "VST3"; }},
        {"identity", [](PluginState& s) { s.identifier = "velmora.stock.limiter"; }},
        {"instrument", [](PluginState& s) { s.instrument = true; }},
        {"not XML", [](PluginState& s) { s.descriptionXml = "<VELMORA"; }},
        {"tag", [](PluginState& s) { s.descriptionXml = "<OTHER effect=\"compressor\" limiterInputGainFor=\"L\"/>"; }},
        {"effect",
         [](PluginState& s) { s.descriptionXml = "<VELMORA effect=\"Compressor\" limiterInputGainFor=\"L\"/>"; }},
    };
    for (const auto& c : notLinked) {
        // A fresh copy for every case keeps one change from hiding the effect of the next.
        auto slot = insert;
        slot.descriptionXml = "<velmora effect=\"compressor\" limiterInputGainFor=\"L\"/>"; // tag in any case
        // Proves that the slot is linked before the change, so the refusal after it can be put
        // down to that change.
        EXPECT_TRUE(slot.isLinkedInputGainFor("L"));
        c.change(slot);
        EXPECT_FALSE(slot.isLinkedInputGainFor("L")) << c.what;
    }
}

TEST(LimiterInputGain, InsertIsAUnityRatioCompressorWithTheBoostAsMakeup)
{
    const auto limiter = makeStockEffectSlot("limiter");
    // Both ends of the range are accepted. All three gains have exact binary values, so the trip
    // through decimal text returns them unchanged.
    for (const float gain : {0.0f, 24.0f, 12.5f}) {
        const auto insert = makeLimiterInputGainInsert(limiter, gain);
        EXPECT_EQ(insert.name, "Limiter input gain");
        EXPECT_EQ(insert.identifier, "velmora.stock.compressor");
        EXPECT_NE(insert.id, limiter.id);
        EXPECT_EQ(attribute(insert, "limiterInputGainFor"), limiter.id);
        EXPECT_EQ(attribute(insert, "effect"), "compressor");
        EXPECT_EQ(attribute(insert, "soundVersion"), "2");
        // A compressor at 1:1 reduces nothing, and a mix of 1 leaves no dry signal beside it, so
        // the makeup is the only change in level.
        EXPECT_DOUBLE_EQ(parameter(insert, "ratio"), 1.0);
        EXPECT_DOUBLE_EQ(parameter(insert, "mix"), 1.0);
        EXPECT_DOUBLE_EQ(parameter(insert, "makeup"), gain);
    }
    auto unnamed = limiter;
    unnamed.id.clear();
    // The first two gains lie just outside 0 to 24. NaN needs its own case because it compares
    // false with both limits and slips through a check written as below 0 or above 24.
    const std::vector<std::pair<PluginState, float>> refused{
        {limiter, 24.001f},
        {limiter, -0.001f},
        {limiter, std::numeric_limits<float>::quiet_NaN()},
        {limiter, std::numeric_limits<float>::infinity()},
        {makeStockEffectSlot("compressor"), 1.0f},
        {unnamed, 1.0f},
    };
    // The init-captures give the lambda its own names for the structured bindings, which not every
    // compiler lets a lambda capture directly.
    for (const auto& [slot, gain] : refused)
        EXPECT_EQ(tests::refusalOf<std::invalid_argument>(
                      [&, &slot = slot, gain = gain] { makeLimiterInputGainInsert(slot, gain); }),
                  choose)
            << gain;
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([] {
                  stockEffectPresetText("delay", {{"bad id", 1.0}});
              }),
              "Invalid stock effect initial parameter.");
    // The id is valid here, so it is the infinite value that is refused.
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([] {
                  stockEffectPresetText("delay", {{"a", INFINITY}});
              }),
              "Invalid stock effect initial parameter.");
}

TEST(LimiterInputGain, AddingPutsTheInsertDirectlyBeforeTheLimiterOrRefusesWithoutChange)
{
    const auto limiter = makeStockEffectSlot("limiter");
    std::vector<PluginState> effects{limiter};
    // The list is changed in place and the new insert's id is returned.
    const auto id = addLimiterInputGain(effects, limiter.id);
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0].id, id);
    EXPECT_TRUE(effects[0].isLinkedInputGainFor(limiter.id));
    // The limiter moves from index 0 to 1 but is otherwise equal in every compared field.
    EXPECT_EQ(effects[1], limiter);
    // A new insert starts at 0 dB, so adding it does not make the sound louder until someone turns
    // it up.
    EXPECT_DOUBLE_EQ(parameter(effects[0], "makeup"), 0.0);

    // Wherever the first insert now sits, a second one is refused.
    std::swap(effects[0], effects[1]);
    // Taken after the swap, when the order is limiter, insert; the refused call must leave exactly
    // this.
    const auto moved = effects;
    EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { addLimiterInputGain(effects, limiter.id); }), already);
    EXPECT_EQ(effects, moved);

    auto bypassed = limiter;
    bypassed.bypassed = true;
    // Serves some other limiter. Standing directly before this one it still blocks a second boost,
    // but with a different message than an insert linked to this limiter.
    auto otherLink = makeLimiterInputGainInsert(makeStockEffectSlot("limiter"), 3.0f);
    const auto plainCompressor = makeStockEffectSlot("compressor");
    // Six copies plus the limiter make seven slots, so one more insert reaches eight and is
    // accepted. The copies share one id, which is harmless here because only the limiter is looked
    // up.
    std::vector<PluginState> seven(6, makeStockEffectSlot("eq"));
    seven.push_back(limiter);
    auto eight = seven;
    // 6 + 1 + 1 = 8 slots, already at the limit, so the next insert is refused.
    eight.insert(eight.begin(), makeStockEffectSlot("eq"));

    struct Case {
        const char* what;
        std::vector<PluginState> effects;
        std::string id;
        std::string refusal; // empty: accepted
    };
    const std::vector<Case> cases{
        {"missing", {limiter}, "nope", changed},
        {"bypassed", {bypassed}, limiter.id, changed},
        {"not a limiter", {plainCompressor}, plainCompressor.id, changed},
        {"linked elsewhere before", {otherLink, limiter}, limiter.id, before},
        {"plain compressor before", {plainCompressor, limiter}, limiter.id, ""},
        {"seven inserts", seven, limiter.id, ""},
        {"eight inserts", eight, limiter.id, full},
    };
    for (const auto& c : cases) {
        // The call works on a copy so that the table's list remains for the comparison below.
        auto list = c.effects;
        const auto result = tests::refusalOf<std::runtime_error>([&] { addLimiterInputGain(list, c.id); }, "");
        EXPECT_EQ(result, c.refusal) << c.what;
        if (c.refusal.empty()) {
            EXPECT_EQ(list.size(), c.effects.size() + 1) << c.what;
            // In every accepted case the limiter is the last slot, so the new insert has to be the
            // one before it. For seven inserts that means index 6 with the limiter at 7.
            EXPECT_EQ(list[list.size() - 1].id, limiter.id) << c.what;
            EXPECT_TRUE(list[list.size() - 2].isLinkedInputGainFor(limiter.id)) << c.what;
        } else
            EXPECT_EQ(list, c.effects) << c.what;
    }
}

TEST(LimiterInputGain, DuplicatedTrackPointsItsInsertAtItsOwnLimiter)
{
    const auto limiter = makeStockEffectSlot("limiter");
    std::vector<PluginState> source{makeStockEffectSlot("eq"), limiter};
    addLimiterInputGain(source, limiter.id);
    // Holds eq, gain insert, limiter. Changing the ids below leaves the insert's XML still naming
    // the source's limiter, which is the state a duplicated track is in before relinking.
    auto copy = source;
    for (auto& slot : copy)
        slot.id += "-copy";
    auto relinked = copy;
    // The source list tells which slot the old link meant; the slot at the same place in the copy
    // supplies the new id.
    relinkLimiterInputGains(source, relinked);
    EXPECT_TRUE(relinked[1].isLinkedInputGainFor(limiter.id + "-copy"));
    EXPECT_EQ(relinked[0], copy[0]);
    EXPECT_EQ(relinked[2], copy[2]);

    auto different = copy;
    // One difference other than the id, even in a slot unrelated to the link, stops the relinking,
    // and the list is left alone.
    different[0].bypassed = true;
    const auto unchanged = different;
    relinkLimiterInputGains(source, different);
    EXPECT_EQ(different, unchanged);
    auto shorter = copy;
    // Lists of different length cannot be paired by position, so nothing is changed.
    shorter.pop_back();
    const auto shorterBefore = shorter;
    relinkLimiterInputGains(source, shorter);
    EXPECT_EQ(shorter, shorterBefore);
}

TEST(PluginTestAccess, FindsTheLoadedInstanceOfAnOfflineGraphOnly)
{
    const auto any = [](const auto&) { return true; };
    tests::FakeAudioProcessor first(tests::FakeAudioProcessor::buses(2, 2), any);
    tests::FakeAudioProcessor second(tests::FakeAudioProcessor::buses(2, 2), any);
    TestAccessGraph graph;
    // slot-1 occurs under both tracks, so a search by slot id alone would find the wrong entry. On
    // track-a it has no instance.
    graph.nodes = {{"track-a", {{"slot-1", nullptr}, {"slot-2", &first}}},
                   {"__velmora_master__", {{"slot-1", &second}}}};
    // Stands in for the graph's own naming: a call without a track id is led to the master entry.
    const auto resolve = [](const std::string& id, const std::string&) {
        return id.empty() ? std::string("__velmora_master__") : id;
    };
    EXPECT_EQ(findTestPluginInstance(graph, "track-a", "slot-2", resolve), &first);
    EXPECT_EQ(findTestPluginInstance(graph, "", "slot-1", resolve), &second);
    const std::string absent = "The requested test plug-in is not present in this graph.";
    EXPECT_EQ(
        tests::refusalOf<std::invalid_argument>([&] { findTestPluginInstance(graph, "track-a", "slot-1", resolve); }),
        absent); // failed to load: no instance
    EXPECT_EQ(
        tests::refusalOf<std::invalid_argument>([&] { findTestPluginInstance(graph, "track-b", "slot-2", resolve); }),
        absent);

    // Track and slot are the ones found above, so only the device flag can cause this refusal.
    graph.onAudioDevice = true;
    EXPECT_EQ(tests::refusalOf<std::logic_error>([&] { findTestPluginInstance(graph, "track-a", "slot-2", resolve); }),
              "Plugin test access cannot run on a hardware graph.");
    // Cleared again, otherwise the hardware refusal could hide the thread check.
    graph.onAudioDevice = false;
    std::string offThread;
    // Joining at once finishes the write to offThread before it is compared on this thread.
    std::thread([&] {
        offThread =
            tests::refusalOf<std::logic_error>([&] { findTestPluginInstance(graph, "track-a", "slot-2", resolve); });
    }).join();
    EXPECT_EQ(offThread, "Arrangement controls must run on the main thread.");
}

} // namespace
} // namespace velmora
