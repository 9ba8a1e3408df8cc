#pragma once

// The PCM devices the ALSA library names in its device hints: the cards' own devices
// ("hw:CARD=PCH,DEV=0"), their plug-in forms and the configuration's own PCMs, each
// with the description and direction the configuration gives it.

#include <string>
#include <vector>

namespace velmora {

struct AlsaPcmHint {
    std::string name; // what opens the device, such as "hw:CARD=PCH,DEV=0"
    std::string description; // may hold line breaks; empty when none is given
    std::string direction; // "Input", "Output", or empty for both
};

// In the library's order; empty when it cannot list them. Never throws.
std::vector<AlsaPcmHint> alsaPcmHints() noexcept;

} // namespace velmora
