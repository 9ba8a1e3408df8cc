#pragma once

// The text of a ".vlmgroove" file: a magic line, the quoted name, the cycle,
// grid and step count, then one line per step. Read as whitespace-separated
// tokens, written with 17 significant digits so every value reads back
// exactly. Refusals are std::invalid_argument with the user's sentence.

#include <cstddef>
#include <string>
#include <string_view>

#include "audio_processing/groove/groove_template.h"

namespace velmora {

inline constexpr std::size_t grooveTemplateTextLimit = 65536;

GrooveTemplate readGrooveTemplate(std::string_view text);
std::string writeGrooveTemplate(const GrooveTemplate& groove);

} // namespace velmora
