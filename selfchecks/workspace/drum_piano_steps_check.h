#pragma once

// The drum Piano/Steps check: a drum pattern shared by two placements is edited as one
// source from the piano roll and from Steps, with exact Undo, safe navigation at the
// pitch extremes and no piano roll for an audio track.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

// Throws std::runtime_error with one sentence at the first failed expectation.
void drumPianoStepsSmokeTest();

// Clicks `target` at `point` (its own coordinates) when nothing covers it there, then
// waits; throws before any event when the point lands on another component.
void clickDrumTarget(desktop::Workspace& workspace, juce::Component& target, juce::Point<float> point);

// True when the two overlap with a positive area.
bool rectanglesIntersect(juce::Rectangle<float> a, juce::Rectangle<float> b);

} // namespace velmora::selfchecks
