#pragma once

// The words the studio editor shows around each parameter of a built-in
// instrument or stock effect: the help sentence, the upper-case section label
// and the ids some effects place first. Pure functions of the processor kind
// and the parameter id; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A drum pad id loses everything up to its first "." (pad3.decay reads decay).
std::string parameterHelpText(std::string_view kind, std::string_view id);
std::string parameterSectionName(std::string_view kind, std::string_view id);
// Empty for kinds without a fixed order.
const std::vector<std::string>& preferredControlOrder(std::string_view kind);

} // namespace velmora
