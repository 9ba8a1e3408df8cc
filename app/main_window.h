#pragma once

// The one top-level window of the desktop: it owns the workspace as its content,
// shows the eight main menus in a 25-pixel menu bar and sizes itself to the screen.

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/desktop/desktop_window.h"

namespace velmora {

namespace desktop {
class Workspace;
}

// Sizes of the main window for a display's user area.
struct MainWindowSizes {
    int minimumWidth = 0;
    int minimumHeight = 0;
    int maximumWidth = 7680;
    int maximumHeight = 4320;
    int width = 0;
    int height = 0;
};

// Without a display (an empty area) the window sizes for 1600 × 960.
MainWindowSizes mainWindowSizes(juce::Rectangle<int> userArea);

// The menu bar's model: names, menus built afresh from the workspace, and commands,
// which are dropped under a modal dialog or once the workspace is gone.
class DesktopMenuModel final : public juce::MenuBarModel {
public:
    explicit DesktopMenuModel(desktop::Workspace& workspace);

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int index, const juce::String& name) override;
    void menuItemSelected(int id, int index) override;

private:
    juce::Component::SafePointer<desktop::Workspace> workspace;
};

// The window holds the keyboard focus for its workspace: when it is first mapped on
// screen, and whenever the focus ends up nowhere or on the window itself while no other
// program took it (a dialog closed and took its focused control with it), unless a
// dialog of the program that held the focus last still shows: that dialog gets it back.
// A key that reaches the window itself still goes to the workspace's shortcuts.
class MainWindow final : public juce::DocumentWindow, private juce::FocusChangeListener {
public:
    // `visible` false: the desktop smoke test's hidden window, with a check's workspace.
    explicit MainWindow(bool visible);
    ~MainWindow() override;

    void closeButtonPressed() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void modifierKeysChanged(const juce::ModifierKeys& modifiers) override;
    bool keyStateChanged(bool isKeyDown) override;
    // The title also goes to the X11 window as UTF-8 (platform/desktop/desktop_window.h).
    void setName(const juce::String& title) override;
    void broughtToFront() override;

    desktop::Workspace& workspace() noexcept { return *content; }
    static constexpr int menuBarHeight = 25;
    static constexpr juce::uint32 background = 0xff141921;

private:
    void openMenuFromKeyboard();
    void globalFocusChanged(juce::Component* focused) override;
    // Gives the workspace the focus when no component of the program holds it and no
    // dialog is open.
    void focusWorkspaceIfUnfocused();
    // Gives the focus back to the window of this program that held it last, when that is
    // another window still showing; whether it did.
    bool returnFocusToLastWindow();
    // Gives the focus back to the component a press inside this window focused, when the
    // window system's focus, arriving during the press, moved it; whether it did.
    bool keepFocusOfPress(juce::Component* focused);
    void publishTitle();

    desktop::Workspace* content = nullptr; // owned as the window's content
    std::unique_ptr<DesktopMenuModel> menuModel;
    // Keeps this window's size limits, and those of every window opened while it stands,
    // in their X11 size hints.
    WindowSizeLimitKeeper sizeLimits;
    // Keeps every window shown again where the program put it, under a window manager.
    WindowPlaceKeeper places;
    // Keeps the pop-up menus of the windows at rest open when they open.
    WindowImageKeeper drawingImages;
    bool altAlone = false; // Alt went down and nothing else happened since
    // The top-level window of the component that held the keyboard focus last.
    juce::Component::SafePointer<juce::Component> lastFocusedWindow;
    // What held the focus right after the press of a mouse button inside this window,
    // until its release.
    struct PressFocus final : juce::MouseListener {
        void mouseDown(const juce::MouseEvent&) override { held = juce::Component::getCurrentlyFocusedComponent(); }
        void mouseUp(const juce::MouseEvent&) override { held = nullptr; }
        juce::Component::SafePointer<juce::Component> held;
    } pressFocus;
};

} // namespace velmora
