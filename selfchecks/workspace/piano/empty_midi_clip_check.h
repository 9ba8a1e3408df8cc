#pragma once

// The timeline's right-click offer of empty MIDI clips: the menu on an empty stretch of
// a MIDI lane and on a clip, the lengths, the four-bar default with its own pattern,
// clips after the song end that grow the song, gap fills, refusals over clips, drum
// kits before and after a split, a locked track, and Undo.

#include <ostream>

namespace velmora::selfchecks {

// Writes its one success line to `out`.
void emptyMidiClipSmokeTest(std::ostream& out);

} // namespace velmora::selfchecks
