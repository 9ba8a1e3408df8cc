// The menu-bar check of the desktop smoke test, on a hidden window: every main
// menu has items, and the window shows them in its own menu bar.

#include <stdexcept>

#include "app/main_menu.h"
#include "app/main_window.h"
#include "desktop/workspace/workspace.h"
#include "selfchecks/application_checks.h"

namespace velmora {

void nativeMenuSelfCheck(MainWindow& window)
{
    const auto names = mainMenuNames();
    if (names.size() != 8)
        throw std::runtime_error("Expected eight desktop menus.");
    for (int i = 0; i < names.size(); ++i)
        if (window.workspace().createMainMenu(i).getNumItems() == 0)
            throw std::runtime_error("An application menu is empty.");
    auto* bar = dynamic_cast<juce::MenuBarComponent*>(window.getMenuBarComponent());
    auto* model = bar != nullptr ? bar->getModel() : nullptr;
    if (model == nullptr || bar->getParentComponent() != &window || bar->getHeight() <= 0
        || model->getMenuBarNames().size() != names.size())
        throw std::runtime_error("The menu bar was not attached.");
    for (int i = 0; i < names.size(); ++i)
        if (model->getMenuForIndex(i, names[i]).getNumItems() == 0)
            throw std::runtime_error("An application menu is empty.");
}

} // namespace velmora
