#pragma once

// Small controls the side panels, the Rack and the track rows share. None edits
// anything itself: a click runs the owner's callback, the owner edits the song through
// the workspace, and its next refresh writes the model's state back into the control.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

// A slider that hands a right-button press to its owner (the MIDI learn menu for the
// value behind it); such a press never moves the value nor starts a slider gesture.
class LearnableSlider : public juce::Slider {
public:
    LearnableSlider() = default;

    std::function<void()> onMidiLearn;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

private:
    bool learnClickActive = false;
};

// A two-state button whose state is a value of the song: a click never flips it, and a
// screen reader hears the owner's words for the two states.
class ModelStateButton : public juce::TextButton {
public:
    ModelStateButton(const juce::String& text, const juce::String& onValueText, const juce::String& offValueText);

    const juce::String onValueText;
    const juce::String offValueText;

    class Handler;
    class Value;

protected:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

// The small "R" button that shows whether a track is armed for recording.
class RecordArmButton : public juce::TextButton {
public:
    RecordArmButton();

    class ArmAccessibility;
    class ArmValue;

protected:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

} // namespace velmora::desktop
