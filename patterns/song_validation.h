#pragma once

// Whole-song validation: every rule of the song as a list of findings, the gate of
// part edits and of the pattern and note edits.
//
// It lives in patterns/, not model/, because it runs the pattern, shared-kit and
// sampler validators (patterns/ and instruments/), which sit above the model.

#include <cstdint>
#include <string>
#include <vector>

#include "model/song.h"

namespace velmora {

struct SongIssue {
    std::string message;
    bool blocking = true; // false: an advisory warning that never stops an edit

    bool operator==(const SongIssue&) const = default;
};

// The findings in a fixed order: the validators of audio clips, markers, routing with
// automation and frozen pairs, samplers, shared kits and patterns (one blocking finding
// each at most), then the arrangement, sections, tempo, key, chord lane and tracks.
// Never throws for a bad song (only allocation failure passes): a refusal of a
// validator, and a meter list the meter map refuses, become blocking findings.
std::vector<SongIssue> validateSong(const Song& song);

// The display name of a musical role (read as unsigned): "Kick" ... "Arpeggio", else
// "Unknown".
std::string trackRoleName(std::int32_t role);

} // namespace velmora
