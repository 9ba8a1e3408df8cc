#pragma once

// A start whose settings folder takes no file still reads what crash recovery kept there:
// the kept edits are offered and recovered from where they lie. Nothing there is moved
// or written, so until a start can write the folder every start offers them again.

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora {

// What such a start offers: `recoveryPackage` when it holds edits no song holds
// (kept_work_verdict.h), else the newest package moved aside beside it that does and was
// never answered (kept_aside_packages.h); the empty file when none. Only work shown to be
// unsaved: a package of an older build that nothing speaks for would be offered at every
// start while the folder stays read-only. Reads only.
juce::File readOnlyKeptWork(const juce::File& recoveryPackage);

// The text of the "Start Velmora safely?" prompt that offers `kept` while the settings
// folder `folder` cannot be written, saying what is off for the session.
juce::String readOnlyKeptWorkMessage(const juce::File& folder, const juce::File& kept);

// That prompt, not yet shown, with the safe start's buttons: "Start normally" (0, also
// Return and Escape), "Start without outside plug-ins" (1) and "Recover without outside
// plug-ins" (2).
std::unique_ptr<juce::AlertWindow> makeReadOnlyKeptWorkPrompt(const juce::File& folder, const juce::File& kept);

} // namespace velmora
