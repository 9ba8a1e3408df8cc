#pragma once

// The main menus: every command's id, label, shortcut text, enablement and tick,
// built afresh from the workspace's state each time a menu opens. The state is read
// once per build into a plain value, so the rules are tested without a workspace.

#include <array>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/interfaces/tool_state.h"
#include "desktop/workspace/transport/submenus.h"

namespace velmora {

namespace desktop {
class Workspace;
}

// "File", "Edit", "View", "Track", "Clip", "Transport", "Tools", "Help"; the menu index
// is the position here.
juce::StringArray mainMenuNames();

struct MainMenuState {
    bool canEdit = true;
    bool textFocus = false; // a text editor has the keyboard focus
    bool editableTextFocus = false; // ... and it is not read-only
    bool track = false; // a track is selected
    bool midiTrack = false;
    bool locked = false;
    bool frozen = false; // the selected track is the source or result of a freeze
    bool clipSelected = false; // canEdit, a track and a primary clip
    bool oneTrackClips = false; // clipSelected and the selection stays on one track
    bool clipsByKind = false; // canEdit and a selected clip on a MIDI or audio track
    bool pattern = false; // canEdit and a current pattern
    int orderedClipCount = 0; // selected clips of the selected track, in timeline order
    bool hasClipboardClips = false;
    bool undoAvailable = false;
    bool redoAvailable = false;
    bool hasDocument = true;
    bool hiddenDuplicates = false;
    bool trackHeaderFocused = false;
    bool timelineSurface = true; // the timeline is the current editing surface
    bool canRunCommand = true;
    bool muteOn = false;
    bool soloOn = false;
    bool trackHasEffects = false;
    bool playing = false;
    bool midiRecording = false;
    bool trackRecording = false;
    bool jobRunning = false;
    bool quickTake = false;
    bool loopOn = false;
    bool hasLoopRange = false;
    bool clickOn = false;
    bool patternPlayback = false;
    bool keyboardVisible = false;
    int countIn = 1; // 1-3: off, 1 bar, 2 bars
    desktop::TimelineTool timelineTool = desktop::TimelineTool::select;
    int pianoRollTool = 2;
    int gridSnap = 3; // 1-4: 1/4 … 1/32
    bool midiLearnWaiting = false;
    std::array<bool, 12> midiLinked{}; // one per MIDI learn target
    bool scanning = false;
    juce::StringArray recentProjects; // the Open recent items' labels, newest first
    desktop::SubmenuState menus; // the export, time signature, position, key and tempo submenus
};

// Menu `index` (0-7) for the state; an empty menu for any other index. The View menu
// (2) is built elsewhere and is empty here.
juce::PopupMenu buildMainMenu(int index, const MainMenuState& state);

// `withRecentProjects`: the File menu's build, which re-reads the recent list and asks
// whether its projects still exist; the other menus leave both alone.
MainMenuState readMainMenuState(desktop::Workspace& workspace, bool withRecentProjects = true);
juce::PopupMenu createMainMenu(desktop::Workspace& workspace, int index);

// What a menu command does (app/command_dispatch.h).
void performMainMenuCommand(desktop::Workspace& workspace, int id);

} // namespace velmora
