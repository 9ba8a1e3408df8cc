#pragma once

// The warning, information and question boxes. The framework draws their large icon
// partly above and left of the box, which cuts it off at the top-left corner; these draw
// it whole, in the column the box's layout keeps for it left of the text.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora {

// The box as the framework draws it (outline, background, text), with the icon whole.
void drawAlertBoxWithWholeIcon(juce::Graphics& g, juce::AlertWindow& alert, juce::TextLayout& textLayout,
                               int buttonHeight);

// The framework's own look-and-feel with the boxes drawn as above. While one lives it is
// the default of every window that has no look-and-feel of its own, the framework's
// message boxes among them.
class DefaultLookAndFeel final : public juce::LookAndFeel_V4 {
public:
    DefaultLookAndFeel();
    ~DefaultLookAndFeel() override;
    DefaultLookAndFeel(const DefaultLookAndFeel&) = delete;
    DefaultLookAndFeel& operator=(const DefaultLookAndFeel&) = delete;

    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                      juce::TextLayout&) override;
};

} // namespace velmora
