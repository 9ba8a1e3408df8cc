#include "platform/desktop/keyboard_modifiers.h"

#include <X11/keysym.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora {

namespace {

// The framework's key code of an X key symbol of the function-key page (0xff00-0xffff),
// as it numbers its own function keys: the symbol's low byte with its flag for that page.
int keyCodeOfFunctionKeySymbol(unsigned long symbol)
{
    constexpr int lowByte = 0xff;
    const int pageFlag = juce::KeyPress::F1Key & ~lowByte;
    return pageFlag | static_cast<int>(symbol & lowByte);
}

bool eitherDown(unsigned long left, unsigned long right)
{
    return juce::KeyPress::isKeyCurrentlyDown(keyCodeOfFunctionKeySymbol(left))
        || juce::KeyPress::isKeyCurrentlyDown(keyCodeOfFunctionKeySymbol(right));
}

} // namespace

void refreshModifierKeys()
{
    int flags = 0;
    if (eitherDown(XK_Shift_L, XK_Shift_R))
        flags |= juce::ModifierKeys::shiftModifier;
    if (eitherDown(XK_Control_L, XK_Control_R))
        flags |= juce::ModifierKeys::ctrlModifier;
    if (eitherDown(XK_Alt_L, XK_Alt_R))
        flags |= juce::ModifierKeys::altModifier;
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withOnlyMouseButtons().withFlags(flags);
}

} // namespace velmora
