#pragma once

// The piano roll's note status line: what the selected notes are, in one sentence.

#include <cstdint>
#include <vector>

#include <juce_core/juce_core.h>

namespace velmora::desktop {

struct NoteStatusNote {
    int pitch = 60;
    int velocity = 90;
    bool locked = false;
};

// "C4": sharps, middle C (60) in octave 4.
juce::String noteName(int pitch);
// "Select notes to edit"; "E3 | Velocity 90 | Protected"; "2 notes | C3 - E3 | Velocity 90 - 100 | 1 protected".
juce::String noteStatusText(const std::vector<NoteStatusNote>& selected);

} // namespace velmora::desktop
