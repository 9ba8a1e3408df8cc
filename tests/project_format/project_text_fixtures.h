#pragma once

// Songs for the project text tests: a rich song that holds every record kind,
// random valid songs from a seed, and helpers to read texts and catch refusals.

#include "model/song.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmora::tests {
// A small valid song: one 8-bar section, one MIDI track, one tempo point.
Song minimalSong();

// A song with every record kind of the project text: assets (16-bit and float),
// sections and chords with and without anchors, legacy and pattern tracks,
// plug-in slots, audio clips with tempo follow, warp maps and history, a
// sampler drum rack, a shared drum kit with retained sources, routing nodes,
// sends, automation, a frozen pair, master effects, markers, a loop range,
// tempo curves and ramps, song and pattern meters and step rows. Its audio
// sources hold `frames` frames (at least 96).
Song richSong(std::uint64_t frames = 96000);

// A valid song drawn from the seed: patterns, clips, notes, controllers,
// chords, tempos, meters, markers, step rows and texts that need escapes.
Song randomSong(std::uint64_t seed);

// The message of the exception the action throws, or "" when it returns.
std::string failureOf(const std::function<void()>& action);

// Writes the song as version-14 (or 13) text with embedded media.
std::string projectText(const Song& song, int version = 14);

// Replaces the first occurrence of `from` (which must occur) with `to`.
std::string replaceOnce(std::string text, std::string_view from, std::string_view to);
} // namespace velmora::tests
