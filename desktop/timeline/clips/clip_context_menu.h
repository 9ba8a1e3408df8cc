#pragma once

// The clip context menu: the Clip menu of the main menu bar with every command guarded
// by the moment of the right-click, and above it, for a click on empty space of a MIDI
// lane, a block that adds an empty MIDI clip there.

#include <functional>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/interfaces/timeline_host.h"
#include "model/song.h"

namespace velmora::desktop {

struct ClipMenuActions {
    // The action of a command id; it does nothing once the snapshot no longer holds.
    std::function<std::function<void()>(int commandId)> command;
    // The action adding an empty MIDI clip of `bars` bars (0: the automatic length).
    std::function<std::function<void()>(int bars)> addEmptyClip;
};

// `clipMenu` as the main menu builds it; every item with a command id, in submenus too,
// gets the guarded command as its action, so that no enabled item does nothing.
juce::PopupMenu buildClipContextMenu(const juce::PopupMenu& clipMenu, const Song& song,
                                     const std::optional<EmptyLaneClick>& click, bool canEdit,
                                     const ClipMenuActions& actions);

} // namespace velmora::desktop
