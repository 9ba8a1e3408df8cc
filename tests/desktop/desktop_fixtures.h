#pragma once

// Clicks and keys through a window's peer, as real presses arrive; the waits for what
// they cause are tests/support/waits.h.

#include <chrono>
#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/waits.h"

namespace velmora::tests {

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
