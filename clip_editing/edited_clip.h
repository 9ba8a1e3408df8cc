#pragma once

// The MIDI clip the note editors edit on a track. The piano roll and Steps both read it,
// so a track chosen without clicking one of its clips opens the same pattern in both.

#include <string>

#include "model/song.h"

namespace velmora {

// The selected clip when it is one of the track's MIDI clips, else the track's first MIDI
// clip; null for an audio track or a track without MIDI clips.
const MidiClip* editedMidiClip(const Track& track, const std::string& selectedClipId);

} // namespace velmora
