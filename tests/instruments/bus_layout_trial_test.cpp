/*
 * Checks how a bus layout is chosen for a hosted processor by running BusLayoutTrial against a
 * fake processor whose acceptance rule is a lambda. Each case asks for channel counts for the main
 * input, main output and side-chain, and compares the returned verdict with the expected one. The
 * last test reads the layout back from the processor, since an accepted trial leaves its layout
 * applied there.
 */
#include "instruments/bus_layout_trial.h"

#include "tests/support/fake_audio_processor.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Fake = tests::FakeAudioProcessor;
using Set = juce::AudioChannelSet;

bool mainPair(const Fake::BusesLayout& layout, const Set& in, const Set& out)
{
    return layout.getMainInputChannelSet() == in && layout.getMainOutputChannelSet() == out;
}

TEST(ChannelSetForKind, TwoStereoOneMonoElseDisabled)
{
    EXPECT_EQ(channelSetForKind(2), Set::stereo());
    EXPECT_EQ(channelSetForKind(1), Set::mono());
    // Codes other than 1 and 2 give a disabled set, which is how a 0 passed to tryBusLayout
    // switches a bus off.
    for (const int code : {0, 3, -1})
        EXPECT_TRUE(channelSetForKind(code).isDisabled()) << code;
}

TEST(TryBusLayout, AcceptsOnlyLayoutsThatFeedAChannelStrip)
{
    // Like the stock compressor: stereo, with a stereo side-chain it may use.
    const auto compressorRule = [](const Fake::BusesLayout& l) {
        // inputBuses is a juce::Array, so an index past its end yields a default, disabled set; a
        // processor with no side-chain bus passes this part too.
        return mainPair(l, Set::stereo(), Set::stereo())
            && (l.inputBuses[1].isDisabled() || l.inputBuses[1] == Set::stereo());
    };
    // Like the stock delay: stereo, its side-chain must stay off.
    const auto delayRule = [](const Fake::BusesLayout& l) {
        return mainPair(l, Set::stereo(), Set::stereo()) && l.inputBuses[1].isDisabled();
    };
    // Like a built-in instrument: no input, stereo output.
    const auto instrumentRule = [](const Fake::BusesLayout& l) {
        // The channel count is 0 both for a missing input bus and for a disabled one.
        return l.getMainOutputChannelSet() == Set::stereo() && l.getMainInputChannels() == 0;
    };
    // Takes any main pair of equal width, mono included.
    const auto anyRule = [](const Fake::BusesLayout& l) {
        return l.getMainInputChannelSet() == l.getMainOutputChannelSet();
    };

    struct Case {
        const char* what;
        Fake::Buses buses;
        Fake::LayoutRule rule;
        bool instrument;
        int input, output, sidechain;
        bool accepted;
    };
    // The last two rows have rules that hold for the requested layout, as two disabled sets
    // compare equal in anyRule, so their refusal must come from outside the rule. The two delay
    // rows differ only in the side-chain request, 2 against 0.
    const Case cases[] = {
        {"compressor with side-chain", Fake::buses(2, 2, true), compressorRule, false, 2, 2, 2, true},
        {"delay with side-chain", Fake::buses(2, 2, true), delayRule, false, 2, 2, 2, false},
        {"delay without side-chain", Fake::buses(2, 2, true), delayRule, false, 2, 2, 0, true},
        {"instrument, stereo out", Fake::buses(0, 2), instrumentRule, true, 0, 2, 0, true},
        {"instrument, mono out", Fake::buses(0, 2), instrumentRule, true, 2, 1, 0, false},
        {"mono effect", Fake::buses(2, 2), anyRule, false, 1, 1, 0, true},
        {"effect without input", Fake::buses(2, 2), [](const auto&) { return true; }, false, 0, 2, 0, false},
        {"both disabled", Fake::buses(2, 2), anyRule, false, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        // A new processor for each row keeps a layout accepted in one row from becoming the
        // starting point of the next.
        Fake processor(c.buses, c.rule, c.instrument);
        BusLayoutTrial trial(processor, c.instrument);
        EXPECT_EQ(trial.tryBusLayout(c.input, c.output, c.sidechain), c.accepted) << c.what;
    }
}

TEST(TryBusLayout, EachTrialStartsFromTheLayoutBeforeTheSearch)
{
    // Two outputs and three inputs: later buses are switched off in every trial.
    Fake::Buses buses = Fake::buses(2, 2, true);
    // The added buses land at inputBuses[2] and outputBuses[1], behind the side-chain and the main
    // output.
    buses = buses.withInput("Extra", Set::stereo(), true).withOutput("Aux out", Set::stereo(), true);
    Fake processor(buses, [](const auto&) { return true; });
    BusLayoutTrial trial(processor, false);
    ASSERT_TRUE(trial.tryBusLayout(1, 1, 1));
    auto layout = processor.getBusesLayout();
    EXPECT_EQ(layout.inputBuses[1], Set::mono());
    EXPECT_TRUE(layout.inputBuses[2].isDisabled());
    EXPECT_TRUE(layout.outputBuses[1].isDisabled());

    // The same trial object runs again after a mono success, so mono left on the side-chain would
    // show up here.
    ASSERT_TRUE(trial.tryBusLayout(2, 2, 0));
    layout = processor.getBusesLayout();
    EXPECT_TRUE(mainPair(layout, Set::stereo(), Set::stereo()));
    EXPECT_TRUE(layout.inputBuses[1].isDisabled());
}

} // namespace
} // namespace velmora
