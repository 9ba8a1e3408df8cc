#pragma once

// A MIDI take is recorded against the song as it was when the take began, but kept in
// the current song. These checks refuse the take when anything it depends on changed
// meanwhile: the timing, or anything on the armed track's sound path (the track, its
// kit and kit parts, the buses and returns it reaches, their patterns and automation).

#include <set>
#include <string>
#include <vector>

#include "model/song.h"

namespace velmora {

// Refuses with std::invalid_argument, whose sentence says the take is retained.
void verifyMidiTakeContext(const Song& current, const Song& takeStart, const std::string& armedTrackId);

// Copies of the song's automation lanes whose target is in `ids`, sorted by lane identity.
std::vector<AutomationLane> automationLanesOnPath(const std::set<std::string>& ids, const Song& song);

} // namespace velmora
