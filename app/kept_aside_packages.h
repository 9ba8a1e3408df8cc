#pragma once

// The packages that starts moved aside ("Recovery before restart …" beside the recovery
// package) are found again by what they hold, not only through the session marker that
// names them: a marker removed, damaged or emptied after a kill at the prompt must not
// lose them. One that holds edits no song holds is offered at every start until a
// start's prompt offering it is answered; the answer is noted inside the package itself,
// so that no file beside it decides.

#include <juce_core/juce_core.h>

namespace velmora {

// The start of every name a package moved aside gets.
inline constexpr const char* keptAsidePrefix = "Recovery before restart ";

// The note's file name inside an answered package.
inline constexpr const char* keptAnswerName = "Recovery answered.json";

// Whether `kept` is a package a start moved aside beside `recoveryPackage`.
bool isKeptAside(const juce::File& recoveryPackage, const juce::File& kept);

// Whether a start's prompt offering `kept` was answered.
bool keptAsideAnswered(const juce::File& kept);

// The newest package moved aside beside `recoveryPackage` whose prompt was never answered
// and that holds edits no song holds (kept_work_verdict.h), of this build's (with its
// origin); the empty file when none. Reads only.
juce::File unansweredKeptAside(const juce::File& recoveryPackage);

// Notes inside `kept` that the prompt offering it was answered (with any of its buttons:
// the session then began). False when the note could not be written: the package is then
// offered again, as where the answer cannot be known.
bool noteKeptAsideAnswered(const juce::File& kept) noexcept;

} // namespace velmora
