#pragma once

// Whole-song findings as the pattern edits compare them before and after an edit.
// This holds only the pattern finding so far: the other validators of the song
// (audio clips, markers, routing, automation, frozen tracks, samplers, shared kits,
// arrangement, tempo, chords and tracks) join it when they are built.

#include <string>
#include <vector>

#include "model/song.h"

namespace velmora {

struct SongIssue {
    std::string message;
    bool blocking = true; // false: an advisory warning that never stops an edit

    bool operator==(const SongIssue&) const = default;
};

// Never throws for a bad song: a refusal of a validator becomes a blocking finding.
std::vector<SongIssue> validateSong(const Song& song);

} // namespace velmora
