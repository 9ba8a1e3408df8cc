#pragma once

// The take controls the timeline shows beside the lanes of a retained recording
// (audition, "Use Take" / "Use Phrase", "Exact..."): phrases chosen by dragging, Escape
// cancelling a starting preview or take application without publishing, zoom and
// document changes that make the controls stale, and another project hiding the old
// take rows at once. It never changes the music. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

// Reads the caller's document and recording session state (at least one retained take
// group) and drives a workspace and window of its own; the caller is left untouched.
// Throws the first failed expectation's sentence. With VELMORA_REVIEW_OUTPUT set it
// writes "windows-inline-takes-dark.png" and "-light.png" (1,024 × 640).
void inlineTakesSmokeTest(desktop::Workspace& caller);

// A left-button press and release at the component's centre, then one 3 ms slice of the
// message loop when `slice` is set.
void clickComponentCentre(juce::Component& component, bool slice);

} // namespace velmora::selfchecks
