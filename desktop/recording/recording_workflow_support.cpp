/*
 * Finds controls by component ID, waits on a condition while the message loop turns, and feeds
 * blocks to a callback on a clock that the caller owns. A missing control or a wait that runs out
 * ends in a std::runtime_error. Both clock functions move `clock` on after the callback returns,
 * so they can take turns on one clock without time running backwards.
 */
#include "desktop/recording/recording_workflow_support.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <stdexcept>

namespace velmora::desktop {

namespace {

juce::Component* findWithId(juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        return &root;
    for (juce::Component* child : root.getChildren())
        if (juce::Component* found = findWithId(*child, id))
            return found;
    return nullptr;
}

} // namespace

template <typename Control>
Control& requireRecordingWorkflowControl(juce::Component& root, const juce::String& id)
{
    // The cast is tried on the first component with the ID; if that one is of another kind, no
    // later match is looked for.
    if (auto* control = dynamic_cast<Control*>(findWithId(root, id)))
        return *control;
    throw std::runtime_error(("Recording workflow is missing its accessible control: " + id).toStdString());
}

template juce::Button& requireRecordingWorkflowControl<juce::Button>(juce::Component&, const juce::String&);
template juce::ComboBox& requireRecordingWorkflowControl<juce::ComboBox>(juce::Component&, const juce::String&);
template juce::TextEditor& requireRecordingWorkflowControl<juce::TextEditor>(juce::Component&, const juce::String&);

void waitForRecordingCondition(const std::function<bool()>& condition, const juce::String& message,
                               const std::function<void()>& poll, const std::function<juce::String()>& statusText)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            break;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
        if (poll)
            poll();
    }
    // Asks the condition again even when the loop saw it hold, so it must not change state or turn
    // false when called twice.
    if (condition())
        return;
    throw std::runtime_error((message + " Status: " + (statusText ? statusText() : juce::String())).toStdString());
}

void logRecordingWorkflow(const juce::String& message)
{
    std::cout << "Recording workflow: " << message << std::endl;
}

void stepRecordingClock(double& clock, const std::function<void(int, double)>& process)
{
    clock = std::max(clock, juce::Time::getMillisecondCounterHiRes() * 0.001);
    process(64, clock);
    clock += 64.0 / recordingCheckRate;
}

void pumpRecordingInput(int frames, double& clock, const std::function<void(int, double)>& process)
{
    while (frames > 0) {
        // 600 frames go out as 256, 256 and 88. Zero or a negative count runs nothing.
        const int block = std::min(frames, 256);
        process(block, clock);
        clock += block / recordingCheckRate;
        frames -= block;
    }
}

} // namespace velmora::desktop
