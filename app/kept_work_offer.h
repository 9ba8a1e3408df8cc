#pragma once

// A start whose session marker cannot be written cannot tell whether the last session
// crashed, nor can the next one: the work recovery kept in the recording folder is then
// offered whenever it is there, from where it is. Crash recovery writes nothing this
// session (the workspace says so), so nothing replaces that work while it is offered.

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora {

// `recoveryPackage` when it holds a project to offer (a package folder with its project
// text); the empty file otherwise.
juce::File keptWorkWithoutMarker(const juce::File& recoveryPackage);

// The text of the "Start Velmora safely?" prompt that offers `kept` although the marker
// `marker` could not say how the last session ended.
juce::String keptWorkWithoutMarkerMessage(const juce::File& marker, const juce::File& kept);

// That prompt, not yet shown, with the safe start's buttons: "Start normally" (0, also
// Return and Escape), "Start without outside plug-ins" (1) and "Recover without outside
// plug-ins" (2).
std::unique_ptr<juce::AlertWindow> makeKeptWorkPrompt(const juce::File& marker, const juce::File& kept);

} // namespace velmora
