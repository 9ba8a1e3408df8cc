#pragma once

// Pitch editing of one audio clip: which clip and which window of which asset
// the pitch editor works on, the check that the clip still plays the analysed
// audio, and the command that corrects the clip's pitch and replaces its
// source in one move, keeping the earlier state in the clip's processing
// history ("Pitch correction"). Works on the song the caller passes (the pitch
// editor's private copy). Refusals are std::invalid_argument with the user's
// sentence; a cancel is AudioPitchCancelled; either way the song is unchanged.

#include <string>
#include <string_view>
#include <vector>

#include "audio_processing/pitch/audio_pitch_correction.h"
#include "model/song.h"

namespace velmora {

// The audio clip being pitch-edited, refused when gone or not editable. Any thread; reads only.
const AudioClip& requirePitchClip(const Song& song, int trackIndex, std::string_view clipId);

// What the pitch editor analyses when it opens: the clip's original window for
// a tempo-following clip, else its asset window.
AudioPitchSource audioClipPitchSource(const Song& song, int trackIndex, std::string_view clipId);

// Refuses when the clip no longer plays the analysed audio (the same asset
// object, start and length), then validates the edit list.
void requireCurrentPitchSource(const Song& song, int trackIndex, std::string_view clipId,
                               const AudioPitchAnalysis& analysis, const std::vector<AudioPitchNote>& edits);

// Renders the correction (progress 0 to 0.8), splices it into a copy of the
// whole recording (0.8 to 0.9) and gives the clip the new asset; the song is
// replaced only when something was corrected.
AudioPitchResult correctAudioClipPitch(Song& song, int trackIndex, const std::string& clipId,
                                       const AudioPitchAnalysis& analysis, const std::vector<AudioPitchNote>& edits,
                                       const AudioPitchRenderOptions& options, const AudioCleanupCallbacks& callbacks);

} // namespace velmora
