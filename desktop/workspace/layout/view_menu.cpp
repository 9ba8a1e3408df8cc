// The View menu: layout presets, the nine panels' show, hide, float and dock
// commands, the timeline view switches, hover help and the appearance.

#include "desktop/workspace/layout/view_menu.h"

#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

// Builds the View menu from the workspace's current state and carries out the item that the user
// picks. showViewMenu opens a freshly built menu asynchronously and passes the chosen id to
// performViewCommand, so ticks and greyed items show the state at the moment of opening. The two
// sides are linked by the item ids alone: a number changed in createViewMenu must change in
// performViewCommand too. The appearance items go through applyThemeChange, while the hover-help
// and tempo-graph switches call resized() because both change how much room the main area has.
juce::PopupMenu Workspace::createViewMenu()
{
    juce::PopupMenu menu;
    menu.addItem(3071, "Home: templates and studio setup");
    menu.addItem(3070, "Audio / MIDI settings...\tCtrl+,");
    menu.addSeparator();
    menu.addItem(3000, "Balanced workspace");
    menu.addItem(3001, "Focus timeline\tF6", true, !editorVisible && !browserVisible);
    menu.addItem(3002, "Focus editor", true, editorExpanded);
    menu.addItem(3003, "Reset layout and dock all panels");
    menu.addItem(3006, "Maximize / restore main window");
    menu.addSeparator();
    menu.addItem(3004, "Show / hide editor\tF7", true, isPanelVisible(editorMode));
    menu.addItem(3005, "Show / hide browser\tF8", true, isPanelVisible(0));
    menu.addSeparator();
    for (int i = 0; i < panelCount; ++i) {
        const bool visible = isPanelVisible(i);
        const bool floating =
            panels[static_cast<std::size_t>(i)] != nullptr && panels[static_cast<std::size_t>(i)]->isFloating();
        juce::PopupMenu panel;
        // Each command has a band of ten ids with the panel index as last digit, so floating panel
        // 4 is 3034. performViewCommand accepts the digits 0 to 8 only; an index of 9 would give
        // 3019, which it rejects.
        panel.addItem(3010 + i, "Show", true, visible);
        panel.addItem(3020 + i, "Hide", visible, false);
        panel.addItem(3030 + i, "Float in its own window", true, floating);
        panel.addItem(3040 + i, "Dock in workspace", true, !floating);
        menu.addSubMenu(panels[static_cast<std::size_t>(i)] != nullptr ? panels[static_cast<std::size_t>(i)]->getName()
                                                                       : juce::String(),
                        panel);
    }
    menu.addSeparator();
    menu.addItem(3050, "Show tempo graph", true, tempoGraphVisible);
    menu.addItem(3051, "Live keyboard\tCtrl+K", true, isKeyboardVisible());
    menu.addItem(3052, "Fit arrangement horizontally\tCtrl+0");
    menu.addItem(3053, "Zoom timeline in\t+");
    menu.addItem(3054, "Zoom timeline out\t-");
    menu.addItem(3055, "Make timeline tracks taller");
    menu.addItem(3056, "Make timeline tracks shorter");
    menu.addItem(3057, "Follow playhead while playing", true, followPlayhead);
    menu.addSeparator();
    menu.addItem(3064, "Show Hover Help", true, hoverHelp);
    juce::PopupMenu appearance;
    const ThemeMode mode = themeMode();
    appearance.addItem(3060, "Dark", true, mode == ThemeMode::dark);
    appearance.addItem(3061, "Light", true, mode == ThemeMode::light);
    appearance.addItem(3062, "Follow System", true, mode == ThemeMode::system);
    appearance.addSeparator();
    appearance.addItem(3063, "Increase Contrast", true, increaseContrast);
    menu.addSubMenu("Appearance", appearance);
    return menu;
}

void Workspace::applyThemeChange()
{
    setSystemAppearance(juce::Desktop::getInstance().isDarkModeActive(), increaseContrast || isSystemHighContrast());
    // The member hides the function of the same name, hence the leading ::. Equal revisions mean
    // the colours in use are current, and the refresh is skipped.
    if (themeRevision != ::velmora::themeRevision())
        refreshColours();
}

// Returns true when the id belongs to this menu and false for an unknown one, so a caller can tell
// whether it was handled.
bool Workspace::performViewCommand(int id)
{
    switch (id) {
    case 3057:
        followPlayhead = !followPlayhead;
        return true;
    case 3064:
        hoverHelp = !hoverHelp;
        // The help strip is cut from the main area's height, so everything above it must be placed
        // again.
        resized();
        return true;
    case 3070:
        showAudioSettings();
        return true;
    case 3071:
        showStartPage(true);
        return true;
    case 3060:
    case 3061:
    case 3062:
    case 3063:
        if (id == 3063)
            increaseContrast = !increaseContrast;
        else
            setThemeMode(id == 3060 ? ThemeMode::dark : (id == 3061 ? ThemeMode::light : ThemeMode::system));
        applyThemeChange();
        refreshColours();
        saveWorkspaceLayout();
        return true;
    default:
        break;
    }
    // The cases above return before this call; any other id reaches it before its command runs.
    showStartPage(false);
    auto& c = *controls;
    if (id >= 3000 && id <= 3003) {
        arrangeLayout(id - 3000);
    } else if (id == 3004) {
        showPanel(editorMode, !isPanelVisible(editorMode));
    } else if (id == 3005) {
        toggleBrowser();
    } else if (id == 3006) {
        if (onToggleFullScreen)
            onToggleFullScreen();
    } else if (id >= 3010 && id <= 3018) {
        showPanel(id - 3010, true);
    } else if (id >= 3020 && id <= 3028) {
        showPanel(id - 3020, false);
    } else if (id >= 3030 && id <= 3038) {
        const int index = id - 3030;
        floatPanel(index, true);
        // Floating a hidden panel also shows it.
        panels[static_cast<std::size_t>(index)]->setPanelVisible(true);
    } else if (id >= 3040 && id <= 3048) {
        floatPanel(id - 3040, false);
    } else if (id == 3050) {
        tempoGraphVisible = !tempoGraphVisible;
        // The flag is already flipped, so the button only follows it; a notification could run the
        // button's own handler on top.
        c.tempoGraphButton.setToggleState(tempoGraphVisible, juce::dontSendNotification);
        resized();
    } else if (id == 3051) {
        setKeyboardVisible(!isKeyboardVisible());
    } else if (id == 3052) {
        updateSongLengthControls();
    } else if (id == 3053 || id == 3054) {
        // The factors are reciprocal: 1.0 goes to 1.25 and back to 1.0, unless the slider's limits
        // cut a step.
        c.arrangementZoomSlider.setValue(c.arrangementZoomSlider.getValue() * (id == 3053 ? 1.25 : 0.8),
                                         juce::sendNotificationAsync);
    } else if (id == 3055 || id == 3056) {
        c.trackHeightSlider.setValue(c.trackHeightSlider.getValue() + (id == 3055 ? 8 : -8),
                                     juce::sendNotificationAsync);
    } else {
        return false;
    }
    return true;
}

void Workspace::showViewMenu()
{
    juce::PopupMenu menu = createViewMenu();
    menu.setLookAndFeel(&theme);
    auto* anchor = controls->panelsButton.isShowing() ? static_cast<juce::Component*>(&controls->panelsButton)
                                                      : &controls->layoutButton;
    juce::Component::SafePointer<Workspace> self(this);
    menu.showMenuAsync(menuOptionsFor(anchor), [self](int id) {
        // The workspace may be deleted while the menu is open, which turns the safe pointer null.
        // An id of 0 means that the menu was dismissed without a choice.
        if (self != nullptr && id != 0)
            self->performViewCommand(id);
    });
}

} // namespace velmora::desktop
