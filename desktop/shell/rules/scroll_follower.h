#pragma once

// A view drawn in another view's scrolled coordinates follows it: the callback runs at
// every move of the scroll bars it listens to.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

class ScrollFollower final : public juce::ScrollBar::Listener {
public:
    explicit ScrollFollower(std::function<void()> moved) : onMove(std::move(moved)) {}
    void scrollBarMoved(juce::ScrollBar*, double) override { onMove(); }

private:
    std::function<void()> onMove;
};

} // namespace velmora::desktop
