/*
 * Builds the piano roll's status sentence from the selection in one of three shapes: a fixed
 * prompt for no notes, exact values for one note, and ranges with a protected count for several.
 */
#include "desktop/shell/texts/note_status.h"

#include <algorithm>
#include <array>

#include "patterns/note_names.h"

namespace velmora::desktop {

juce::String noteName(int pitch)
{
    // The velmora:: qualifier reaches the shared function; without it this call would find itself
    // and recurse.
    return juce::String(velmora::noteName(pitch));
}

juce::String noteStatusText(const std::vector<NoteStatusNote>& selected)
{
    if (selected.empty()) {
        static const juce::String none("Select notes to edit"); // the tick asks for it at rest
        return none;
    }
    if (selected.size() == 1) {
        const auto& note = selected.front();
        juce::String text = noteName(note.pitch) + " | Velocity " + juce::String(note.velocity);
        if (note.locked)
            text << " | Protected";
        return text;
    }
    // Both ranges start inverted, so a first note within 0-127 sets both ends: pitches 60 and 64
    // give low 60, high 64.
    int lowPitch = 127, highPitch = 0, lowVelocity = 127, highVelocity = 0, locked = 0;
    for (const auto& note : selected) {
        lowPitch = std::min(lowPitch, note.pitch);
        highPitch = std::max(highPitch, note.pitch);
        lowVelocity = std::min(lowVelocity, note.velocity);
        highVelocity = std::max(highVelocity, note.velocity);
        locked += note.locked ? 1 : 0;
    }
    juce::String text;
    text << static_cast<int>(selected.size()) << " notes | " << noteName(lowPitch) << " - " << noteName(highPitch)
         << " | Velocity " << lowVelocity << " - " << highVelocity;
    // The count is left out when no selected note is locked.
    if (locked > 0)
        text << " | " << locked << " protected";
    return text;
}

} // namespace velmora::desktop
