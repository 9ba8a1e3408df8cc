#pragma once

// Runs the message loop until a condition holds, and clicks a component through its
// window's peer, as a real mouse press arrives.

#include <chrono>
#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::tests {

inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

inline void pumpFor(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Presses and releases the left button over the centre of `target`, which must be
// showing in a window on the desktop.
inline void clickThroughPeer(juce::Component& target)
{
    auto* peer = target.getPeer();
    if (peer == nullptr)
        return;
    const auto centre = peer->getComponent().getLocalPoint(&target, target.getLocalBounds().getCentre()).toFloat();
    const auto now = juce::Time::currentTimeMillis();
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, centre,
                           juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                           juce::MouseInputSource::defaultPressure, 0.0f, now);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, centre, juce::ModifierKeys(),
                           juce::MouseInputSource::defaultPressure, 0.0f, now + 10);
}

// The modal component on top, when it is an alert window.
inline juce::AlertWindow* modalAlert()
{
    return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
}

// An alert window's message (its accessible description is "title. message").
inline juce::String alertMessage(const juce::AlertWindow& alert)
{
    return alert.getDescription().fromFirstOccurrenceOf(alert.getName() + ". ", false, false);
}

// A key press delivered to the window that holds `target`, as the keyboard sends it.
inline bool pressKey(juce::Component& target, const juce::KeyPress& key)
{
    auto* peer = target.getPeer();
    return peer != nullptr && peer->handleKeyPress(key);
}

} // namespace velmora::tests
