#pragma once

// Brings the rendered audio of every tempo-following clip up to date with the
// song's tempo map, the clip's placement, trim, direction and warp markers.
// The one place where tempo-following audio is rendered: each edit that can
// change tempo or such a clip calls it on its working copy before commit.

#include <functional>

#include "model/song.h"

namespace velmora {

// A transaction on a private copy of the song, moved into `song` only when
// every clip succeeded. Clips already current are left alone (a song whose
// clips are all current is not even copied); linked stems render together in
// one pass; identity renders play the original directly; earlier renders are
// reused while their timing still holds. `cancel` (may be empty) is asked
// before each clip, before the commit and during a render. Refusals are
// std::invalid_argument; a cancel is std::runtime_error ("Tempo-follow
// rendering cancelled." between clips, "Audio processing cancelled." inside
// a render). Any thread; no locks.
void refreshTempoAudioClips(Song& song, std::function<bool()> cancel);

} // namespace velmora
