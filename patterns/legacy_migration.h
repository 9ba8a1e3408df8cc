#pragma once

// Legacy content (a MIDI track's own notes, controller events and phrases) turned
// into patterns and placements that sound the same, and the song of a new empty
// project.

#include <cstdint>
#include <string>

#include "model/song.h"

namespace velmora {

// Migrates one track (index 0 or more) or every track (negative index) that is a MIDI
// instrument track, not a kit-separated owner and without MIDI clips: one pattern and
// placement per MIDI region. Refusals pass through from the regions, source form,
// validation and expansion (std::runtime_error); on a refusal the song is unchanged.
void migrateTrackNotesToPatterns(Song& song, std::int32_t trackIndex);
void migrateAllTrackNotesToPatterns(Song& song);

// One drum-kit track with one empty four-bar pattern placed at the start, an 8-bar
// arrangement and the loop over the pattern. Never refuses.
Song makeBlankSong(const std::string& title, const SongSettings& settings);

} // namespace velmora
