#pragma once

// The song every new workspace starts with and File > New project installs: a
// 32-bar "Modern synth-pop" arrangement with a drum kit, five instrument tracks
// with empty four-bar patterns, two audio tracks, a shared reverb and a shared
// delay return, and an EQ and a limiter on the master channel.

#include "model/song.h"

namespace velmora::desktop {

// A fixed recipe of model operations: two songs it returns differ at most in the
// identities those operations make. Their failures pass to the caller unchanged.
Song makeModernSynthPopSong();

} // namespace velmora::desktop
