#pragma once

// The popup menus open on the desktop, read and pressed through their items'
// accessibility handlers, as a screen reader or a keyboard user reaches them.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/x_server_input.h"

namespace velmora::tests {

// Visits every menu item of the open popup menus (enabled items, submenus and section
// headers) until `visit` returns true; true when it did.
inline bool findOpenMenuItem(const std::function<bool(juce::AccessibilityHandler&)>& visit)
{
    std::function<bool(juce::Component&)> search = [&](juce::Component& component) {
        if (auto* handler = component.getAccessibilityHandler())
            if (handler->getRole() == juce::AccessibilityRole::menuItem && visit(*handler))
                return true;
        for (auto* child : component.getChildren())
            if (search(*child))
                return true;
        return false;
    };
    // Popup menus open as temporary windows of their own.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i) {
        auto* window = desktop.getComponent(i);
        auto* peer = window != nullptr ? window->getPeer() : nullptr;
        if (peer != nullptr && window->isVisible()
            && (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0 && search(*window))
            return true;
    }
    return false;
}

// The texts of the open menus' items.
inline juce::StringArray openMenuItemTexts()
{
    juce::StringArray texts;
    findOpenMenuItem([&texts](juce::AccessibilityHandler& item) {
        texts.add(item.getTitle());
        return false;
    });
    return texts;
}

// Presses the open menu item with this text (a submenu opens; an item runs and closes
// the menu); false when no open menu shows it.
inline bool pressOpenMenuItem(const juce::String& text)
{
    return findOpenMenuItem([&text](juce::AccessibilityHandler& item) {
        return item.getTitle() == text && item.getActions().invoke(juce::AccessibilityActionType::press);
    });
}

// The open menu item with this text, to click; null when no open menu shows it.
inline juce::Component* openMenuItemComponent(const juce::String& text)
{
    juce::Component* found = nullptr;
    findOpenMenuItem([&](juce::AccessibilityHandler& item) {
        if (item.getTitle() == text)
            found = &item.getComponent();
        return found != nullptr;
    });
    return found;
}

// Clicks the entry with this text in the open drop-down list through the X server, as a
// mouse clicks it; false when no open list shows it. A list takes a release in its first
// quarter second for the end of the press that opened it, so the click waits a user's
// moment first; false also when the list closed meanwhile.
inline bool clickOpenMenuItem(XServerInput& x, const juce::String& text)
{
    if (!pumpUntil([&] { return openMenuItemComponent(text) != nullptr; }))
        return false;
    pumpFor(300);
    // Found again: the list may have closed meanwhile, and its entries with it.
    juce::Component* entry = openMenuItemComponent(text);
    if (entry == nullptr)
        return false;
    x.click(*entry);
    return true;
}

} // namespace velmora::tests
