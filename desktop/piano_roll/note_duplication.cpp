// Duplicating the selected notes after their end, and the notes the pattern-wide
// commands act on.

#include <algorithm>
#include <memory>

#include "clip_editing/note_commands.h"
#include "desktop/piano_roll/piano_roll_view.h"

namespace velmora::desktop {

// An index names a note only while the list stays as it was, so the chosen indices go to
// duplicatePatternNotes together with the revision they were gathered at. With nothing selected
// the method returns before any edit starts.
void PianoRollView::duplicateSelection()
{
    syncFromPattern();
    const MidiClip* clip = currentClip();
    const MidiPattern* pattern = clip != nullptr ? shell.currentSong().findPattern(clip->patternId) : nullptr;
    const Track* track = selectedTrack();
    if (!shell.canEdit() || pattern == nullptr || track == nullptr)
        return;
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < pattern->notes.size(); ++i)
        if (isSelected(pattern->notes[i], i))
            indices.push_back(i);
    if (indices.empty())
        return;
    // The primary selection may name a clip that is not a MIDI clip of this track; the track's
    // first clip then stands in.
    MidiClipRef ref{track->id, shell.selection().primaryClipId};
    if (shell.currentSong().findMidiClip(ref) == nullptr)
        ref.clipId = track->midiClips.front().id;
    const std::uint64_t revision = pattern->revision;
    const std::string patternId = pattern->id;
    const std::string prefix = newNoteId();
    const bool loopOn = shell.transport().loopOn;
    auto growth = std::make_shared<PatternGrowth>();
    std::vector<std::string> identities;
    shell.runGuarded([&] {
        shell.edit([&](Song& song) {
            identities = duplicatePatternNotes(song, ref, revision, indices, prefix, growth.get(), loopOn);
        });
    });
    // A refused edit dropped its copy; the identities name notes only when it committed.
    const MidiPattern* after = currentPattern();
    if (identities.empty() || after == nullptr
        || std::none_of(after->notes.begin(), after->notes.end(),
                        [&](const Note& n) { return n.id == identities.front(); }))
        return;
    reportPatternGrowth(patternId, *growth);
    std::vector<std::string> keys;
    // The copies replace their sources as the selection, so duplicating again continues from the
    // copies.
    for (const std::string& id : identities)
        keys.push_back("event:" + id);
    selected = std::move(keys);
    syncFromPattern();
    // The paste position only moves forward: copies ending at 1920 and 2400 take it from 960 to
    // 2400, but a position of 3840 stays put.
    for (const Note& note : after->notes)
        if (std::find(identities.begin(), identities.end(), note.id) != identities.end())
            pasteAt = std::max(pasteAt, note.startTick + note.lengthTicks);
    repaintCanvas();
}

// Indices come back in ascending order and never name a locked note. With note 1 of three locked,
// no selection gives {0, 2}, selecting note 2 gives {2}, and selecting only note 1 gives an empty
// list.
std::vector<std::size_t> PianoRollView::editableNoteIndices()
{
    syncFromPattern();
    const MidiPattern* pattern = currentClip() != nullptr ? currentPattern() : nullptr;
    if (pattern == nullptr)
        return {};
    std::vector<std::size_t> all;
    std::vector<std::size_t> chosen;
    bool anySelected = false;
    for (std::size_t i = 0; i < pattern->notes.size(); ++i) {
        const bool isChosen = isSelected(pattern->notes[i], i);
        // Noted before the locked test, so a selection made up only of locked notes yields nothing
        // instead of widening to the whole pattern.
        anySelected = anySelected || isChosen;
        if (pattern->notes[i].locked)
            continue;
        all.push_back(i);
        if (isChosen)
            chosen.push_back(i);
    }
    return anySelected ? chosen : all;
}

} // namespace velmora::desktop
