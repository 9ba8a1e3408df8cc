#pragma once

// The visible input gain of a stock limiter: a stock compressor at ratio 1:1
// placed directly before the limiter, whose makeup gain (0 to +24 dB) is the
// boost. It is an ordinary insert saved with the project; the link is the
// attribute "limiterInputGainFor" of its description, naming the limiter's slot.
// Pure operations on song data, run inside an edit.

#include "model/routing/plugin_state.h"

#include <map>
#include <string>
#include <vector>

namespace velmora {

inline constexpr float limiterInputGainMaxDb = 24.0f;
inline constexpr std::size_t limiterInputGainInsertLimit = 8;

// A new stock effect slot of the kind (fresh slot id) whose description holds
// one PARAM element per initial value, in key order. Throws std::invalid_argument
// "Invalid stock effect initial parameter." for an id with characters other than
// letters, digits, "." and "_", or a non-finite value; the kind's own refusal
// ("Unknown Velmora stock effect.") for an unknown kind.
PluginState stockEffectPresetText(const std::string& kind, const std::map<std::string, double>& initialValues);

// The insert for the limiter at gainDb: stock compressor, ratio 1, makeup gainDb,
// mix 1, named "Limiter input gain", linked to the limiter's slot id. Throws
// std::invalid_argument "Choose a stock limiter and input gain from 0 to 24 dB.".
PluginState makeLimiterInputGainInsert(const PluginState& limiter, float gainDb);

// Inserts a unity-gain insert directly before the limiter and returns its slot
// id. Throws std::runtime_error with the user's sentence (limiter gone, bypassed
// or not a stock limiter; an insert already linked; a linked compressor already
// directly before it; eight inserts already) and then changes nothing.
std::string addLimiterInputGain(std::vector<PluginState>& effects, const std::string& limiterId);

// After a track was duplicated: points the copy's input-gain inserts at the
// copy's limiters. Lists that do not correspond slot for slot (apart from the
// slot ids) stay unchanged. Never fails.
void relinkLimiterInputGains(const std::vector<PluginState>& source, std::vector<PluginState>& copy);

} // namespace velmora
