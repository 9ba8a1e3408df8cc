#pragma once

// The groups of the desktop smoke test that share one fixture workspace, in the order
// the sequence runs them; each starts from the state the one before it left.

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

// The recording input choice never opens hardware; Home opens at launch, from File
// and leaves through a demo. Also joins the main menus as the main window does.
void recordingInputAndHomeChecks(desktop::Workspace& workspace);
// Clip selection, Join, the clip menu's Copy and Paste with Undo, a stale timeline
// gesture and looping a clip.
void timelineClipChecks(desktop::Workspace& workspace);

// Pattern and song playback, the playback mode while busy, the position display, the
// editor zoom sliders, the tempo dialog, picker and map, and the piano's Quantize.
void playbackTempoChecks(desktop::Workspace& workspace);

} // namespace velmora::selfchecks
