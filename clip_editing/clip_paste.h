#pragma once

// Pasting clipboard records back into a song. Pasted audio clips take new
// identities from a prefix made once per command; pasted MIDI placements are linked
// copies of their patterns within one document session, or play one recreated
// pattern per source pattern otherwise. Refusals are std::runtime_error with the
// user's sentence and leave the song as it was.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "clip_editing/clip_clipboard.h"
#include "clip_editing/clip_selection.h"

namespace velmora {

inline constexpr std::int64_t lastArrangeableTick = 115'200'000;

// `kind` ("paste-", "duplicate-") followed by the 32 lowercase hexadecimal digits of
// a random version-4 UUID. Throws std::system_error when the system has no randomness.
std::string makeClipIdentityPrefix(std::string_view kind);

// The playhead rounded to the grid (halves away from zero), never before tick 0.
std::int64_t pasteTickAt(const Song& song, double playheadSeconds, std::int64_t gridTicks);

// Pastes one clipboard into one track so that its earliest clip starts at `tick`;
// the identities of the pasted clips in clipboard order.
std::vector<std::string> pasteClipClipboard(Song& song, const ClipClipboard& clipboard, int trackIndex,
                                            std::int64_t tick, std::uint64_t sessionIdentity,
                                            const std::string& identityPrefix);

// The MIDI half of pasteClipClipboard: one new placement per copied one.
std::vector<MidiClipRef> pasteMidiPlacements(Song& song, const ClipClipboard::MidiCopy& copy, int trackIndex,
                                             std::int64_t tick, std::uint64_t sessionIdentity);

// Pastes every track of a multi-track clipboard back onto the track it came from,
// found by identity, each at `tick` plus its distance from the earliest copied clip.
// Appends a reference per pasted clip to `pasted`; pastes nothing when a source
// track is gone.
void pasteOntoSourceTracks(Song& song, const MultiTrackClipboard& clipboard, std::int64_t tick,
                           std::uint64_t sessionIdentity, const std::string& identityPrefix,
                           std::vector<TimelineClipRef>& pasted);

// The room value every paste passes: tick + 2 x span - the song's length.
std::int64_t pasteRoomValue(const Song& song, std::int64_t tick, std::int64_t spanTicks);

// Gives the song room, runs the paste step, then keeps the song's length unless
// its clips now end later, in which case it grows to whole bars that hold them.
std::vector<std::string> pasteAndGrowSong(Song& song, std::int64_t roomValue,
                                          const std::function<std::vector<std::string>(Song&)>& step);

} // namespace velmora
