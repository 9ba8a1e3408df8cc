#pragma once

// Audio to MIDI: the confirmed notes of a pitch-edited recording become a new
// melodic track holding one pattern clip over the audio clip, each note where
// the clip plays it, at the nearest semitone of its corrected pitch and with a
// velocity from its level. The audio clip is not changed. Works on a private
// copy of the song and replaces the caller's song only at the end; refusals
// are std::invalid_argument (or the pattern edits' own), a cancel is
// AudioPitchCancelled.

#include <string>
#include <vector>

#include "audio_processing/pitch/audio_pitch_analysis.h"
#include "model/song.h"

namespace velmora {

// The enabled notes in absolute ticks, sorted by start, overlaps trimmed.
std::vector<Note> midiNotesFromPitchNotes(const Song& song, int trackIndex, const std::string& clipId,
                                          const AudioPitchAnalysis& analysis, const std::vector<AudioPitchNote>& edits);

// Adds the track, its pattern and the clip as one change of the song.
MidiClipRef audioPitchToMidi(Song& song, int trackIndex, const std::string& clipId, const AudioPitchAnalysis& analysis,
                             const std::vector<AudioPitchNote>& edits, const AudioCleanupCallbacks& callbacks);

} // namespace velmora
