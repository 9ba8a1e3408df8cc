#pragma once

// The framework's ALSA device type lists a capture device by its description (with
// numbers on repeated ones), which names no device: two identical interfaces differ
// only by the order they are listed in. Each listed name is paired here with the
// ALSA PCM it opens, which does name the device ("hw:CARD=PCH,DEV=0").

#include <map>
#include <string>
#include <vector>

#include "platform/audio/alsa_pcm_hints.h"

namespace velmora {

// The capture names the framework's ALSA type makes of these hints (read right after
// its own scan, so both see the same devices), each with the PCM name behind it.
std::map<std::string, std::string> alsaCapturePcmsByName(const std::vector<AlsaPcmHint>& hints);

} // namespace velmora
