#pragma once

// The size rules of the workspace layout that other code and checks use on their own.

namespace velmora::desktop {

// The docked browser's width for the preferred width in a workspace `workspaceWidth`
// wide: at least 200, at most a third of the width or 380 (but never under 200),
// cut to the workspace.
int dockedBrowserWidth(int preferredWidth, int workspaceWidth);

// The timeline's height above a docked editor, given the height A the two share
// (less the divider and the panel-button row) and the timeline fraction. The piano
// roll keeps at most 190 pixels from the timeline's share; other editors 220.
int timelineHeightFor(int shared, float fraction, bool pianoRollActive);

} // namespace velmora::desktop
