#pragma once

#include "delivery/audio_render_sink.h"

#include <filesystem>
#include <memory>

namespace velmora {

// A constant-bit-rate stereo MP3 sink through LAME (128, 192, 256 or 320
// kbit/s at 44.1 or 48 kHz, checked by begin). The file starts with LAME's tag
// frame for the whole stream, written back in finish; no ID3 tag. It writes a
// hidden sibling that finish moves over the target. The target is resolved at
// once; an unresolvable path throws the file layer's filesystem error.
std::unique_ptr<AudioRenderSink> makeMp3RenderSink(const std::filesystem::path& target, int bitrateKbps);

} // namespace velmora
