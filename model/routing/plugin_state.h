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
    std::string state; // canonical Base64, at most 16 MiB decoded
    bool bypassed = false;
    bool instrument = false;

    bool operator==(const PluginState&) const = default;

    // A built-in stock limiter in an effect slot (bypassed or not).
    bool isStockLimiter() const;
    // The visible input-gain insert linked to the limiter slot `limiterId`: a
    // built-in stock compressor in an effect slot whose description names the
    // limiter in "limiterInputGainFor".
    bool isLinkedInputGainFor(const std::string& limiterId) const;
};

} // namespace velmora
