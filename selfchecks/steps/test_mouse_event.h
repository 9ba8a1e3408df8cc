#pragma once

// A press and its release at one place and moment: the capture holds the position, the
// component and the time, and makes an event for the modifiers asked. A mouse-down passes
// the left button (16, plus Shift 1 or Ctrl 2 where a check needs them), the matching
// mouse-up none. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::selfchecks {

class TestMouseEvent {
public:
    TestMouseEvent(juce::Point<float> position, juce::Component& component, juce::Time time)
        : at(position), target(&component), when(time)
    {}

    // From the desktop's main mouse source: pressure 1, no orientation, rotation or
    // tilt, the component as event component and originator, pressed where it is, one
    // click, not dragged.
    juce::MouseEvent operator()(juce::ModifierKeys modifiers) const
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, modifiers, 1.0f, 0.0f, 0.0f,
                                0.0f, 0.0f, target, target, when, at, when, 1, false);
    }

    juce::MouseEvent down() const { return (*this)(juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)); }
    juce::MouseEvent up() const { return (*this)(juce::ModifierKeys()); }

private:
    juce::Point<float> at;
    juce::Component* target;
    juce::Time when;
};

inline TestMouseEvent makeTestMouseEvent(juce::Point<float> position, juce::Component& component,
                                         juce::Time time = juce::Time::getCurrentTime())
{
    return TestMouseEvent(position, component, time);
}

} // namespace velmora::selfchecks
