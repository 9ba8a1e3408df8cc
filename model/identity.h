#pragma once

#include <string>
#include <string_view>

namespace velmora {

// A new opaque identity: the prefix ("clip-", "audio-track-", "audio-",
// "warp-", "beat-") followed by 32 lowercase hexadecimal digits, four random
// 32-bit words from the system's non-deterministic generator, each zero-padded
// to eight digits. No clock, counter or process number enters it, and it is
// not checked against identities already in use. Any thread.
// Throws std::system_error when the random generator fails.
std::string makeIdentity(std::string_view prefix);

} // namespace velmora
