#pragma once

// The parameter values that a factory preset sets, for both sound generations:
// legacyFactoryPresetValues for first-generation descriptions (soundVersion 1),
// factoryPresetValues for the current generation. A map holds only the
// parameters the preset sets; the caller decides what happens to the rest.
// Both look the identity up in the factory preset catalogue first, so an
// unknown identity throws std::invalid_argument "Unknown Velmora factory preset.".

#include <map>
#include <string>

namespace velmora {

using ParameterValueMap = std::map<std::string, float>; // by byte-wise id order

ParameterValueMap legacyFactoryPresetValues(const std::string& identity);
ParameterValueMap factoryPresetValues(const std::string& identity);

} // namespace velmora
