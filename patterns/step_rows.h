#pragma once

// Step rows: the per-pitch rows of an instrument in the Steps editor, with a name,
// mute and solo. The settings belong to the instrument, so every pattern and clip it
// plays shares them, and a drum part reads and writes those of its kit owner.
// Refusals are std::runtime_error with the user's sentence.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/song.h"

namespace velmora {

// The model keeps the settings of one row as Track::stepRows values.
using StepRowSettings = StepRow;

void checkStepRowPitch(std::int32_t pitch);
// The stored-text rule (at most 128 bytes, no NUL, valid UTF-8), then a single line.
void checkStepRowName(std::string_view name);

bool isBuiltinDrumSynth(const Track& track);
bool isSoundLabDrumInstrument(const Track& track);

// The track that asks (not its owner), after the pitch, track and owner checks.
const Track& resolveStepRowTrack(const Song& song, std::string_view trackId, std::int32_t pitch);
StepRowSettings stepRowFor(const Song& song, std::string_view trackId, std::int32_t pitch);

// Change the owner's row in place; true when the song changed (the owner's revision
// then rises by one). All checks run before anything is changed.
bool setStepRow(Song& song, std::string_view trackId, std::int32_t pitch, const StepRowSettings& settings);
bool renameStepRow(Song& song, std::string_view trackId, std::int32_t pitch, const std::string& name);
bool setStepRowMuted(Song& song, std::string_view trackId, std::int32_t pitch, bool muted);
bool setStepRowSoloed(Song& song, std::string_view trackId, std::int32_t pitch, bool soloed);

// One byte per pitch: 1 sounds, 0 silent. A drum part without its owner plays nothing.
std::array<std::uint8_t, 128> audibleStepRows(const Song& song, const Track& track);

// Whether one step row sounds after its instrument's mute and solo; false for
// a pitch outside 0..127.
bool isStepRowAudible(const Song& song, const Track& track, std::int32_t pitch);

// The row's own name, a drum rack pad's name, a built-in drum pad name, or the note name.
std::string stepRowName(const Song& song, const Track& track, std::int32_t pitch);

// The ascending pitches the Steps editor shows as rows for a track and (optionally) the
// pattern being edited.
std::vector<std::int32_t> channelRackRowPitches(const Song& song, const Track& track, const MidiPattern* pattern);

void validateStepRowSettings(const Song& song);

} // namespace velmora
