#pragma once

// Tells a component when it stops showing because it or any parent was hidden or
// removed: JUCE sends visibilityChanged only to the component whose own flag changed,
// and a note that sounds, or a drag heard live, must still end when its panel hides.

#include <functional>
#include <utility>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

class ShowingWatcher final : public juce::ComponentMovementWatcher {
public:
    ShowingWatcher(juce::Component& watched, std::function<void()> hidden)
        : juce::ComponentMovementWatcher(&watched), component(watched), onHidden(std::move(hidden))
    {}

    void componentMovedOrResized(bool, bool) override {}
    void componentPeerChanged() override { check(); }
    void componentVisibilityChanged() override { check(); }
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

private:
    void check()
    {
        if (!component.isShowing() && onHidden)
            onHidden();
    }

    juce::Component& component;
    std::function<void()> onHidden;
};

} // namespace velmora::desktop
