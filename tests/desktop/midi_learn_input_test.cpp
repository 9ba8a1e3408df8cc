/*
 * Checks the path of a MIDI message on its way to a listener: the conversion into a learn event,
 * then the queue that one thread fills and the message loop empties into onEvent. The tests push
 * events directly, run the loop for a while and compare what arrived, so pushing has to be
 * finished before pumping starts.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "desktop/workspace/midi_links/midi_learn_input.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"

namespace velmora::desktop {
namespace {

TEST(MidiLearnInput, OnlyControllersAndSoundingNotesBecomeEvents)
{
    struct Case {
        juce::MidiMessage message;
        bool expected;
        MidiLearnEvent event;
    };
    const Case cases[] = {
        {juce::MidiMessage::controllerEvent(3, 74, 0), true, {"port", 3, false, 74, 0}},
        {juce::MidiMessage::controllerEvent(16, 1, 127), true, {"port", 16, false, 1, 127}},
        {juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), true, {"port", 1, true, 60, 100}},
        {juce::MidiMessage::noteOn(2, 61, static_cast<juce::uint8>(0)), false, {}},
        {juce::MidiMessage::noteOff(1, 60), false, {}},
        {juce::MidiMessage::pitchWheel(1, 100), false, {}},
        {juce::MidiMessage::programChange(1, 5), false, {}},
        {juce::MidiMessage::aftertouchChange(1, 60, 50), false, {}},
    };
    for (const auto& c : cases) {
        const auto event = midiLearnEventFrom(c.message, "port");
        // Stops the test here when presence differs, because the comparison below dereferences the
        // optional.
        ASSERT_EQ(event.has_value(), c.expected) << c.message.getDescription();
        if (c.expected)
            EXPECT_EQ(*event, c.event) << c.message.getDescription();
    }
}

TEST(MidiLearnInput, AFloodKeepsTheNewestInOrderAndForeignSourcesAreIgnored)
{
    tests::GuiSession gui;
    MidiLearnInput input;
    std::vector<MidiLearnEvent> delivered;
    input.onEvent = [&delivered](const MidiLearnEvent& event) { delivered.push_back(event); };

    // The MIDI thread queues 1,500 controller values before the message loop runs once.
    std::thread midiThread([&input] {
        // Number and value together encode i, so a delivered event tells its position: 1499
        // becomes number 11, value 91.
        for (int i = 0; i < 1500; ++i)
            input.pushEvent({"port", 1, false, i / 128, i % 128});
    });
    midiThread.join();
    // A message from an input this object never opened is dropped.
    input.handleIncomingMidiMessage(nullptr, juce::MidiMessage::controllerEvent(1, 7, 0));
    tests::pumpUntil([&delivered] { return !delivered.empty(); });
    // Extra loop time lets any surplus delivery show up before the count is checked.
    tests::pumpFor(20);

    ASSERT_EQ(delivered.size(), MidiLearnInput::queueLimit);
    for (std::size_t k = 0; k < delivered.size(); ++k) {
        // The oldest 476 events are gone: k = 0 must decode to 476 (number 3, value 92) and k =
        // 1023 to 1499.
        const int i = 1500 - 1024 + static_cast<int>(k);
        ASSERT_EQ(delivered[k].number * 128 + delivered[k].value, i) << k;
    }

    // Events taken while nobody listens are dropped, not kept for later.
    input.onEvent = nullptr;
    input.pushEvent({"port", 1, false, 1, 1});
    // The loop has to run while the handler is empty, otherwise the event could still be queued
    // when the handler returns.
    tests::pumpFor(30);
    input.onEvent = [&delivered](const MidiLearnEvent& event) { delivered.push_back(event); };
    input.pushEvent({"port", 2, false, 2, 2});
    tests::pumpUntil([&delivered] { return delivered.size() > MidiLearnInput::queueLimit; });
    // Exactly one more event means the channel 1 event did not come along with the channel 2 one.
    ASSERT_EQ(delivered.size(), MidiLearnInput::queueLimit + 1);
    EXPECT_EQ(delivered.back().channel, 2);
}

} // namespace
} // namespace velmora::desktop
