/*
 * Checks the byte format in which built-in instruments and stock effects save their parameters:
 * version 2, which names each value by id, and the first generation, which lists values by
 * position. Tests build blobs by hand with Blob or take them from a processor with stateOf, load
 * them through setStateInformation or readBuiltinState, then compare parameters in plain units or
 * bit for bit. A refused blob must throw std::invalid_argument with an exact message and leave the
 * parameters as they were. entriesOf decodes saved bytes on its own, so a mistake shared by writer
 * and reader can still show.
 */
#include "instruments/presets/builtin_state.h"

#include "instruments/builtin_instrument_processor.h"
#include "instruments/stock_processor.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using tests::refusalOf;
using Bytes = std::vector<std::uint8_t>;

// A blob assembled field by field, so that a test can damage any one of them.
struct Blob {
    Bytes bytes;

    // Appends the value little-endian, so 4097 becomes the bytes 01 10 00 00. Each call returns
    // the blob for chaining, and the order of the calls is the order of the fields.
    Blob& integer(std::int32_t value)
    {
        // The shift works on the unsigned form, so a negative count such as -1 gives four FF bytes
        // without shifting a signed number.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
        return *this;
    }
    Blob& real(float value)
    {
        // Copying the raw bits carries NaN and infinity through unchanged, which the refusal cases
        // rely on.
        std::uint32_t raw;
        std::memcpy(&raw, &value, 4);
        return integer(static_cast<std::int32_t>(raw));
    }
    // Text has no length field; its end is the zero byte added here. Tests that need an
    // unterminated string push the characters themselves.
    Blob& text(const std::string& value)
    {
        bytes.insert(bytes.end(), value.begin(), value.end());
        bytes.push_back(0);
        return *this;
    }
};

Bytes stateOf(juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    // The bytes are copied out because the memory block is destroyed on return.
    const auto* data = static_cast<const std::uint8_t*>(block.getData());
    return Bytes(data, data + block.getSize());
}

std::vector<float> valuesOf(const std::vector<juce::AudioParameterFloat*>& parameters)
{
    std::vector<float> values;
    for (const auto* parameter : parameters)
        values.push_back(parameter->get());
    return values;
}

// Values travel in normalised form: equal up to float rounding of the range.
void expectSameValues(const std::vector<juce::AudioParameterFloat*>& actual,
                      const std::vector<juce::AudioParameterFloat*>& expected)
{
    // A failure leaves only this helper, not the calling test. It must be fatal here because the
    // loop indexes both lists by the size of the first.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // The tolerance scales with the range: a parameter spanning 10 units may differ by 1e-5,
        // one spanning 1 unit by 1e-6.
        const float span = expected[i]->range.end - expected[i]->range.start;
        EXPECT_NEAR(actual[i]->get(), expected[i]->get(), span * 1e-6f) << expected[i]->getParameterID();
    }
}

// A stand-in parameter list with the stock compressor's and delay's ids, so the
// first-generation rules can be read without the effects themselves.
struct ParameterList {
    // Owns the parameters, while list holds plain pointers to the same objects. Growing this
    // vector moves the owners but not the objects, so those pointers stay valid for the life of
    // the struct.
    std::vector<std::unique_ptr<juce::AudioParameterFloat>> owned;
    std::vector<juce::AudioParameterFloat*> list;

    explicit ParameterList(std::initializer_list<const char*> ids)
    {
        for (const char* id : ids) {
            // A range of 0 to 10 with default 5 makes results easy to tell apart: normalised 0.1
            // reads as 1.0, and a parameter reset to its default reads as 5.0.
            owned.push_back(std::make_unique<juce::AudioParameterFloat>(
                juce::ParameterID{id, 1}, id, juce::NormalisableRange<float>(0.0f, 10.0f), 5.0f));
            list.push_back(owned.back().get());
        }
    }
};

TEST(BuiltinState, APolySynthBlobListsEveryParameterAndRestoresThem)
{
    BuiltinInstrumentProcessor source("polysynth");
    // setValueNotifyingHost takes a normalised value, so the plain 3.0 is converted first. The
    // next two calls pass normalised values directly.
    source.floatParameters()[0]->setValueNotifyingHost(source.floatParameters()[0]->convertTo0to1(3.0f));
    source.floatParameters()[6]->setValueNotifyingHost(0.123f);
    source.floatParameters()[18]->setValueNotifyingHost(1.0f);
    const Bytes blob = stateOf(source);

    // Version, kind, count, then the ids in order: wave1 first.
    Blob expectedHead;
    // The head is 24 bytes long: 4 for the version, 10 for the kind with its zero, 4 for the count
    // and 6 for the first id with its zero.
    expectedHead.integer(2).text("polysynth").integer(26).text("wave1");
    // Fatal on purpose, since the comparison below reads as many bytes from the blob as the
    // expected head holds.
    ASSERT_GE(blob.size(), expectedHead.bytes.size());
    EXPECT_TRUE(std::equal(expectedHead.bytes.begin(), expectedHead.bytes.end(), blob.begin()));

    BuiltinInstrumentProcessor target("polysynth");
    target.setStateInformation(blob.data(), static_cast<int>(blob.size()));
    expectSameValues(target.floatParameters(), source.floatParameters());
    EXPECT_FLOAT_EQ(target.floatParameters()[0]->get(), 3.0f);
    EXPECT_FLOAT_EQ(target.floatParameters()[18]->get(), 1.0f);
}

TEST(BuiltinState, EveryKindRoundTripsChangedValues)
{
    for (const char* kind : {"drumsynth", "polysynth", "fmkeys"}) {
        BuiltinInstrumentProcessor source(kind);
        const auto& parameters = source.floatParameters();
        // Spreads the normalised values over 0 to 1: parameters 0 to 3 get 0, 0.37, 0.74 and 0.10.
        // As 37 and 101 share no factor, a value recurs only 101 parameters later, so entries
        // restored to a neighbour's place would show.
        for (std::size_t i = 0; i < parameters.size(); ++i)
            parameters[i]->setValueNotifyingHost(static_cast<float>((i * 37) % 101) / 100.0f);
        const Bytes blob = stateOf(source);
        BuiltinInstrumentProcessor target(kind);
        target.setStateInformation(blob.data(), static_cast<int>(blob.size()));
        SCOPED_TRACE(kind);
        expectSameValues(target.floatParameters(), parameters);
    }
}

TEST(BuiltinState, RefusalsNameTheFaultAndChangeNothing)
{
    BuiltinInstrumentProcessor reference("fmkeys");
    // A valid blob with two entries. It serves both as the base for the trailing-byte case and as
    // the blob that must load at the end.
    const auto all = [] {
        Blob blob;
        blob.integer(2).text("fmkeys").integer(2).text("ratio").real(0.5f).text("index").real(0.25f);
        return blob;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    // Each blob is meant to break one rule, and the exact message tells which check caught it. The
    // value limits are tested close to the edge: 1.0000001f is the next float above 1, so rounding
    // in the check would let it pass. The size limits lie just outside 10 bytes and 1 MiB.
    const std::vector<Case> cases{
        {"nine bytes", Bytes(9, 0), "Invalid Velmora preset size."},
        {"above 1 MiB", Bytes(1048577, 0), "Invalid Velmora preset size."},
        {"version 1 to an instrument", Blob().integer(1).text("fmkeys").integer(0).bytes,
         "Unresolved Velmora preset version or instrument."},
        {"version 3", Blob().integer(3).text("fmkeys").integer(0).bytes,
         "Unresolved Velmora preset version or instrument."},
        {"another kind", Blob().integer(2).text("polysynth").integer(0).bytes,
         "Unresolved Velmora preset version or instrument."},
        {"kind without its end",
         [] {
             // Twelve characters with no zero byte bring the blob to 16 bytes, long enough to pass
             // the size check. An unterminated kind counts as an unresolved instrument, unlike an
             // unterminated id, which counts as an incomplete blob.
             Bytes b = Blob().integer(2).bytes;
             b.resize(b.size() + 12, 'k');
             return b;
         }(),
         "Unresolved Velmora preset version or instrument."},
        {"negative count", Blob().integer(2).text("fmkeys").integer(-1).bytes, "Invalid Velmora parameter count."},
        {"count above 4096", Blob().integer(2).text("fmkeys").integer(4097).bytes, "Invalid Velmora parameter count."},
        {"count cut short",
         [] {
             // Only two of the four count bytes are present. The blob is 13 bytes long, so the
             // size check does not catch it first.
             Bytes b = Blob().integer(2).text("fmkeys").bytes;
             b.push_back(1);
             b.push_back(0);
             return b;
         }(),
         "Incomplete Velmora preset."},
        {"duplicate id",
         Blob().integer(2).text("fmkeys").integer(2).text("ratio").real(0.5f).text("ratio").real(0.5f).bytes,
         "Duplicate Velmora preset parameter."},
        {"unknown id", Blob().integer(2).text("fmkeys").integer(1).text("cutoff").real(0.5f).bytes,
         "Unresolved Velmora preset parameter: cutoff"},
        {"value cut short",
         [] {
             // The id is complete, but its value has three bytes instead of four.
             Bytes b = Blob().integer(2).text("fmkeys").integer(1).text("ratio").bytes;
             b.resize(b.size() + 3);
             return b;
         }(),
         "Incomplete Velmora preset."},
        {"id without its end",
         [] {
             // The text runs to the end of the blob without a zero byte, so the reader has to stop
             // at the end of the data.
             Bytes b = Blob().integer(2).text("fmkeys").integer(1).bytes;
             b.push_back('r');
             b.push_back('a');
             return b;
         }(),
         "Incomplete Velmora preset."},
        {"value above 1", Blob().integer(2).text("fmkeys").integer(1).text("ratio").real(1.0000001f).bytes,
         "Invalid Velmora preset value."},
        {"negative value", Blob().integer(2).text("fmkeys").integer(1).text("ratio").real(-0.0001f).bytes,
         "Invalid Velmora preset value."},
        {"not a number", Blob().integer(2).text("fmkeys").integer(1).text("ratio").real(std::nanf("")).bytes,
         "Invalid Velmora preset value."},
        {"infinity",
         Blob().integer(2).text("fmkeys").integer(1).text("ratio").real(std::numeric_limits<float>::infinity()).bytes,
         "Invalid Velmora preset value."},
        {"a byte after the last entry",
         [&] {
             // Both entries are valid and complete here, and just one byte is left over once the
             // count is used up.
             Bytes b = all().bytes;
             b.push_back(0);
             return b;
         }(),
         "Unexpected Velmora preset data."},
        {"more entries than written", Blob().integer(2).text("fmkeys").integer(3).text("ratio").real(0.5f).bytes,
         "Incomplete Velmora preset."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltinInstrumentProcessor processor("fmkeys");
        // Parameter 1 is moved to 0.9 so that a partial load shows. The trailing-byte case would
        // set it to 0.25 if entries were applied while being read, so the whole blob has to be
        // checked before anything changes.
        processor.floatParameters()[1]->setValueNotifyingHost(0.9f);
        const auto before = valuesOf(processor.floatParameters());
        EXPECT_EQ(refusalOf<std::invalid_argument>(
                      [&] { processor.setStateInformation(c.bytes.data(), static_cast<int>(c.bytes.size())); }),
                  c.message);
        // Compared exactly, without tolerance, because a refused blob must not even write the old
        // values back with rounding.
        EXPECT_EQ(valuesOf(processor.floatParameters()), before);
    }
    // The undamaged blob is accepted.
    BuiltinInstrumentProcessor processor("fmkeys");
    const Bytes good = all().bytes;
    processor.setStateInformation(good.data(), static_cast<int>(good.size()));
    // Parameter 1 is "index"; the blob's normalised 0.25 reads as 3.0 in its plain units.
    EXPECT_FLOAT_EQ(processor.floatParameters()[1]->get(), 3.0f);
}

TEST(BuiltinState, UnmentionedParametersReturnToDefaultsAndTheClassicEngine)
{
    BuiltinInstrumentProcessor processor("drumsynth");
    // Moves everything to 0.37 first, so that a parameter the load fails to reset stands out
    // against its default.
    for (auto* parameter : processor.floatParameters())
        parameter->setValueNotifyingHost(0.37f);
    const Bytes blob = Blob().integer(2).text("drumsynth").integer(1).text("pad3.tune").real(1.0f).bytes;
    processor.setStateInformation(blob.data(), static_cast<int>(blob.size()));
    BuiltinInstrumentProcessor defaults("drumsynth");
    for (std::size_t i = 0; i < processor.floatParameters().size(); ++i) {
        const auto id = processor.floatParameters()[i]->getParameterID();
        // Three outcomes: the id named in the blob takes its value, where normalised 1.0 is 24 in
        // plain units; "character" goes to 0 whatever its declared default; the rest take their
        // defaults from an untouched processor.
        const float expected = id == "pad3.tune" ? 24.0f
            : id == "character"                  ? 0.0f
                                                 : defaults.floatParameters()[i]->get();
        EXPECT_EQ(processor.floatParameters()[i]->get(), expected) << id;
    }

    // Count 0 resets everything; a blob that names "character" keeps it.
    const Bytes empty = Blob().integer(2).text("drumsynth").integer(0).bytes;
    processor.setStateInformation(empty.data(), static_cast<int>(empty.size()));
    // Index 161 is "character", as the blob below that names it shows.
    EXPECT_EQ(processor.floatParameters()[161]->get(), 0.0f);
    const Bytes studio = Blob().integer(2).text("drumsynth").integer(1).text("character").real(1.0f).bytes;
    processor.setStateInformation(studio.data(), static_cast<int>(studio.size()));
    EXPECT_EQ(processor.floatParameters()[161]->get(), 1.0f);
}

TEST(BuiltinState, FirstGenerationBlobsSetEffectParametersByPosition)
{
    // A compressor blob of the first generation: five values by position.
    ParameterList compressor{"threshold", "ratio", "attack",      "release",  "makeup",
                             "knee",      "mix",   "sidechainHP", "character"};
    // All nine start at 9.0 in plain units, so values left over from before the load differ from
    // every expected result.
    for (auto* parameter : compressor.list)
        parameter->setValueNotifyingHost(0.9f);
    Blob legacy;
    // First-generation entries carry no ids: after the count come bare floats, assigned to the
    // list in order.
    legacy.integer(1).text("compressor").integer(5);
    for (float value : {0.1f, 0.2f, 0.3f, 0.4f, 0.5f})
        legacy.real(value);
    readBuiltinState("compressor", compressor.list, legacy.bytes.data(), legacy.bytes.size(), true);
    // The five values are scaled by 10, from 0.1 to 1.0 up to 0.5 to 5.0. The next three return to
    // their default 5, and "character" goes to 0 although its default here is 5 too.
    const float expected[]{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 5.0f, 5.0f, 5.0f, 0.0f};
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(compressor.list[i]->get(), expected[i]) << i;

    // Refused when first-generation blobs are not accepted.
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] {
                  readBuiltinState("compressor", compressor.list, legacy.bytes.data(), legacy.bytes.size(), false);
              }),
              "Unresolved Velmora preset version or instrument.");

    // A compressor blob given to a limiter.
    ParameterList limiter{"ceiling", "release", "character"};
    // First-generation blobs are allowed in this call, so the refusal comes from the kind in the
    // blob not matching the kind asked for.
    EXPECT_EQ(refusalOf<std::invalid_argument>(
                  [&] { readBuiltinState("limiter", limiter.list, legacy.bytes.data(), legacy.bytes.size(), true); }),
              "Unresolved Velmora preset version or instrument.");

    // Delay: 3 values (time, feedback, mix) or its first-generation 5, never 4.
    ParameterList delay{"time", "feedback", "mix", "sync", "division", "width", "character"};
    struct Case {
        int count;
        const char* outcome;
    };
    // "(no refusal)" is what refusalOf reports when nothing is thrown. Counts 3 and 5 are accepted
    // layouts and 7 fills the whole list, while 4 and 6 fall between them and are refused.
    const Case cases[]{{3, "(no refusal)"},
                       {5, "(no refusal)"},
                       {7, "(no refusal)"},
                       {4, "Unresolved Velmora legacy preset parameters."},
                       {6, "Unresolved Velmora legacy preset parameters."}};
    for (const auto& c : cases) {
        Blob blob;
        blob.integer(1).text("delay").integer(c.count);
        for (int i = 0; i < c.count; ++i)
            blob.real(0.5f);
        EXPECT_EQ(refusalOf<std::invalid_argument>(
                      [&] { readBuiltinState("delay", delay.list, blob.bytes.data(), blob.bytes.size(), true); }),
                  c.outcome)
            << c.count;
    }
}

// The entries of a version-2 blob: each id with the bits of its value.
std::vector<std::pair<std::string, std::uint32_t>> entriesOf(const Bytes& blob)
{
    // Shared read position: both lambdas below advance it, so calls must follow the field order.
    // Reads go through at(), so a truncated blob throws instead of reading past its end.
    std::size_t at = 0;
    const auto word = [&] {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(blob.at(at++)) << (8 * i);
        return value;
    };
    const auto text = [&] {
        std::string value;
        while (blob.at(at) != 0)
            value.push_back(static_cast<char>(blob.at(at++)));
        ++at;
        return value;
    };
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    // Non-fatal because a fatal assertion cannot be used in a function that returns a value.
    EXPECT_EQ(word(), 2u);
    text();
    const std::uint32_t count = word();
    for (std::uint32_t i = 0; i < count; ++i) {
        // The id is read in its own statement because the order in which function arguments are
        // evaluated is unspecified; with both reads in one call the value could be taken first.
        std::string id = text();
        entries.emplace_back(std::move(id), word());
    }
    // Nothing may follow the last entry.
    EXPECT_EQ(at, blob.size());
    return entries;
}

std::vector<std::uint32_t> plainBits(const std::vector<juce::AudioParameterFloat*>& parameters)
{
    std::vector<std::uint32_t> bits;
    for (const auto* parameter : parameters)
        bits.push_back(std::bit_cast<std::uint32_t>(parameter->get()));
    return bits;
}

// A value read from a blob is saved again with the same bits, however often the
// state goes back and forth: the range conversion there and back is not exact in
// float (a chorus rate of 0.125 came back as 0.125000015, then 0.12500003).
TEST(BuiltinState, LoadingAndSavingKeepsTheBitsOfEveryValueRead)
{
    struct Case {
        std::string kind;
        int version; // 1: the first-generation values by position; 2: every parameter by id
        std::function<std::unique_ptr<juce::AudioProcessor>()> make;
    };
    std::vector<Case> cases;
    // Effects are tried in both versions, instruments only in version 2, because they refuse
    // version 1. The lambda captures the pointer by value, and it points to a string literal, so
    // it remains usable after the loop.
    for (const char* kind :
         {"eq", "compressor", "saturation", "delay", "reverb", "limiter", "chorus", "filter", "bitcrusher", "gate"})
        for (int version : {1, 2})
            cases.push_back({kind, version, [kind] { return std::make_unique<StockProcessor>(kind); }});
    for (const char* kind : {"drumsynth", "polysynth", "fmkeys"})
        cases.push_back({kind, 2, [kind] { return std::make_unique<BuiltinInstrumentProcessor>(kind); }});
    // Values whose trip through most ranges and back does not land on the same float.
    const float awkward[] = {0.125f, 0.1f, 1.0f / 3.0f, 0.7f, 0.01f, 0.9f, 0.55f, 0.2f, 0.333f, 0.0625f, 0.8f};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + " version " + std::to_string(c.version));
        // Returns a copy of the pointer list, as auto drops the reference. The pointers still lead
        // to the processor's own parameters, so the processor must outlive them.
        const auto parametersOf = [](juce::AudioProcessor& processor) {
            if (auto* effect = dynamic_cast<StockProcessor*>(&processor))
                return effect->floatParameters();
            return dynamic_cast<BuiltinInstrumentProcessor&>(processor).floatParameters();
        };
        const auto first = c.make();
        const auto& parameters = parametersOf(*first);
        const std::size_t count =
            c.version == 1 ? static_cast<std::size_t>(firstGenerationParameterCount(c.kind)) : parameters.size();
        Blob blob;
        blob.integer(c.version).text(c.kind).integer(static_cast<std::int32_t>(count));
        // The ids and bits expected back. Version 1 blobs contain no ids, so they are taken from
        // the parameter at the same position.
        std::vector<std::pair<std::string, std::uint32_t>> read;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string id = parameters[i]->getParameterID().toStdString();
            const float value = awkward[i % std::size(awkward)];
            if (c.version == 2)
                blob.text(id);
            blob.real(value);
            read.emplace_back(id, std::bit_cast<std::uint32_t>(value));
        }
        first->setStateInformation(blob.bytes.data(), static_cast<int>(blob.bytes.size()));
        const Bytes saved = stateOf(*first);
        const auto entries = entriesOf(saved);
        // Saving lists every parameter in version 2 form, even when the state came from a shorter
        // version 1 blob.
        ASSERT_EQ(entries.size(), parameters.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(entries[i].first);
            // The blob filled the first entries, so id and bits must match exactly. The remaining
            // ones are compared in normalised form; the cast reaches getDefaultValue through the
            // base class, where it is public.
            if (i < read.size())
                EXPECT_EQ(entries[i], read[i]);
            else // parameters the blob left out are saved as their defaults, "character" as 0
                EXPECT_EQ(
                    entries[i].second,
                    std::bit_cast<std::uint32_t>(
                        entries[i].first == "character"
                            ? 0.0f
                            : static_cast<const juce::AudioProcessorParameter&>(*parameters[i]).getDefaultValue()));
        }

        // Back and forth twice more: the same bytes and the same plain values.
        const auto second = c.make();
        // Loads what was saved rather than the handmade blob, so that any drift would add up over
        // the rounds.
        second->setStateInformation(saved.data(), static_cast<int>(saved.size()));
        EXPECT_EQ(plainBits(parametersOf(*second)), plainBits(parameters));
        const Bytes again = stateOf(*second);
        EXPECT_EQ(again, saved);
        const auto third = c.make();
        third->setStateInformation(again.data(), static_cast<int>(again.size()));
        EXPECT_EQ(stateOf(*third), saved);

        // A value changed after the load is saved as the new value.
        juce::AudioParameterFloat& changed = *parametersOf(*third)[0];
        // Parameter 0 was loaded as 0.125. After this change the save must follow the current
        // plain value, so bits remembered from the load may not outlive it.
        changed.setValueNotifyingHost(0.75f);
        EXPECT_EQ(entriesOf(stateOf(*third))[0].second,
                  std::bit_cast<std::uint32_t>(changed.convertTo0to1(changed.get())));
    }
}

} // namespace
} // namespace velmora
