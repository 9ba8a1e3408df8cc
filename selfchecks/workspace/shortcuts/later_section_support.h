#pragma once

// What the later shortcut sections share: the expectation, the wait, opening a song
// copy, gestures on the timeline and the keys the sections press.

#include <cstdint>
#include <stdexcept>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks::later_shortcuts {

inline void expect(bool holds, const char* sentence)
{
    if (!holds)
        throw std::runtime_error(sentence);
}

inline void waitIdle(desktop::Workspace& workspace)
{
    waitForWorkspaceIdle(workspace, waits::feedbackRegression);
}

inline const Song& document(desktop::Workspace& workspace)
{
    return workspace.session().document();
}

inline std::size_t undoCount(desktop::Workspace& workspace)
{
    return workspace.session().undoCount();
}

// Opens a copy as unsaved work without a file; the caller refreshes.
inline void openCopy(desktop::Workspace& workspace, const Song& song)
{
    workspace.session().open(Song(song), std::nullopt, false, nullptr, nullptr);
}

inline void setTimelineTool(desktop::Workspace& workspace, desktop::TimelineTool tool)
{
    auto tools = workspace.tools();
    tools.timelineTool = tool;
    workspace.setTools(tools);
}

// Selects the track alone, without a clip; the select call refreshes.
inline void selectTrackWithoutClips(desktop::Workspace& workspace, int trackIndex)
{
    auto selection = workspace.selection();
    selection.selectedTrackIndex = trackIndex;
    selection.primaryClipId.clear();
    selection.selectedClipIds.clear();
    selection.timelineClipSelection.clear();
    workspace.select(std::move(selection));
}

inline int rowCentre(desktop::Workspace& workspace, int trackIndex)
{
    const int top = workspace.timelineView().trackTop(trackIndex);
    return top + workspace.timelineViewSettings().rowHeight / 2;
}

inline const juce::ModifierKeys leftButton{juce::ModifierKeys::leftButtonModifier};
inline const juce::ModifierKeys ctrlLeft{juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier};
inline const juce::ModifierKeys altLeft{juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier};
inline const juce::ModifierKeys altAlone{juce::ModifierKeys::altModifier};

using Gesture = SyntheticGesture;

// Ctrl+Z as the workspace receives it without a text character.
inline bool pressUndo(desktop::Workspace& workspace)
{
    return workspace.keyPressed(juce::KeyPress(90, juce::ModifierKeys::ctrlModifier, 0));
}

// The first item of `menu` or its submenus whose text is exactly `text`.
const juce::PopupMenu::Item* findMenuItem(const juce::PopupMenu& menu, const juce::String& text);

// The workspace gets the application's menus when no one gave it any.
void ensureMenus(desktop::Workspace& workspace);

// The first MIDI clip of a track, or null.
const MidiClip* firstMidiClip(const Track& track);

} // namespace velmora::selfchecks::later_shortcuts
