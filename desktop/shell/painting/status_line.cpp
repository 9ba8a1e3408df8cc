#include "desktop/shell/painting/status_line.h"

#include "theme/wrapped_label_text.h"

namespace velmora::desktop {

StatusLine::StatusLine()
{
    setName("Status message");
    setFont(juce::Font(12.0f));
    setJustificationType(juce::Justification::centredLeft);
    setWantsKeyboardFocus(true);
    // A sentence too long for one line wraps onto a second in a smaller font, so it is
    // read whole; its tooltip carries it too.
    getProperties().set(wrapTextProperty, true);
}

void StatusLine::textWasChanged()
{
    setTooltip(getText());
    setDescription(getText());
}

bool StatusLine::keyPressed(const juce::KeyPress& key)
{
    const bool activates =
        key == juce::KeyPress(juce::KeyPress::returnKey) || key == juce::KeyPress(juce::KeyPress::spaceKey);
    if (activates && onActivate && onActivate())
        return true;
    return juce::Label::keyPressed(key);
}

} // namespace velmora::desktop
