#pragma once

// The compatible form of a song: what a version-13 project text can hold. That
// version has no step rows, so a pattern placed where rows mute different
// sounding pitches is split into one variant per audible-pitch mask, muted notes
// keep their place at probability 0, row names become drum-rack pad names and
// the rows are dropped. The conversion is deterministic (same song, same
// result, identities and order included) because opening a package converts
// the Windows-state song again and compares it with the manifest's song.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace velmora {
struct MidiClip;
struct Song;
struct Track;

inline constexpr std::size_t compatiblePatternVariantLimit = 4096;
inline constexpr std::uint64_t compatibleMidiEventLimit = 1000000;
inline constexpr std::string_view compatiblePatternPrefix = "windows-compatible-pattern-";

// One byte per pitch.
using PitchMask = std::array<std::uint8_t, 128>;
// Pattern identity to the pitches its notes use.
using UsedPitchTable = std::map<std::string, PitchMask>;

// The mask of one placement: 1 for every pitch the pattern does not use, else
// whether the pitch sounds (after the clip's transpose) through the track's
// step rows. Throws std::runtime_error for a missing pattern or a sounding
// pitch outside 0..127.
PitchMask soundingPitchMask(const Song& song, const Track& track, const MidiClip& placement,
                            const UsedPitchTable& usedPitches);

// The compatible song; the input is not changed. Throws std::runtime_error
// for the variant and event limits and invalid placements, and whatever the
// project limits refuse.
Song makeCompatiblePatterns(const Song& song);
} // namespace velmora
