#include "desktop/shell/painting/keyboard_redraw_timer.h"

#include <type_traits>

namespace velmora::desktop {

namespace {

constexpr int redrawsPerSecond = 20; // the rate the keyboard starts its timer at

// The keyboard inherits its Timer privately; a C-style cast is the one conversion the
// language allows to an inaccessible base, and the assertion keeps it from becoming a
// reinterpretation should the keyboard stop deriving from Timer.
juce::Timer& redrawTimer(juce::MidiKeyboardComponent& keyboard)
{
    static_assert(std::is_base_of_v<juce::Timer, juce::MidiKeyboardComponent>);
    return (juce::Timer&)keyboard;
}

// Follows the keyboard's parents too, since a component hears nothing when an ancestor
// is hidden. Deletes itself with the keyboard.
class RedrawTimerGate final : public juce::ComponentMovementWatcher {
public:
    explicit RedrawTimerGate(juce::MidiKeyboardComponent& keyboard)
        : juce::ComponentMovementWatcher(&keyboard), keyboard(keyboard)
    {
        follow();
    }

private:
    void componentMovedOrResized(bool, bool) override {}
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override { follow(); }

    void componentBeingDeleted(juce::Component& component) override
    {
        juce::ComponentMovementWatcher::componentBeingDeleted(component);
        if (&component == &keyboard)
            delete this;
    }

    void follow()
    {
        auto& timer = redrawTimer(keyboard);
        if (!keyboard.isShowing())
            timer.stopTimer();
        else if (!timer.isTimerRunning())
            timer.startTimerHz(redrawsPerSecond); // its first tick draws what changed meanwhile
    }

    juce::MidiKeyboardComponent& keyboard;
};

} // namespace

void runRedrawTimerOnlyWhileShowing(juce::MidiKeyboardComponent& keyboard)
{
    new RedrawTimerGate(keyboard);
}

bool redrawTimerRuns(juce::MidiKeyboardComponent& keyboard)
{
    return redrawTimer(keyboard).isTimerRunning();
}

} // namespace velmora::desktop
