/*
 * Shows a help title and text together with a button for the user guide. Callers push new help
 * through setHelp, the constructor wires the button to the owner's callback, and resized places
 * the three children either on one row or with the body below the title and button.
 */
#include "desktop/shell/painting/hover_help.h"

#include "desktop/shell/painting/transport_readouts.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

HoverHelpReadout::HoverHelpReadout()
{
    setName("Hover Help");
    title.setText("Hover Help", juce::dontSendNotification);
    title.setFont(juce::Font(12.0f, juce::Font::bold));
    body.setText(initialHelp, juce::dontSendNotification);
    body.setTooltip(initialHelp);
    body.setFont(juce::Font(11.0f));
    for (auto* label : {&title, &body}) {
        label->setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        addAndMakeVisible(*label);
    }
    setThemeColour(title, juce::Label::textColourId, 23);
    setThemeColour(body, juce::Label::textColourId, 24);
    // Reads onUserGuide at click time, so the owner may set or replace it after construction; an
    // empty one does nothing.
    userGuideButton.onClick = [this] {
        if (onUserGuide)
            onUserGuide();
    };
    addAndMakeVisible(userGuideButton);
}

void HoverHelpReadout::setHelp(const juce::String& titleText, const juce::String& text)
{
    if (title.getText() != titleText)
        title.setText(titleText, juce::dontSendNotification);
    if (body.getText() != text)
        body.setText(text, juce::dontSendNotification);
    body.setTooltip(text);
}

void HoverHelpReadout::paint(juce::Graphics& g)
{
    paintPanelFrame(g, getLocalBounds().toFloat());
}

void HoverHelpReadout::resized()
{
    const int height = getHeight();
    const bool isShort = height < shortHeight;
    const int top = isShort ? 3 : 8;
    const int usable = isShort ? height - 6 : std::max(height - 16, 0);
    const int row = std::min(usable, 23);
    const int inner = std::max(getWidth() - 20, 0);
    const int guideWidth = std::min(inner, 84);
    const int left = inner - guideWidth;
    userGuideButton.setBounds(10 + left, top, guideWidth, row);
    if (isShort) {
        // At a width of 400, left is 296: the title gets 74, the body runs from 90 to 300 and the
        // button starts at 306, leaving 6 between neighbours.
        const int titleWidth = std::min({left / 4, 130, left});
        title.setBounds(10, top, titleWidth, row);
        body.setJustificationType(juce::Justification::centredLeft);
        body.setBounds(10 + titleWidth + 6, top, std::max(left - titleWidth - 12, 0), row);
    } else {
        title.setBounds(10, top + 2, left, std::max(row - 4, 0));
        const int gap = std::min(usable - row, 4);
        // At a height of 60, usable is 44, row 23 and gap 4, so the body starts at 35 and gets the
        // remaining 17.
        const int bodyTop = top + row + gap;
        body.setJustificationType(juce::Justification::topLeft);
        body.setBounds(10, bodyTop, inner, std::max(top + usable - bodyTop, 0));
    }
}

} // namespace velmora::desktop
