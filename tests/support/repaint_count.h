#pragma once

// Counts the repaints that reach a component, in place of drawing it: installed as the
// component's cached image, it sees every repaint of the component and of whatever lies
// inside it that shows. The component paints nothing while it is installed.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::tests {

struct RepaintCount final : juce::CachedComponentImage {
    int* count;
    explicit RepaintCount(int* counter) : count(counter) {}
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override { return ++*count, true; }
    bool invalidate(const juce::Rectangle<int>&) override { return ++*count, true; }
    void releaseResources() override {}
};

// Installs a count on the component for the scope; the component owns it meanwhile.
class ScopedRepaintCount {
public:
    explicit ScopedRepaintCount(juce::Component& component_) : component(component_)
    {
        component.setCachedComponentImage(new RepaintCount(&count));
        count = 0; // installing it repainted the component once
    }
    ~ScopedRepaintCount() { component.setCachedComponentImage(nullptr); }
    ScopedRepaintCount(const ScopedRepaintCount&) = delete;
    ScopedRepaintCount& operator=(const ScopedRepaintCount&) = delete;

    int repaints() const noexcept { return count; }
    void reset() noexcept { count = 0; }

private:
    juce::Component& component;
    int count = 0;
};

} // namespace velmora::tests
