#pragma once

// Parts: tracks seen as musical roles of the arrangement. Adding and removing them
// ends in the validation gate, which refuses an edit whose song has a blocking finding.
// Every refusal is a std::runtime_error; the song is changed only on success.
//
// These edits live in patterns/, not document/, because a new part starts with
// phrases or a pattern placed through the clip placement code here, and because
// the pattern edits below the document end in the same validation gate.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/song.h"

namespace velmora {

// A new MIDI part of the role (0-7) with the role's program, gain and channel, and
// starting phrases or a starting pattern; it becomes the last track.
void addPart(Song& song, std::int32_t role, const std::string& name);

// Removes the part and every send and automation lane aimed at it, after the kit,
// freeze, lock and locked-section refusals.
void removePart(Song& song, std::int32_t trackIndex);

// "Select an existing part before editing." for an index outside the tracks.
Track& requirePart(Song& song, std::int32_t trackIndex);

// Without leading and trailing spaces, tabs, carriage returns and line feeds.
std::string trimWhitespace(std::string_view text);

// Refuses with "The edit was not applied: " and the first blocking finding of
// whole-song validation; advisory findings never stop an edit.
void applySongEdit(const Song& song);

// Removes every send aimed at the destination, keeping the order of the others, and
// collects the removed sends' identities. Returns how many were removed.
std::size_t removeSendsTo(std::vector<Send>& sends, const std::string& destinationId,
                          std::unordered_set<std::string>& removed);

} // namespace velmora
