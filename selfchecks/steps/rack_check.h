#pragma once

// The Rack check: the real Rack of a test workspace, shown in its own window, opened by
// its button and by Ctrl+R, driven through step clicks, level drags, mute, the editor
// buttons and the add buttons, each change undone exactly; then every row control and
// step cell must fit at two rack widths. Message thread only; every failure is a
// std::runtime_error "Rack: " + the sentence of the failed expectation.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

// Runs on `workspace` itself (an isolated test workspace the caller owns and destroys
// afterwards) and leaves its document, selection, panels and size changed.
void rackChecks(desktop::Workspace& workspace);

// Builds a fresh test workspace, runs rackChecks on it and destroys it.
void rackSmokeTest();

// With VELMORA_REVIEW_OUTPUT set: windows-rack-1600.png and windows-rack-1024.png of the
// whole workspace showing the Rack; any folder, open or PNG failure throws.
void writeRackReviewImages(desktop::Workspace& workspace);

// Whether `cellCount` step cells (laid out over at least 16 places) fit a row `rowWidth`
// wide with every cell at least 8 pixels wide.
bool rackStepsFit(juce::Rectangle<int> stepArea, int cellCount, int rowWidth);

} // namespace velmora::selfchecks
