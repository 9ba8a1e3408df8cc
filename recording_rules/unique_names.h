#pragma once

// Readable identities for what a recorded take adds: a prefix and the smallest free
// number from 1 ("recorded-track-1", "recorded-track-2", ...).

#include <set>
#include <string>

namespace velmora {

// The prefix followed directly by the smallest n >= 1 whose text is not in `used`;
// the text is added to `used`.
std::string makeUniqueName(const std::string& prefix, std::set<std::string>& used);

} // namespace velmora
