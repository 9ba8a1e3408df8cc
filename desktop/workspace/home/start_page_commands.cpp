// The workspace's side of the start page and the shortcut reference: showing and
// hiding the page, refreshing it after the recent list changed, and the
// "Velmora keyboard shortcuts" window.

#include "desktop/shell/rules/first_field_focus.h"
#include "desktop/workspace/keys/shortcut_reference.h"
#include "desktop/workspace/home/start_page.h"
#include "desktop/workspace/workspace.h"
#include "theme/theme_state.h"

namespace velmora::desktop {

void Workspace::refreshStartPage()
{
    if (startPage != nullptr)
        startPage->refresh();
}

void Workspace::showShortcutReference()
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Velmora keyboard shortcuts";
    options.dialogBackgroundColour = juce::Colour(0xff000000u | themePaletteColour(0));
    options.content.setOwned(new ShortcutHelpPanel());
    options.componentToCentreAround = this;
    options.resizable = true;
    if (auto* window = launchDialogWithFieldFocus(options))
        window->setResizeLimits(600, 350, 1400, 1000);
}

} // namespace velmora::desktop
