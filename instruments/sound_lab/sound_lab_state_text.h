#pragma once

// A Sound Lab slot as the song saves it: a small descriptor in the slot's
// description text (instrument, factory preset, initial values) and, once the
// instrument has saved its sound, the whole patch as canonical Base64 of a
// little-endian record in the slot's state text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "instruments/sound_lab/sound_lab_patch.h"
#include "model/routing/plugin_state.h"

namespace velmora {

inline constexpr const char* soundLabPluginIdentity = "velmora.instrument.aisynth";
inline constexpr std::uint32_t soundLabRecordMagic = 0x41495359;
inline constexpr std::size_t soundLabMaxDescriptorBytes = 65535;
inline constexpr std::size_t soundLabMaxStateText = 1'398'104; // Base64 length of 1 MiB
inline constexpr std::size_t soundLabMaxRecordText = 256; // name or id bytes before the NUL

// The validated patch a slot carries: its saved state text when there is one (the
// descriptor is still checked in full), else its descriptor. Throws
// std::invalid_argument with the sentence of the first fault.
SoundLabPatch readSoundLabState(const PluginState& slot);

// False for a bypassed slot without reading anything; otherwise whether the slot's
// patch plays in Drums mode. A slot that does not read as a Sound Lab state throws
// (readSoundLabState's sentences): callers that treat such a slot as "not a drum
// instrument" catch std::invalid_argument themselves.
bool isSoundLabDrumMode(const PluginState& slot);

// Canonical Base64 only (standard alphabet, padding in the last group, discarded bits
// zero, no whitespace, at most soundLabMaxStateText characters).
std::vector<std::uint8_t> decodeSoundLabBase64(std::string_view text);

// Standard Base64 with padding; the form decodeSoundLabBase64 accepts.
std::string encodeSoundLabBase64(const std::vector<std::uint8_t>& bytes);

// The saved patch record: magic, version, tag, name, count, then every entry in id
// order. Validates the patch first (its sentences), so the reader accepts the result.
std::vector<std::uint8_t> writeSoundLabPatchRecord(const SoundLabPatch& patch);

// The state text of a slot holding this patch: Base64 of its record.
std::string writeSoundLabState(const SoundLabPatch& patch);

} // namespace velmora
