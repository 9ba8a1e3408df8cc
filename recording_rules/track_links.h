#pragma once

// What a track's sound reaches, and emptying a track copied for a new take.

#include <set>
#include <string>

#include "model/track.h"

namespace velmora {

struct Song;

// Adds the track's kit owner, its output, its send targets and its sampler's and pads'
// outputs to `ids`; empty identities are skipped. The take and comp checks share it.
void collectIds(const Track& track, std::set<std::string>& ids);

// Grows `kept` until it holds everything its tracks and routing nodes play through: each
// kept track's links (collectIds), and the outputs and send targets of kept routing
// nodes; with `kitParts`, also the drum parts of a kept kit.
void keepSoundPath(const Song& song, std::set<std::string>& kept, bool kitParts);

// Empties the notes, controllers, phrases and audio and MIDI clips.
void clearContent(Track& track);

} // namespace velmora
