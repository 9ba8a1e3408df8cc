// What the note status line and the note action buttons read of the piano roll: the
// selected notes, and whether the edited pattern has a note they may change.

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/workspace/workspace.h"

namespace velmora::desktop {

void Workspace::joinNoteStatus()
{
    joins.selectedPianoNotes = [this] {
        std::vector<NoteStatusNote> notes;
        const MidiPattern* pattern = currentPattern();
        if (pattern == nullptr)
            return notes;
        for (const int index : pianoRoll->selectedNoteIndices())
            if (index >= 0 && index < static_cast<int>(pattern->notes.size())) {
                const Note& note = pattern->notes[static_cast<std::size_t>(index)];
                notes.push_back({note.pitch, note.velocity, note.locked});
            }
        return notes;
    };
    joins.patternHasUnlockedNote = [this] {
        const MidiPattern* pattern = currentPattern();
        if (pattern == nullptr)
            return false;
        for (const Note& note : pattern->notes)
            if (!note.locked)
                return true;
        return false;
    };
}

} // namespace velmora::desktop
