/*
 * Locates controls by accessible name and operates them by setting their value and running their
 * callbacks directly. The callbacks have run when a helper returns, so a check can look at the
 * panel at once. A missing or disabled control is reported as a failure and never forced.
 */
#include "selfchecks/recording/recording_panel_controls.h"

#include <stdexcept>

namespace velmora::selfchecks {
namespace {

// Marked noreturn so that lookup can end in it without returning a reference.
[[noreturn]] void fail(const std::string& sentence)
{
    throw std::runtime_error("Recording panel check: " + sentence);
}

// The first component of the name must be of the wanted class; a later one never counts.
template <class Control>
Control& lookup(juce::Component& root, const juce::String& name)
{
    // A name that is not found and a control of another class both give null here and share one
    // message.
    if (auto* control = dynamic_cast<Control*>(findComponentNamed(root, name)))
        return *control;
    fail("missing accessible control: " + name.toStdString());
}

bool holdsEnabledItem(const juce::ComboBox& box, int itemId)
{
    // JUCE uses 0 for "nothing selected", so it can never stand for an item.
    if (itemId == 0)
        return false;
    for (int index = 0; index < box.getNumItems(); ++index)
        if (box.getItemId(index) == itemId)
            return box.isItemEnabled(itemId);
    return false;
}

} // namespace

juce::Component* findComponentNamed(juce::Component& root, const juce::String& name)
{
    if (root.getName() == name)
        return &root;
    // Each child's whole subtree is searched before the next sibling, so with duplicate names the
    // earliest in that order wins.
    for (int index = 0; index < root.getNumChildComponents(); ++index)
        if (auto* found = findComponentNamed(*root.getChildComponent(index), name))
            return found;
    return nullptr;
}

juce::Button& recordingPanelButton(juce::Component& root, const juce::String& name)
{
    return lookup<juce::Button>(root, name);
}

juce::ComboBox& recordingPanelComboBox(juce::Component& root, const juce::String& name)
{
    return lookup<juce::ComboBox>(root, name);
}

juce::TextEditor& recordingPanelTextEditor(juce::Component& root, const juce::String& name)
{
    return lookup<juce::TextEditor>(root, name);
}

void clickRecordingPanelButton(juce::Component& panel, const juce::String& name)
{
    auto& button = recordingPanelButton(panel, name);
    // Calling an empty std::function would throw std::bad_function_call, so a button without an
    // action fails here with a clear sentence.
    if (!button.isEnabled() || !button.onClick)
        fail("An expected button action is disabled.");
    button.onClick();
}

void chooseRecordingPanelItem(juce::Component& panel, const juce::String& name, int itemId)
{
    auto& box = recordingPanelComboBox(panel, name);
    if (!box.isEnabled() || !holdsEnabledItem(box, itemId))
        fail("An expected menu choice is disabled.");
    // The synchronous notification runs the panel's handler before this returns. Choosing the item
    // that is already selected sends no change.
    box.setSelectedId(itemId, juce::sendNotificationSync);
}

void typeRecordingPanelText(juce::Component& panel, const juce::String& name, const juce::String& text)
{
    auto& editor = recordingPanelTextEditor(panel, name);
    if (!editor.isEnabled())
        fail("An expected text field is disabled.");
    // The editor's own change message is switched off, so the handler runs just once, through the
    // direct call below.
    editor.setText(text, false);
    if (editor.onTextChange)
        editor.onTextChange();
}

void setRecordingPanelToggle(juce::Component& panel, const juce::String& name, bool state)
{
    auto& toggle = lookup<juce::ToggleButton>(panel, name);
    if (!toggle.isEnabled())
        fail("An expected toggle is disabled.");
    // The state is set silently first, so that onClick sees the new value and runs once, even if
    // the toggle already had that state.
    toggle.setToggleState(state, juce::dontSendNotification);
    if (toggle.onClick)
        toggle.onClick();
}

void expectRecordingPanel(bool condition, const std::string& message)
{
    if (!condition)
        fail(message);
}

} // namespace velmora::selfchecks
