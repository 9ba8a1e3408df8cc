#pragma once

// The export and bounce options check: the dialog built directly on songs in memory,
// never shown, driven as a user would, and compared with what its choices and plans
// must be: presets, formats, rates, ranges, stems, summaries, sources, the quick
// exports, bounces into the project and their prepared results, the guards for shared
// effects and frozen sources, the dialog on a small display; then the MIDI export
// replacement prompt on a test workspace. Message thread only; the first difference
// throws std::runtime_error with its sentence, and every fixture, dialog and folder is
// released however the check ends.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::selfchecks {

void runAudioDeliveryOptionsChecks();

// The MIDI export replacement prompt on a workspace of its own (the check's last part).
void runMidiExportReplacementChecks();

// Draws `dialog` in the desktop theme into the PNG at `path`, replacing from the first
// byte: "Could not open bounce options capture file." or "Could not capture bounce
// options layout." when that fails. The dialog's own look-and-feel comes back.
void captureBounceOptions(juce::Component& dialog, const juce::File& path);

} // namespace velmora::selfchecks
