#pragma once

#include "delivery/audio_render_sink.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace velmora {

// A WAV sink (16-bit or 24-bit PCM, 32-bit float; RF64 above 4 GiB of data)
// that writes a hidden sibling of the target and moves it over the target
// only in finish. The encoding is checked by begin.
std::unique_ptr<AudioRenderSink> makeFileRenderSink(const std::filesystem::path& target, WavEncoding encoding);

// A 24-bit AIFF sink with the same publication rule.
std::unique_ptr<AudioRenderSink> makeAiffRenderSink(const std::filesystem::path& target);

// Writes a whole stereo buffer to a WAV file through a file render sink:
// begin with the buffer's length, one write, finish. Vectors of different
// lengths throw "Cannot export malformed audio buffer." before anything is made.
void exportAudioBuffer(const std::vector<float>& left, const std::vector<float>& right, double sampleRate,
                       const std::filesystem::path& target, WavEncoding encoding);

// The same for any rendered stereo buffer with `left`, `right` and
// `sampleRate` members (the engine's rendered audio, for example).
template <typename StereoBuffer>
void exportAudioBuffer(const StereoBuffer& buffer, const std::filesystem::path& target, WavEncoding encoding)
{
    exportAudioBuffer(buffer.left, buffer.right, static_cast<double>(buffer.sampleRate), target, encoding);
}

} // namespace velmora
