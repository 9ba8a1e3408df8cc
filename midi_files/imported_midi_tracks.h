#pragma once

// Imported MIDI into song content: a file's tracks become new, unlocked MIDI
// instrument tracks at an insertion tick with their notes in patterns played by
// MIDI clips, and, when the user chose it, the file's tempo and meter take over
// its span. Both work on a copy: a refusal leaves the song as it was. They run
// on the import's job thread on a song no other thread sees.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "midi_files/midi_file_import.h"

namespace velmora {

struct Song;

struct ImportedMidiTracks {
    std::vector<std::string> trackIds; // in the order of the file's tracks
    std::vector<std::string> clipIds; // track by track
    std::int64_t endTick = 0; // insertion tick + the file's length

    bool operator==(const ImportedMidiTracks&) const = default;
};

// `key` is the import's new identity ("import-" and 32 hexadecimal digits); every
// identity made here starts with it. Throws std::runtime_error.
ImportedMidiTracks addImportedMidiTracks(Song& song, const MidiFileImport& file, std::int64_t tick,
                                         std::string_view key);

// Renders the song's tempo-following audio clips again for its current tempo map;
// throws its own sentence when `cancelled` turns true or a clip cannot follow.
using TempoAudioRefresh = std::function<void(Song&, const std::function<bool()>& cancelled)>;

// The song takes over the file's tempo and meter over [tick, tick + file length],
// keeps fixed-speed audio at its saved times, and has tempo-following audio
// rendered again through `refresh` when the new map no longer matches it. The
// caller drops its working song on any refusal.
void takeOverImportedMidiTiming(Song& song, const MidiFileImport& file, std::int64_t tick,
                                const std::function<bool()>& cancelled, const TempoAudioRefresh& refresh);

} // namespace velmora
