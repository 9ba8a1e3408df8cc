/*
 * Counts up from 1; the insert is both the test and the reservation of the name.
 */
#include "recording_rules/unique_names.h"

namespace velmora {

std::string makeUniqueName(const std::string& prefix, std::set<std::string>& used)
{
    for (std::uint64_t n = 1;; ++n) {
        std::string candidate = prefix + std::to_string(n);
        if (used.insert(candidate).second)
            return candidate;
    }
}

} // namespace velmora
