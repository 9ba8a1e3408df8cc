#pragma once

// The ten stock effects and their parameter sets: what the effect processor,
// its DSP, the state blob and the factory presets address by id or position.
// Plain C++, no JUCE.

#include "instruments/voices/instrument_parameters.h"

#include <optional>
#include <string_view>
#include <vector>

namespace velmora {

enum class EffectKind { eq, compressor, saturation, delay, reverb, limiter, chorus, filter, bitcrusher, gate };

// "eq", "compressor", ... (exact bytes); nothing for any other text.
std::optional<EffectKind> effectKindFromText(std::string_view kind);
const char* effectKindText(EffectKind kind);
// "EQ", "Rhythmic Gate", otherwise the kind with a capital first letter.
const char* effectDisplayName(EffectKind kind);

// The kind's parameters in their fixed order, continuous ranges (step 0).
// Built once, thread-safely.
const std::vector<InstrumentParameterSpec>& effectParameterSpecs(EffectKind kind);

// Parameters added before "character": the position of "character".
int effectLegacyParameterCount(EffectKind kind);

// Positions within each kind's list.
namespace effect_parameter {
namespace eq {
inline constexpr int low = 0, mid = 1, high = 2, frequency = 3;
}
namespace compressor {
inline constexpr int threshold = 0, ratio = 1, attack = 2, release = 3, makeup = 4, knee = 6, mix = 7, sidechainHP = 8;
}
namespace saturation {
inline constexpr int drive = 0, mix = 1, output = 2;
}
namespace delay {
inline constexpr int time = 0, feedback = 1, mix = 2, sync = 3, division = 4;
}
namespace reverb {
inline constexpr int size = 0, damping = 1, mix = 2, width = 3;
}
namespace limiter {
inline constexpr int ceiling = 0, release = 1;
}
namespace chorus {
inline constexpr int rate = 0, depth = 1, mix = 2;
}
namespace filter {
inline constexpr int mode = 0, cutoff = 1, resonance = 2, mix = 3;
}
namespace bitcrusher {
inline constexpr int bits = 0, downsample = 1, mix = 2;
}
namespace gate {
inline constexpr int division = 0, depth = 1, duty = 2, offset = 3, smooth = 4;
}
} // namespace effect_parameter

} // namespace velmora
