#pragma once

// A start whose session marker cannot be written cannot tell whether the last session
// crashed, nor can the next one. The recovery package's own record can tell whether the
// work in it is saved: only edits no save, no session end and no recovery has taken up
// are offered, from where they are, and moved aside once the prompt is answered, so that
// this session's recovery cannot replace them.

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora {

// `recoveryPackage` when it holds a project to offer (a package folder with its project
// text, not as its record saw it when nothing was unsaved); the empty file otherwise.
juce::File keptWorkWithoutMarker(const juce::File& recoveryPackage);

// The text of the "Start Velmora safely?" prompt that offers `kept` although the marker
// `marker` could not say how the last session ended.
juce::String keptWorkWithoutMarkerMessage(const juce::File& marker, const juce::File& kept);

// That prompt, not yet shown, with the safe start's buttons: "Start normally" (0, also
// Return and Escape), "Start without outside plug-ins" (1) and "Recover without outside
// plug-ins" (2).
std::unique_ptr<juce::AlertWindow> makeKeptWorkPrompt(const juce::File& marker, const juce::File& kept);

} // namespace velmora
