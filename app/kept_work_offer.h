#pragma once

// A start whose session marker cannot be written cannot tell whether the last session
// crashed, nor can the next one. The recovery package itself can tell whether the work in
// it is saved: only edits newer than its song's last save are offered, from where they
// are, and moved aside once the prompt is answered (to the place the prompt names), so
// that this session's recovery cannot replace them.

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora {

struct KeptWorkVerdict;

// What became of the song that unsaved kept edits belong to, in a sentence, when it is no
// longer as they were kept on (changed by something else, or gone); empty otherwise.
juce::String keptSongNote(const KeptWorkVerdict& verdict);

// `recoveryPackage` when it holds edits newer than its song's last save (kept_work_verdict.h;
// a package of an older build that no record speaks for counts as such); the empty file
// otherwise.
juce::File keptWorkWithoutMarker(const juce::File& recoveryPackage);

// The text of the "Start Velmora safely?" prompt that offers `kept` although the marker
// `marker` could not say how the last session ended; `aside` is where the answer moves
// the edits, so that this session's recovery cannot write over them (empty: they stay).
juce::String keptWorkWithoutMarkerMessage(const juce::File& marker, const juce::File& kept,
                                          const juce::File& aside = {});

// The opening of every prompt that offers kept edits at `kept`: what they are, what
// starting without outside plug-ins means, and where the edits lie.
juce::String keptWorkOpening(const juce::File& kept);

// A "Start Velmora safely?" prompt that offers kept edits, saying `text`, not yet shown, with
// the safe start's buttons: "Start normally" (0, also Return and Escape), "Start without
// outside plug-ins" (1) and "Recover without outside plug-ins" (2).
std::unique_ptr<juce::AlertWindow> makeKeptWorkPromptSaying(const juce::String& text);

// That prompt, not yet shown, with the safe start's buttons: "Start normally" (0, also
// Return and Escape), "Start without outside plug-ins" (1) and "Recover without outside
// plug-ins" (2).
std::unique_ptr<juce::AlertWindow> makeKeptWorkPrompt(const juce::File& marker, const juce::File& kept,
                                                      const juce::File& aside = {});

} // namespace velmora
