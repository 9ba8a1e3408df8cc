#pragma once

// The services the clip processing edits (consolidate, normalize, edge
// stretch) share with tempo-following rendering: the processed-audio budget,
// the refresh of stale tempo-following renders, and the straight-line timing
// render of one clip. Kept in one place so that the full tempo-following
// renderer replaces exactly this file. Calling thread; refusals are
// std::invalid_argument with the user's sentence.

#include <cstdint>
#include <functional>

#include "model/song.h"

namespace velmora {

// Refuses float audio of frames x channels that the song cannot hold beside
// every source its clips and their histories retain. Reads only.
void checkProcessedAudioBudget(const Song& song, std::uint64_t frames, std::uint64_t channels);

// Brings every stale tempo-following render up to date. This build has no
// tempo-following renderer yet: a song with a stale render is refused, and a
// song whose renders are current is left as it is.
void refreshTempoAudioClips(Song& song, std::function<bool()> cancel);

// The clip's source window time-stretched without changing pitch into
// `frames` frames along the straight line p -> p x clip frames / frames, as a
// new asset named after the clip with " · Tempo render". Always in source
// order: a reversed clip's caller turns it round.
SharedAudioAsset renderStraightClipTiming(const AudioClip& clip, std::uint64_t frames);

} // namespace velmora
