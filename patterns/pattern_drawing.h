#pragma once

// The two ways a pattern's notes change: editors that show the pattern replace its
// source lists (setPatternNotes, guarded by the pattern's revision), and edits made
// on a track's performance are carried back into the patterns that produced it
// (drawPatternNotes). Both commit with applyPatternEdit; every refusal is a
// std::runtime_error and leaves the song unchanged.

#include <cstdint>
#include <string>
#include <vector>

#include "model/song.h"

namespace velmora {

// Replaces a pattern's notes, controller events and length (negative: keep it) as an
// editor prepared them against `expectedRevision`. Locked source notes must come back
// unchanged. An edit that changes nothing commits nothing.
void setPatternNotes(Song& song, const std::string& patternId, std::uint64_t expectedRevision, std::vector<Note> notes,
                     std::vector<ControllerEvent> controllers, std::int64_t newLengthTicks);

// `song` holds performances edited from `before` (and nothing else changed): works out
// which source note each changed performance note came from, makes a pattern and a
// placement for notes drawn where no placement is, and refuses edits that linked
// placements, loops or locks cannot express. Does nothing unless only performances
// changed.
void drawPatternNotes(Song& song, const Song& before);

} // namespace velmora
