/*
 * Chooses a menu's anchor by testing the mouse's screen position against the component's screen
 * bounds.
 */
#include "desktop/shell/rules/menu_placement.h"

namespace velmora::desktop {

juce::PopupMenu::Options menuOptionsFor(juce::Component* component)
{
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    // A null or hidden component fails here and leaves the menu at the mouse.
    if (component != nullptr && component->isShowing() && component->getScreenBounds().expanded(4).contains(mouse))
        return juce::PopupMenu::Options().withTargetComponent(component);
    return juce::PopupMenu::Options().withTargetScreenArea({mouse.x, mouse.y, 1, 1});
}

} // namespace velmora::desktop
