#pragma once

// The hover-help strip above the status line: a bold title and a body that explain
// the control under the pointer or in focus, and a "User guide" button. The
// workspace's timer feeds it; a short strip puts everything on one row.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

class HoverHelpReadout final : public juce::Component {
public:
    static constexpr const char* initialHelp = "Point to a control or focus it with Tab for help.";
    static constexpr int shortHeight = 60; // below it the strip is one row

    HoverHelpReadout();

    juce::Label title;
    juce::Label body;
    juce::TextButton userGuideButton{"User guide"};
    std::function<void()> onUserGuide;

    // Each label takes its text only when it changed; the body's tooltip is the text.
    void setHelp(const juce::String& titleText, const juce::String& text);

    void paint(juce::Graphics& g) override;
    void resized() override;
};

} // namespace velmora::desktop
