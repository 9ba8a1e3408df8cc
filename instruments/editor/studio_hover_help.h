#pragma once

// What a built-in editor tells the workspace's hover-help strip about the
// component under the pointer (or with keyboard focus): a title, a sentence of
// help and the exact current value. The studio editor and the Sound Lab editor
// answer it. Message thread only.

#include <cstdint>
#include <string>

namespace juce {
class Component;
}

namespace velmora {

struct StudioHoverHelp {
    std::string title;
    std::string description;
    std::string detail; // left empty by the built-in editors
    std::string value;
    std::int64_t firstNumber = 0; // left 0 by the built-in editors
    std::int64_t secondNumber = 0;
};

class StudioHoverHelpProvider {
public:
    virtual ~StudioHoverHelpProvider() = default;
    virtual StudioHoverHelp hoverHelpFor(const juce::Component* target) const = 0;
};

} // namespace velmora
