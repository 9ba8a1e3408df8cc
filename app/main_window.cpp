#include "app/main_window.h"

#include <algorithm>

#include "app/main_menu.h"
#include "desktop/workspace/workspace.h"
#include "platform/desktop/desktop_window.h"

namespace velmora {

MainWindowSizes mainWindowSizes(juce::Rectangle<int> userArea)
{
    const int w = userArea.isEmpty() ? 1600 : userArea.getWidth();
    const int h = userArea.isEmpty() ? 960 : userArea.getHeight();
    MainWindowSizes sizes;
    sizes.minimumWidth = std::min(w, 960);
    sizes.minimumHeight = std::min(h, 600);
    sizes.width = std::min(w, 1440);
    sizes.height = std::min(std::max(h - 36, 400), 900);
    return sizes;
}

DesktopMenuModel::DesktopMenuModel(desktop::Workspace& workspace_) : workspace(&workspace_) {}

juce::StringArray DesktopMenuModel::getMenuBarNames()
{
    return mainMenuNames();
}

juce::PopupMenu DesktopMenuModel::getMenuForIndex(int index, const juce::String&)
{
    if (workspace == nullptr)
        return {};
    return workspace->createMainMenu(index);
}

void DesktopMenuModel::menuItemSelected(int id, int)
{
    if (workspace == nullptr || workspace->isCurrentlyBlockedByAnotherModalComponent())
        return;
    workspace->performMainMenuCommand(id);
}

MainWindow::MainWindow(bool visible)
    : juce::DocumentWindow("Velmora", juce::Colour(background), juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar(true);
    content = new desktop::Workspace(!visible);
    content->onToggleFullScreen = [this] { setFullScreen(!isFullScreen()); };
    content->onTitleChanged = [this](const juce::String& title) { setName(title); };
    content->mainMenuBuilder = [this](int index) { return createMainMenu(*content, index); };
    content->mainMenuCommands = [this](int id) { performMainMenuCommand(*content, id); };
    setName(juce::String::fromUTF8("Velmora \xe2\x80\x94 ") + content->displayName());
    setContentOwned(content, true);
    setResizable(true, true);
    menuModel = std::make_unique<DesktopMenuModel>(*content);
    setMenuBar(menuModel.get(), menuBarHeight);

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto sizes = mainWindowSizes(display != nullptr ? display->userArea : juce::Rectangle<int>());
    setResizeLimits(sizes.minimumWidth, sizes.minimumHeight, sizes.maximumWidth, sizes.maximumHeight);
    centreWithSize(sizes.width, sizes.height);
    juce::Desktop::getInstance().addFocusChangeListener(this);
    addMouseListener(&pressFocus, true);
    setVisible(visible);
}

MainWindow::~MainWindow()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    removeMouseListener(&pressFocus);
    setMenuBar(nullptr);
    menuModel.reset();
    clearContentComponent(); // deletes the workspace while the window still stands
}

void MainWindow::closeButtonPressed()
{
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

void MainWindow::openMenuFromKeyboard()
{
    if (content == nullptr || content->isCurrentlyBlockedByAnotherModalComponent())
        return;
    if (auto* bar = dynamic_cast<juce::MenuBarComponent*>(getMenuBarComponent()))
        bar->showMenu(0);
}

bool MainWindow::keyPressed(const juce::KeyPress& key)
{
    altAlone = false;
    // The key File > Exit names. A window manager that binds it closes the window itself;
    // where none does, the key comes here and would otherwise do nothing.
    if (key == juce::KeyPress(juce::KeyPress::F4Key, juce::ModifierKeys::altModifier, 0)) {
        closeButtonPressed();
        return true;
    }
    if (key == juce::KeyPress(juce::KeyPress::F10Key)) {
        openMenuFromKeyboard();
        return true;
    }
    // A key reaches the window itself when no component inside the workspace has the
    // focus (the workspace would have seen it first otherwise). The key came to this
    // window, so it is the workspace's: it takes the focus for the keys that follow, and
    // this key goes to its shortcuts even when the desktop has not handed the focus over.
    if (content != nullptr && !content->hasKeyboardFocus(true)) {
        content->grabKeyboardFocus();
        if (content->keyPressed(key))
            return true;
    }
    return juce::DocumentWindow::keyPressed(key);
}

void MainWindow::setName(const juce::String& title)
{
    juce::DocumentWindow::setName(title);
    publishTitle();
}

void MainWindow::publishTitle()
{
    if (auto* peer = getPeer())
        publishUtf8WindowTitle(peer->getNativeHandle(), getName().toStdString());
}

void MainWindow::broughtToFront()
{
    juce::DocumentWindow::broughtToFront();
    // The framework's own title drops what Latin-1 cannot hold, and its peer is made
    // where no override sees it: the window is mapped by now, so the UTF-8 title is
    // written here (and on every rename).
    publishTitle();
    // Also when the window is first mapped: only a mapped window can take the focus.
    focusWorkspaceIfUnfocused();
}

bool MainWindow::keyStateChanged(bool isKeyDown)
{
    // Any other key going down while Alt is held makes it part of a shortcut, also when the
    // workspace inside took that key (it never reaches keyPressed here).
    if (isKeyDown)
        altAlone = false;
    return juce::DocumentWindow::keyStateChanged(isKeyDown);
}

void MainWindow::globalFocusChanged(juce::Component* focused)
{
    // An Alt followed by a move of the focus was not pressed alone: a window manager's
    // Alt+Tab keeps the Alt release to itself, and the modifiers, read afresh at the
    // move, would otherwise open the menu at the next Ctrl or Shift.
    altAlone = false;
    if (keepFocusOfPress(focused))
        return;
    if (focused != nullptr && focused != this) {
        lastFocusedWindow = focused->getTopLevelComponent();
        return;
    }
    // Nothing focused: a dialog closed, or the focused control went away; or the desktop
    // handed its focus to the window itself. When another program took the focus, it
    // keeps it.
    if (keyboardFocusIsWithAnotherProgram())
        return;
    if (focused == nullptr && returnFocusToLastWindow())
        return;
    focusWorkspaceIfUnfocused();
}

bool MainWindow::keepFocusOfPress(juce::Component* focused)
{
    // A click that brings this window back from another one (the live keyboard, a
    // dialog) focuses what it pressed, the timeline say; the window system's focus then
    // arrives and the framework hands it to the component this window held before, or to
    // the window itself. The press decides, as it does while the window has the focus.
    juce::Component* kept = pressFocus.held.getComponent();
    if (kept == nullptr || kept == focused || !isParentOf(kept) || !kept->isShowing()
        || (focused != nullptr && (kept->isParentOf(focused) || (focused != this && !isParentOf(focused)))))
        return false;
    pressFocus.held = nullptr; // once per press
    kept->grabKeyboardFocus();
    return true;
}

bool MainWindow::returnFocusToLastWindow()
{
    // A click on a drop-down list's entry gives the list's own window the focus, and
    // the focus goes nowhere when that window closes: it belongs to the dialog the list
    // was opened from, as long as it shows and the user did not bring this window up.
    juce::Component* window = lastFocusedWindow.getComponent();
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    if (window == nullptr || window == this || peer == nullptr || !window->isShowing()
        || juce::Component::getCurrentlyModalComponent() != nullptr || (getPeer() != nullptr && getPeer()->isFocused()))
        return false;
    peer->getLastFocusedSubcomponent()->grabKeyboardFocus();
    return true;
}

void MainWindow::focusWorkspaceIfUnfocused()
{
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (content == nullptr || !content->isShowing() || (focused != nullptr && focused != this)
        || juce::Component::getCurrentlyModalComponent() != nullptr)
        return;
    content->grabKeyboardFocus();
}

void MainWindow::modifierKeysChanged(const juce::ModifierKeys& modifiers)
{
    // Alt pressed and released on its own opens the menu, as on other desktops.
    if (modifiers.isAltDown() && !modifiers.isAnyMouseButtonDown() && !modifiers.isCtrlDown()
        && !modifiers.isShiftDown()) {
        altAlone = true;
    } else {
        if (altAlone && !modifiers.isAltDown())
            openMenuFromKeyboard();
        altAlone = false;
    }
    juce::DocumentWindow::modifierKeysChanged(modifiers);
}

} // namespace velmora
