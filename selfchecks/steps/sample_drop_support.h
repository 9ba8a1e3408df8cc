#pragma once

// What the sample-drop check needs around the Steps editor: a song installed the way
// the check expects to find it, a wait for the importer, and the shell's button finder.

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/rules/component_search.h"
#include "model/song.h"

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

// Opens `song` as the workspace's unsaved document with an empty history, selects the
// first MIDI clip of the first track, and shows Steps at 600 x 360 on one bar from the
// first row with "Used sounds" off.
void installSampleDropSong(desktop::Workspace& workspace, Song song);

// Runs the message loop in 10 ms slices while the workspace's job runs or its panels
// are still refreshing; throws after ten seconds.
void waitForDroppedSample(desktop::Workspace& workspace);

using desktop::findTextButton;

} // namespace velmora::selfchecks
