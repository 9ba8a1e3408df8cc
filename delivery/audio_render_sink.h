#pragma once

#include <cstdint>

namespace velmora {

// The sample encoding number shared by bounce plans and the WAV sink. Kept a
// plain number: plans and callers pass it through, and the sink checks it.
using WavEncoding = int;
inline constexpr WavEncoding wavPcm16 = 0;
inline constexpr WavEncoding wavPcm24 = 1;
inline constexpr WavEncoding wavFloat32 = 2;

// The destination of every offline render: rendered stereo arrives as planar
// 32-bit float blocks. Calling order: begin once; write blocks whose frame
// counts add up to begin's count (a block may be empty); finish once; then
// destruction. Every failure throws; after a failure the caller destroys the
// sink, which removes whatever it had written privately.
// A sink belongs to one thread at a time and takes no locks.
class AudioRenderSink {
public:
    virtual ~AudioRenderSink() = default;

    // Announces the sample rate and the exact number of frames that will follow.
    virtual void begin(double sampleRate, std::uint64_t frameCount) = 0;

    // One block of planar stereo; both pointers address frameCount floats.
    virtual void write(const float* left, const float* right, std::uint64_t frameCount) = 0;

    // Completes and publishes the output; called once after the last block.
    virtual void finish() = 0;

protected:
    AudioRenderSink() = default;
    AudioRenderSink(const AudioRenderSink&) = delete;
    AudioRenderSink& operator=(const AudioRenderSink&) = delete;
};

} // namespace velmora
