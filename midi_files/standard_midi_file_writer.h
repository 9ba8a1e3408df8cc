#pragma once

// A song, one track or a tick range of it as the bytes of a format 1 Standard MIDI
// File at 960 ticks per quarter note: a conductor track (title, meters, key, tempo
// map, section markers) and one chunk per exported MIDI track. The same song and
// range always give the same bytes. Reads the song only; any thread.

#include <cstdint>
#include <vector>

#include "midi_files/midi_file_bytes.h"
#include "model/note.h"

namespace velmora {

struct Song;
struct Track;

struct MidiExportRange {
    std::int32_t track = -1; // -1: every MIDI track
    std::int64_t fromTick = 0;
    std::int64_t toTick = -1; // negative: the song end
    bool rebase = false; // true: the file's tick 0 is fromTick

    bool operator==(const MidiExportRange&) const = default;
};

struct MidiChannelPlan {
    std::vector<std::int32_t> ports; // one per song track, audio tracks included
    std::vector<std::int32_t> channels;
    bool usesPorts = false;
};

// Resolves a negative end to the song length and refuses a bad track index or range
// (std::runtime_error).
MidiExportRange validateMidiExportRange(const Song& song, MidiExportRange range);

// Refuses an export without any MIDI track to write (std::runtime_error).
void requireMidiTracks(const Song& song, const MidiExportRange& range);

// Refuses same-pitch notes nested inside each other, whose durations MIDI's
// first-in, first-out note-offs would change (std::runtime_error).
void checkNestedSamePitchNotes(const Song& song, const MidiExportRange& range);

MidiChannelPlan planMidiChannels(const Song& song);

// The notes a track sounds: audible, chance-kept and with repeats expanded, within the
// song (std::invalid_argument for damaged notes).
std::vector<Note> expandExportNotes(const Song& song, const Track& track);
// The same, clipped to the range and sorted by start, pitch and length.
std::vector<Note> exportTrackNotes(const Song& song, const Track& track, const MidiExportRange& range);

// The whole file; stores the resolved range back into `range`.
MidiBytes writeStandardMidiFile(const Song& song, MidiExportRange& range);

} // namespace velmora
