/*
 * Finds menu items and clips for the sections and supplies menus to a workspace that lacks them.
 */
#include "selfchecks/workspace/shortcuts/later_section_support.h"

namespace velmora::selfchecks::later_shortcuts {

const juce::PopupMenu::Item* findMenuItem(const juce::PopupMenu& menu, const juce::String& text)
{
    // The true makes the iterator enter submenus. The result points into the menu, which must
    // outlive it.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

void ensureMenus(desktop::Workspace& workspace)
{
    if (!workspace.mainMenuBuilder || !workspace.mainMenuCommands)
        useApplicationMenus(workspace);
}

const MidiClip* firstMidiClip(const Track& track)
{
    return track.midiClips.empty() ? nullptr : &track.midiClips.front();
}

} // namespace velmora::selfchecks::later_shortcuts
