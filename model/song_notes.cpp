/*
 * Holds the checks that guard note edits: the part must exist and be a MIDI part, the note must
 * fit the arrangement, and locked sections can be tested for overlap. The require functions throw
 * std::runtime_error with a message for the user, while the lock test just returns a bool and
 * leaves the refusal to its caller.
 */
#include "model/song.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>

// The checks every note edit of a part makes: plain model queries.

namespace velmora {
namespace {

[[noreturn]] void refuse(const std::string& message)
{
    throw std::runtime_error(message);
}

} // namespace

const Track& Song::requireMidiPart(std::int32_t trackIndex) const
{
    if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= tracks.size())
        refuse("Select an existing part before editing.");
    const Track& track = tracks[static_cast<std::size_t>(trackIndex)];
    if (track.kind != 0)
        refuse("Select a MIDI part to edit notes.");
    return track;
}

Track& Song::requireMidiPart(std::int32_t trackIndex)
{
    return const_cast<Track&>(static_cast<const Song&>(*this).requireMidiPart(trackIndex));
}

void Song::requireNoteInArrangement(const Note& note) const
{
    if (note.pitch < 0 || note.pitch > 127 || note.velocity < 1 || note.velocity > 127)
        refuse("Note pitch must be 0–127 and velocity 1–127.");
    const std::int64_t length = lengthTicks();
    // Subtracting from the length avoids overflow in start plus length. In a song of 100 ticks, a
    // note at 90 may last 10 ticks but not 11.
    if (!(note.startTick >= 0 && note.startTick < length && note.lengthTicks > 0
          && length - note.startTick >= note.lengthTicks))
        refuse("This note would extend outside the arrangement. Move or shorten it first.");
}

bool Song::noteTouchesLockedSection(const Note& note) const
{
    for (const auto& section : sections) {
        if (!section.locked)
            continue;
        const bool anchored = section.anchorStartTick >= 0;
        const std::int64_t start = anchored ? section.anchorStartTick : tickAtBar(section.startBar);
        const std::int64_t end = anchored
            ? section.anchorStartTick + section.anchorLengthTicks
            : tickAtBar(static_cast<std::int32_t>(
                std::clamp<std::int64_t>(std::int64_t{section.startBar} + section.barCount, INT32_MIN, INT32_MAX)));
        // Both ranges are half-open, so a note at 60 lasting 40 ticks does not touch a section
        // that starts at 100.
        if (note.startTick < end && start < note.startTick + note.lengthTicks)
            return true;
    }
    return false;
}

} // namespace velmora
