#pragma once

// What an audio delivery stages beside its destination (".<name>.<id>.partial") and
// how the next delivery into that folder knows what a killed one left there.

#include <string_view>

namespace velmora {

// True for what a killed audio delivery of this program leaves: its staging
// ".<name>.<id>.partial" (a file, or a folder of stems) with an id as the program
// draws them, 32 lowercase hexadecimal digits, and the hidden file an encoder
// writes beside such a staging (".<staging>.<kind>-<process id>-XXXXXX"). A name
// that merely looks like one (another id, no name, another ending) is not.
bool isAudioDeliveryLeftover(std::string_view name) noexcept;

} // namespace velmora
