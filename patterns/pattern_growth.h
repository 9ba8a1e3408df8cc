#pragma once

// Writing a pattern's notes from an editor: a note that ends past the pattern's end
// makes the pattern longer, up to the next bar line of its own meter, and the clips
// that showed the pattern to its end grow with it so the new notes are heard.

#include <cstdint>
#include <string>
#include <vector>

#include "model/song.h"

namespace velmora {

// What a note write did to the pattern and its clips; all zero when it did not run.
struct PatternGrowth {
    std::int64_t oldLength = 0;
    std::int64_t newLength = 0;
    std::int32_t widenedClips = 0;
    std::int32_t keptClips = 0; // ended with the pattern but could not grow
    std::int32_t loopingClips = 0;
    bool newNotesPlay = false; // some clip plays the new bars
    bool loopGrew = false; // the loop range was one widened clip's span and grew with it

    bool operator==(const PatternGrowth&) const = default;
};

// Replaces the pattern's notes and controllers at `expectedRevision` and grows it and
// its clips as needed. `loopOn`: the transport loops, so a loop range equal to a
// widened clip's old span follows the clip. Throws std::runtime_error with the user's
// sentence; the song is untouched then.
PatternGrowth setPatternNotesAndGrow(Song& song, const std::string& patternId, std::uint64_t expectedRevision,
                                     std::vector<Note> notes, std::vector<ControllerEvent> controllers, bool loopOn);

// The status sentence of a growth, read against the song after the edit; empty when
// the pattern did not grow or no longer has the new length (a refused edit).
std::string patternGrowthSentence(const Song& song, const std::string& patternId, const PatternGrowth& growth);

} // namespace velmora
