#pragma once

// The groups of the desktop smoke test that share one fixture workspace, in the order
// the sequence runs them; each starts from the state the one before it left.

#include <memory>

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

class FixtureFolder;

// The recording input choice never opens hardware; Home opens at launch, from File
// and leaves through a demo. Also joins the main menus as the main window does.
void recordingInputAndHomeChecks(desktop::Workspace& workspace);
// Clip selection, Join, the clip menu's Copy and Paste with Undo, a stale timeline
// gesture and looping a clip.
void timelineClipChecks(desktop::Workspace& workspace);

// Pattern and song playback, the playback mode while busy, the position display, the
// editor zoom sliders, the tempo dialog, picker and map, and the piano's Quantize.
void playbackTempoChecks(desktop::Workspace& workspace);

// The automation lane and a gesture across an Undo, the mixer's new send in decibels;
// the side panels' own checks follow.
void automationAndSendChecks(desktop::Workspace& workspace);
// The routing list, the Sound panel's sampler draft and precise source end, the
// Audio panel's fractional fields, move and lock, and the starter song's completeness.
void routingSamplerAudioChecks(desktop::Workspace& workspace);

// Nine window sizes with every editor panel, focus timeline, both dividers, floating
// panels under Home, Reset layout and the side editors at small sizes.
void layoutAndPanelChecks(desktop::Workspace& workspace);

// Lasso, group move and resize, clipboard identities, Cut with a locked note, one Undo
// step per group edit, and selections that never outlive a revision, a track or a
// document, also for legacy notes without identities.
void pianoClipboardChecks(desktop::Workspace& workspace);

// A factory sound preview, Freeze and Unfreeze, a cancelled worker edit, and file drops
// through the import review with Undo routed past text fields. The caller keeps the
// import files' folder until the review images are written.
std::unique_ptr<FixtureFolder> previewFreezeImportChecks(desktop::Workspace& workspace);

// A save during an edit keeps the newer edit, the next save publishes format 13, Open
// restores it, and an outside change of only the Windows-state document is refused;
// then the "windows-" review images when VELMORA_REVIEW_OUTPUT names a folder.
void saveConflictAndReviewChecks(desktop::Workspace& workspace);
// After the fixture workspace is gone: Undo and Redo, Save and Open of the smoke project
// and of every starting project, the count-in, audible playback and an audio export.
void closingChecks();

} // namespace velmora::selfchecks
