/*
 * Checks the helpers that drive a recording workflow: finding a control by ID and kind, feeding
 * input blocks while moving a clock, and polling for a condition. The control lookup runs on a
 * small hand-built component tree. The block tests record the size and start time of each block
 * through a callback, and the waiting test counts its polls.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "desktop/recording/recording_workflow_support.h"
#include "tests/support/gui_session.h"

namespace velmora::tests {
namespace {

using desktop::requireRecordingWorkflowControl;

TEST(RecordingWorkflowSupport, ControlsAreFoundByIdAndKind)
{
    GuiSession gui;
    juce::Component root;
    juce::Label label;
    juce::TextButton record;
    juce::ComboBox inputs;
    label.setComponentID("record");
    record.setComponentID("record");
    inputs.setComponentID("inputs");
    root.addChildComponent(label); // first in child order: a label where a button is asked for
    root.addChildComponent(record);
    root.addChildComponent(inputs);
    root.setComponentID("root");

    EXPECT_EQ(&requireRecordingWorkflowControl<juce::ComboBox>(root, "inputs"), &inputs);
    // Gives the message of the error, or an empty string when nothing is thrown, so a missing
    // refusal fails the comparison too.
    const auto refusal = [&](auto call) {
        try {
            call();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // The label has the same ID and comes first, so it decides the lookup; the button behind it is
    // not tried.
    EXPECT_EQ(refusal([&] { requireRecordingWorkflowControl<juce::Button>(root, "record"); }),
              "Recording workflow is missing its accessible control: record");
    EXPECT_EQ(refusal([&] { requireRecordingWorkflowControl<juce::TextEditor>(root, "absent"); }),
              "Recording workflow is missing its accessible control: absent");
    // The root itself is taken before its children.
    record.setComponentID("root");
    // The button now shares the root's ID, but the root matches first and is no button. With the
    // button itself as the root, the same request succeeds.
    EXPECT_EQ(refusal([&] { requireRecordingWorkflowControl<juce::Button>(root, "root"); }),
              "Recording workflow is missing its accessible control: root");
    EXPECT_EQ(&requireRecordingWorkflowControl<juce::Button>(record, "root"), &record);
}

TEST(RecordingWorkflowSupport, BlocksAdvanceTheClockByTheirLength)
{
    std::vector<int> blocks;
    std::vector<double> times;
    const auto process = [&](int frames, double time) {
        blocks.push_back(frames);
        times.push_back(time);
    };
    double clock = 100.0;
    desktop::pumpRecordingInput(600, clock, process);
    // Blocks hold at most 256 frames, so 600 splits into 256 + 256 + 88. At 8000 frames a second
    // that moves the clock by 0.075, and the second block starts after 256 / 8000 = 0.032.
    EXPECT_EQ(blocks, (std::vector<int>{256, 256, 88}));
    EXPECT_DOUBLE_EQ(clock, 100.075);
    EXPECT_DOUBLE_EQ(times[1], 100.032);
    // Zero frames make no call, so the three earlier blocks remain the whole list.
    desktop::pumpRecordingInput(0, clock, process);
    EXPECT_EQ(blocks.size(), 3u);

    // A clock ahead of the counter is never moved back.
    double ahead = juce::Time::getMillisecondCounterHiRes() * 0.001 + 1000.0;
    const double start = ahead;
    // One step hands over 64 frames stamped with the time before the step, then adds 64 / 8000 =
    // 0.008.
    desktop::stepRecordingClock(ahead, process);
    EXPECT_EQ(blocks.back(), 64);
    EXPECT_DOUBLE_EQ(times.back(), start);
    EXPECT_DOUBLE_EQ(ahead, start + 0.008);
}

TEST(RecordingWorkflowSupport, WaitingPollsUntilTheConditionOrNamesTheStatus)
{
    GuiSession gui;
    int polls = 0;
    desktop::waitForRecordingCondition([] { return true; }, "never", [&] { ++polls; }, [] { return "idle"; });
    EXPECT_EQ(polls, 0); // already true: no loop, no poll
    // The condition is tested before each poll: it fails at counts 0, 1 and 2 and holds at 3, so
    // there is no fourth poll.
    desktop::waitForRecordingCondition([&] { return polls >= 3; }, "three polls", [&] { ++polls; },
                                       [] { return "idle"; });
    EXPECT_EQ(polls, 3);
}

} // namespace
} // namespace velmora::tests
