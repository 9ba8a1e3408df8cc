#pragma once

// The caret of a text field, blinking only while its field holds the keyboard focus. The
// framework's caret starts its blink timer when its field is first laid out and keeps it
// running, focused or not, so every editable field of a window at rest woke the program
// about three times a second for nothing. The field moves the caret when the focus comes
// and goes, so that is where the blinking starts and stops.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora {

class FieldCaret final : public juce::CaretComponent {
public:
    static constexpr int blinkMilliseconds = 380; // the framework's rhythm

    explicit FieldCaret(juce::Component* field);
    ~FieldCaret() override;

    void setCaretPosition(const juce::Rectangle<int>& characterArea) override;

    // Whether the caret blinks now (its timer runs).
    bool isBlinking() const { return blink.isTimerRunning(); }

private:
    // Shown while its field holds the focus and no modal window blocks it.
    bool belongsShown() const;

    struct Blink final : juce::Timer {
        explicit Blink(FieldCaret& c) : caret(c) {}
        void timerCallback() override;
        FieldCaret& caret;
    };

    juce::Component::SafePointer<juce::Component> field;
    Blink blink{*this};
};

} // namespace velmora
