#pragma once

// Recording cleanup of one audio clip: which window of which asset the clip
// plays, and the command that cleans that window and replaces the clip's
// source in one move, keeping the earlier state in the clip's processing
// history ("Recording cleanup"). Works on the song the caller passes (the
// cleanup editor's private draft), never on a document session. Refusals are
// std::invalid_argument with the user's sentence; a cancel is
// AudioCleanupCancelled; either way the song is unchanged.

#include <string>
#include <string_view>

#include "audio_processing/cleanup/audio_cleanup.h"
#include "audio_processing/cleanup/noise_reduction.h"
#include "model/song.h"

namespace velmora {

// The audio clip to clean, refused when it is gone or cannot be edited
// (locked track, clip or section). Any thread; reads only.
const AudioClip& requireCleanupClip(const Song& song, int trackIndex, std::string_view clipId);

// The clip's original window for a tempo-following clip, else its asset
// window. Any thread; reads only.
AudioSourceRange audioClipCleanupSource(const Song& song, int trackIndex, std::string_view clipId);

// Puts processed audio of the source's full length in place of the clip's
// source: the original of a tempo-following clip (which then counts as not
// rendered), else the clip's asset.
void replaceProcessedClipSource(AudioClip& clip, const SharedAudioAsset& replacement);

// Cleans the clip and changes the song only when it succeeds and produced new
// audio. Progress: 0 to 0.8 processing, 0.8 to 0.9 the splice, then 1. The
// result's window is the cleaned audio of the clip's window.
AudioCleanupResult cleanupAudioClip(Song& song, int trackIndex, const std::string& clipId,
                                    const AudioCleanupOptions& options, const AudioNoiseProfile* profile,
                                    const AudioCleanupCallbacks& callbacks);

} // namespace velmora
