// Building the clip context menu.

#include "desktop/timeline/clips/clip_context_menu.h"

#include "desktop/timeline/clips/clip_gesture_edits.h"

namespace velmora::desktop {

namespace {

// Ids of the lane block's items, above every main-menu command id; their actions run them.
constexpr int laneItemId = 99'000;

// Rebuilds the menu item by item and recurses into submenus, so the nesting stays as it was.
// Separators and items without a positive id are copied unchanged. The command factory is called
// here, while the menu is built, so it must be set; the function it returns is what runs on a
// click.
juce::PopupMenu rewired(const juce::PopupMenu& menu, const ClipMenuActions& actions)
{
    juce::PopupMenu result;
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();) {
        juce::PopupMenu::Item item(it.getItem());
        if (item.subMenu != nullptr)
            item.subMenu = std::make_unique<juce::PopupMenu>(rewired(*item.subMenu, actions));
        else if (item.itemID > 0 && !item.isSeparator)
            item.action = actions.command(item.itemID);
        result.addItem(std::move(item));
    }
    return result;
}

void append(juce::PopupMenu& menu, const juce::PopupMenu& items)
{
    for (juce::PopupMenu::MenuItemIterator it(items, false); it.next();)
        menu.addItem(juce::PopupMenu::Item(it.getItem()));
}

} // namespace

juce::PopupMenu buildClipContextMenu(const juce::PopupMenu& clipMenu, const Song& song,
                                     const std::optional<EmptyLaneClick>& click, bool canEdit,
                                     const ClipMenuActions& actions)
{
    juce::PopupMenu commands = rewired(clipMenu, actions);
    const Track* track = click ? song.findTrack(click->trackId) : nullptr;
    if (track == nullptr)
        return commands;
    // No range means another kind of track, a tick inside a clip or outside the arrangement, or a
    // shared kit. Just the last gets a disabled item that tells the user why.
    const auto range = emptyLaneRangeAt(song, *track, click->tick);
    if (!range) {
        if (!track->sharedKit)
            return commands;
        juce::PopupMenu menu;
        menu.addItem(juce::PopupMenu::Item("Add empty MIDI clip: use a separated drum part track")
                         .setID(laneItemId)
                         .setEnabled(false));
        menu.addSeparator();
        append(menu, commands);
        return menu;
    }
    const auto [start, end] = *range;
    const bool enabled = canEdit && !track->locked;
    juce::PopupMenu menu;
    // Bars count from 0 in the song and from 1 for the user. The start may lie inside a bar, right
    // after a clip that ends there.
    menu.addSectionHeader("New clip at bar " + juce::String(song.barAtTick(start) + 1));
    menu.addItem(
        juce::PopupMenu::Item(track->locked ? "Add empty MIDI clip here (track is locked)" : "Add empty MIDI clip here")
            .setID(laneItemId)
            .setEnabled(enabled)
            .setAction(actions.addEmptyClip(0)));
    juce::PopupMenu lengths;
    for (const int bars : {1, 2, 4, 8, 16}) {
        // With 1920-tick bars and a free range from 1920 to 5760, 1 and 2 bars fit, while 4 bars
        // would end at 9600 and are disabled.
        const bool fits = end >= start + barSpanTicks(song, start, bars);
        juce::String text = juce::String(bars) + (bars == 1 ? " bar" : " bars");
        if (!fits)
            text << " (overlaps the next clip)";
        // The bar count makes the ids distinct, 99001 to 99016, and keeps them apart from the
        // automatic-length item at 99000.
        lengths.addItem(juce::PopupMenu::Item(text)
                            .setID(laneItemId + bars)
                            .setEnabled(enabled && fits)
                            .setAction(actions.addEmptyClip(bars)));
    }
    menu.addSubMenu("Add empty MIDI clip of length", lengths, enabled);
    menu.addSeparator();
    append(menu, commands);
    return menu;
}

} // namespace velmora::desktop
