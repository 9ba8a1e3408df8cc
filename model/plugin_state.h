#pragma once

#include <string>

namespace velmora {

// The saved state of one instrument or effect slot.
struct PluginState {
    std::string id; // unique within its track
    std::string name;
    std::string format;
    std::string identifier;
    std::string descriptionXml; // at most 1 MiB
    std::string state;          // canonical Base64, at most 16 MiB decoded
    bool bypassed = false;
    bool instrument = false;

    bool operator==(const PluginState&) const = default;
};

} // namespace velmora
