#pragma once

// Whether an effect may be added to a channel now: a track, a bus or return, or
// (the empty identity) the master. The menus, the mixer and preset loading ask the
// same question, so the same refusal reaches the user from each of them.

#include <string>

namespace velmora {
struct Song;
}

namespace velmora::desktop {

// Empty when an effect may be added; else the sentence that says why not.
std::string validateEffectTarget(const Song& song, const std::string& ownerId);

} // namespace velmora::desktop
