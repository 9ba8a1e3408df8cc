#pragma once

// Freezing: an instrument track's live sound replaced by a render of it, keeping the
// track restorable. The MIDI track stays as the frozen pair's source (muted, unsoloed,
// locked, otherwise untouched); a new audio track plays the render and takes over the
// source's mixer values, effects, output, sends and mixer automation. Pure operations
// on Song values, any thread; refusals are std::invalid_argument with the user's
// sentence, and a song is changed only when everything succeeded. The render itself
// (makeFreezeRenderSong played by an offline render) is engine/freeze/track_freeze.h.

#include <memory>
#include <string>

#include "model/song.h"

namespace velmora {

struct AudioAsset;

// Throws when the track cannot be frozen (missing, shared kit, audio, no notes, already
// paired, separate sampler outputs).
void validateFreezeSource(const Song& song, const std::string& trackId);

// The song the freeze renders: the source alone, dry, at unity gain into a plain
// master, with only its instrument's own automation.
Song makeFreezeRenderSong(const Song& song, const std::string& trackId);

// Turns the track into a frozen pair playing `render`, which was made from
// `renderedFrom` (which must equal `song`). Returns the pair's identity.
std::string freezeInstrumentTrack(Song& song, const Song& renderedFrom, const std::string& trackId,
                                  std::shared_ptr<const AudioAsset> render);

// prefix + monotonic nanoseconds + "-" + a process-wide counter (first value 1).
std::string makeFreezeIdentity(const char* prefix);

} // namespace velmora
