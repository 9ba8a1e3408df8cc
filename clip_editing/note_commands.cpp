// Note-list and pattern functions behind the piano roll's note commands.

#include "clip_editing/note_commands.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "model/note_quantize.h"
#include "model/timing/time_base.h"
#include "patterns/scales.h"

namespace velmora {

std::vector<std::string> duplicatePatternNotes(Song& song, const MidiClipRef& clip, std::uint64_t expectedRevision,
                                               const std::vector<std::size_t>& indices, const std::string& prefix,
                                               PatternGrowth* growth, bool loopOn)
{
    if (indices.empty())
        return {};
    const MidiClip* found = song.findMidiClip(clip);
    // The revision must match because the indices are positions in the note list as the caller
    // last saw it; after another edit they could name different notes.
    const MidiPattern* pattern = found != nullptr ? song.findPattern(found->patternId) : nullptr;
    if (pattern == nullptr || pattern->revision != expectedRevision)
        throw std::runtime_error("The selected pattern changed. Select the notes again.");
    if (prefix.empty())
        throw std::invalid_argument("Duplicated notes require a fresh identity.");
    std::int64_t first = pattern->lengthTicks;
    std::int64_t last = 0;
    std::vector<bool> seen(pattern->notes.size(), false);
    for (const std::size_t index : indices) {
        // The bounds test has to come first, as seen has one slot per note. A repeated index is
        // refused because it would yield two copies with the same identity.
        if (index >= pattern->notes.size() || seen[index])
            throw std::invalid_argument("The note selection is no longer valid.");
        seen[index] = true;
        const Note& note = pattern->notes[index];
        first = std::min(first, note.startTick);
        last = std::max(last, note.startTick + note.lengthTicks);
    }
    // The span runs from the earliest start to the latest end, so the copies begin where the
    // selection ends. Notes at 0 to 480 and 960 to 1440 give 1440, and their copies start at 1440
    // and 2400.
    const std::int64_t span = last - first;
    if (span < 1 || last + span > time_base::maxArrangementTicks)
        throw std::runtime_error("Duplicating these notes would exceed the pattern limit.");
    std::vector<Note> notes = pattern->notes;
    std::vector<std::string> identities;
    for (const std::size_t index : indices) {
        Note copy = pattern->notes[index];
        copy.startTick += span;
        // A copy is a free note of its own: it belongs to no region and is unlocked even when its
        // source is locked.
        copy.regionId.clear();
        copy.locked = false;
        // The number is the note's index in the pattern, not its place in the selection: indices 4
        // and 1 give the suffixes -4 and -1, returned in that order.
        copy.id = prefix + "-" + std::to_string(index);
        identities.push_back(copy.id);
        notes.push_back(std::move(copy));
    }
    const std::string patternId = pattern->id;
    const PatternGrowth grown =
        setPatternNotesAndGrow(song, patternId, expectedRevision, std::move(notes), pattern->controllers, loopOn);
    if (growth != nullptr)
        *growth = grown;
    return identities;
}

NoteListChange quantizeTargetNotes(const MidiPattern& pattern, const std::vector<std::size_t>& targets,
                                   std::int64_t grid, int mode)
{
    // A grid of at least 1 keeps the remainder below from dividing by zero.
    grid = std::max<std::int64_t>(grid, 1);
    mode = std::clamp(mode, 0, 2);
    std::vector<Note> picked;
    // Out-of-range targets are dropped here and again in the last loop; both must skip the same
    // ones, or results would be written to the wrong notes.
    for (const std::size_t index : targets)
        if (index < pattern.notes.size())
            picked.push_back(pattern.notes[index]);
    NoteQuantizeSettings settings;
    settings.grid = grid;
    settings.strength = 1.0;
    settings.mode = static_cast<NoteQuantizeMode>(mode);
    std::vector<Note> quantized = quantizeNoteRange(std::move(picked), pattern.lengthTicks, settings);
    if (mode == 0)
        // The quantizer keeps a note inside the pattern by clamping; starts still go on a line.
        for (Note& note : quantized)
            if (!note.locked && note.startTick % grid != 0)
                note.startTick -= note.startTick % grid;
    NoteListChange result{pattern.notes, 0};
    std::size_t next = 0;
    for (const std::size_t index : targets) {
        if (index >= pattern.notes.size())
            continue;
        const Note& changed = quantized[next++];
        // Only real differences are counted, so changed stays 0 when every target already lies on
        // the grid.
        if (!(changed == result.notes[index])) {
            result.notes[index] = changed;
            ++result.changed;
        }
    }
    return result;
}

NoteListChange snapTargetNotesToScale(const MidiPattern& pattern, const std::vector<std::size_t>& targets,
                                      std::int32_t keyRoot, std::int32_t scaleId)
{
    NoteListChange result{pattern.notes, 0};
    for (const std::size_t index : targets) {
        if (index >= result.notes.size())
            continue;
        Note& note = result.notes[index];
        const std::int32_t pitch = nearestScalePitch(note.pitch, keyRoot, scaleId);
        if (pitch != note.pitch) {
            note.pitch = pitch;
            ++result.changed;
        }
    }
    return result;
}

std::vector<Note> transformToolNotes(const MidiPattern& pattern, const std::vector<std::size_t>& targets, int command,
                                     const std::function<int()>& offset)
{
    std::vector<Note> notes = pattern.notes;
    // Flags make the order of the targets irrelevant, and a repeated index transforms its note
    // only once.
    std::vector<bool> target(notes.size(), false);
    for (const std::size_t index : targets)
        if (index < notes.size())
            target[index] = true;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        Note& note = notes[i];
        if (note.locked)
            continue;
        // Start and end swap about the middle: in a pattern of 1920 ticks, a note of 480 at 0
        // moves to 1440, and a second run brings it back.
        if (command == 7) {
            // Reversing mirrors the whole pattern, so every unlocked note moves.
            note.startTick = pattern.lengthTicks - note.lengthTicks - note.startTick;
            continue;
        }
        if (!target[i])
            continue;
        if (command == 5 || command == 6)
            note.pitch = std::clamp(note.pitch + (command == 5 ? 12 : -12), 0, 127);
        else if (command == 8)
            note.velocity = std::clamp(note.velocity + offset(), 1, 127);
    }
    return notes;
}

int parseVelocityVariation(const std::string& text)
{
    static const char* const refusal = "Enter a whole number from 0 to 32.";
    std::size_t used = 0;
    int amount = 0;
    try {
        // stoi throws both for text without a number and for one too large for an int; both become
        // the same sentence.
        amount = std::stoi(text, &used, 10);
    } catch (const std::exception&) {
        throw std::runtime_error(refusal);
    }
    // stoi stops at the first character that doesn't fit, so "3.5" reads as 3 with one character
    // used; comparing lengths refuses it.
    if (used != text.size() || amount < 0 || amount > 32)
        throw std::runtime_error(refusal);
    return amount;
}

std::vector<Note> varyVelocities(std::vector<Note> notes, const std::vector<std::size_t>& targets, int amount,
                                 const std::function<int(int)>& draw)
{
    for (const std::size_t index : targets) {
        if (index >= notes.size() || notes[index].locked)
            continue;
        // Subtracting the amount centres the draw: for amount 10, a draw of 0 lowers the velocity
        // by 10 and a draw of 20 raises it by 10. The floor of 1 keeps a quiet note from reaching
        // velocity 0, which MIDI treats as note-off. Skipped targets use up no draw, and an index
        // listed twice is varied twice.
        const int r = draw(2 * amount + 1);
        notes[index].velocity = std::clamp(notes[index].velocity + r - amount, 1, 127);
    }
    return notes;
}

} // namespace velmora
