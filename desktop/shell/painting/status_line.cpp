#include "desktop/shell/painting/status_line.h"

namespace velmora::desktop {

StatusLine::StatusLine()
{
    setName("Status");
    setJustificationType(juce::Justification::centredLeft);
    setWantsKeyboardFocus(true);
}

bool StatusLine::keyPressed(const juce::KeyPress& key)
{
    const bool activates = key == juce::KeyPress(juce::KeyPress::returnKey) || key == juce::KeyPress(juce::KeyPress::spaceKey);
    if (activates && onActivate && onActivate())
        return true;
    return juce::Label::keyPressed(key);
}

} // namespace velmora::desktop
