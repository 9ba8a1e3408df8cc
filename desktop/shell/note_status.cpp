/*
 * Turns the selected notes into one status line: a prompt for none, name and velocity for one, a
 * count with ranges for several. Pitches are named through noteName.
 */
#include "desktop/shell/note_status.h"

#include <algorithm>
#include <array>

namespace velmora::desktop {

juce::String noteName(int pitch)
{
    static const std::array<const char*, 12> names{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Division truncates toward zero, so negative pitches are shifted to round down. Pitch 60
    // gives 5 - 1, "C4"; pitch -1 gives -1 - 1 with name index 11, "B-2".
    const int octave = (pitch >= 0 ? pitch / 12 : (pitch - 11) / 12) - 1;
    return juce::String(names[static_cast<std::size_t>(((pitch % 12) + 12) % 12)]) + juce::String(octave);
}

juce::String noteStatusText(const std::vector<NoteStatusNote>& selected)
{
    if (selected.empty())
        return "Select notes to edit";
    if (selected.size() == 1) {
        const auto& note = selected.front();
        juce::String text = noteName(note.pitch) + " | Velocity " + juce::String(note.velocity);
        if (note.locked)
            text << " | Protected";
        return text;
    }
    // Each minimum starts at 127 and each maximum at 0, so the first note replaces both as long as
    // its values lie within 0 to 127.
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
    if (locked > 0)
        text << " | " << locked << " protected";
    return text;
}

} // namespace velmora::desktop
