#pragma once

// The pattern menu's song edits: the numbered resize, transpose and humanize commands,
// repeating a clip's pattern to the song end as linked copies, and setting a pattern's
// name and length with its clip following. Each works on the song it is given; a
// refusal is the user's sentence and the caller's edit pipeline drops the copy.

#include <cstdint>
#include <optional>
#include <string>

#include "model/song.h"

namespace velmora {

// 4, 5, 6: resize to 1, 4 or 8 bars of the pattern's own meter (a held pedal is released
// at the new end); 7, 8: every unlocked note an octave up or down; 9: the unlocked
// notes' velocities humanized by a fixed sequence, the same on every run.
void runPatternCommandEdit(Song& song, const std::string& patternId, int command);

// Places linked copies of the clip's pattern after the clip up to the song end, skipping
// stretches other clips hold. Returns the number of copies (0: nothing changed).
int repeatPatternToSongEndEdit(Song& song, const MidiClipRef& clip);

struct PatternLengthOutcome {
    bool clipResized = false;
    bool clipBlocked = false;
};

// Sets the pattern's name (an empty name keeps it) and its length in bars of its own
// meter; `follow` is the edited clip, which takes the new length when it showed the
// whole pattern and nothing is in the way.
PatternLengthOutcome setPatternNameAndLengthEdit(Song& song, const std::string& patternId, const std::string& name,
                                                 int bars, const std::optional<MidiClipRef>& follow);

// The pattern's length in whole bars of its own meter, a started bar counted.
int patternBarsRoundedUp(const MidiPattern& pattern);

} // namespace velmora
