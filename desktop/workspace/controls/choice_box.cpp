#include "desktop/workspace/controls/choice_box.h"

namespace velmora::desktop {

namespace {

void listClosed(int result, ChoiceBox* box)
{
    if (box == nullptr)
        return;
    box->hidePopup();
    if (result == 0)
        return;
    if (result != box->getSelectedId())
        box->setSelectedId(result);
    else if (box->onChosenAgain)
        box->onChosenAgain();
}

} // namespace

// The framework's own list, with the shown entry ticked, placed as the look and feel
// places a chooser's list; only what happens after a choice differs.
void ChoiceBox::showPopup()
{
    juce::PopupMenu menu = *getRootMenu();
    if (menu.getNumItems() > 0) {
        const int selected = getSelectedId();
        for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
            if (auto& item = it.getItem(); item.itemID != 0)
                item.isTicked = item.itemID == selected;
    } else {
        menu.addItem(1, getTextWhenNoChoicesAvailable(), false, false);
    }
    auto& look = getLookAndFeel();
    menu.setLookAndFeel(&look);
    juce::PopupMenu::Options options;
    juce::Label* shown = nullptr;
    for (auto* child : getChildren())
        if ((shown = dynamic_cast<juce::Label*>(child)) != nullptr)
            break;
    if (shown != nullptr)
        options = look.getOptionsForComboBoxPopupMenu(*this, *shown);
    else
        options = options.withTargetComponent(this).withMinimumWidth(getWidth());
    menu.showMenuAsync(options, juce::ModalCallbackFunction::forComponent(listClosed, this));
}

} // namespace velmora::desktop
