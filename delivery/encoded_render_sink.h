#pragma once

#include "delivery/audio_render_sink.h"

#include <filesystem>
#include <memory>

namespace velmora {

// A FLAC sink (16 or 24 bits per sample, checked by begin) encoding through
// the framework's FLAC writer into a hidden sibling that finish moves over the
// target. The target is resolved at once; an unresolvable path throws the file
// layer's filesystem error and no sink is made.
std::unique_ptr<AudioRenderSink> makeFlacRenderSink(const std::filesystem::path& target, int bitsPerSample);

// An Ogg Vorbis sink with the framework's quality option index (0-10, checked
// by begin); otherwise as the FLAC sink.
std::unique_ptr<AudioRenderSink> makeOggRenderSink(const std::filesystem::path& target, int qualityOptionIndex);

} // namespace velmora
