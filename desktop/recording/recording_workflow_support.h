#pragma once

// Tools of the recording workflow self-check: the accessible controls a user would
// press, waiting for a take's state while the workspace keeps polling, progress lines,
// and advancing the engines by whole blocks on a clock of 8,000 frames a second.
// Message thread; they change nothing in the project.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

inline constexpr double recordingCheckRate = 8000.0;

// The root or its first descendant (depth first) with the ID, of the requested kind:
// juce::Button, juce::ComboBox or juce::TextEditor. "Recording workflow is missing its
// accessible control: <ID>" otherwise.
template <typename Control>
Control& requireRecordingWorkflowControl(juce::Component& root, const juce::String& id);

// Turns the message loop in 2 ms slices, running `poll` after each, until the condition
// holds or 20 seconds passed; then "<message> Status: <status text>".
void waitForRecordingCondition(const std::function<bool()>& condition, const juce::String& message,
                               const std::function<void()>& poll, const std::function<juce::String()>& statusText);

// "Recording workflow: <message>" on standard output.
void logRecordingWorkflow(const juce::String& message);

// One 64-frame block at the later of the clock and the high-resolution counter; the
// clock then moves on by the block. `process(frames, time)` runs the engines.
void stepRecordingClock(double& clock, const std::function<void(int, double)>& process);

// Blocks of at most 256 frames at the clock, each moving it on by its length.
void pumpRecordingInput(int frames, double& clock, const std::function<void(int, double)>& process);

} // namespace velmora::desktop
