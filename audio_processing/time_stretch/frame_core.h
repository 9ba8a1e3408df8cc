#pragma once

#include "audio_processing/time_stretch/fft.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora {

// Short-time Fourier machinery: per-channel input rings, windowed analysis
// into half-bin spectra (frames centred on time index 0), inverse transforms,
// windowed overlap-add into output rings, and a running window-sum
// normaliser by which every output sample is divided when it is read. The
// owner decides when frames are analysed and synthesised.
//
// Only configure() allocates; every other call is realtime safe.
class SpectralFrameCore {
public:
    // The normaliser never falls below this, so reads never divide by zero.
    static constexpr float normaliserFloor = 1e-30f;

    SpectralFrameCore() = default;

    // Transform length for a window length: 2^k x {1, 3, 5}, at least W.
    static std::size_t fftSizeForWindow(std::size_t windowLength) noexcept;

    void configure(int channelsIn, int channelsOut, std::size_t windowLength, std::size_t extraHistory);
    // Kaiser window for this hop, normalised per hop phase; finds the centres.
    void setWindow(std::size_t hop);
    void reset(float primeFactor) noexcept;

    void writeInput(int channel, std::size_t offset, std::size_t count, const float* samples) noexcept;
    void advanceInput(std::size_t count) noexcept { writePosition += count; }
    void analyse(int channel, std::size_t backOffset) noexcept;
    void synthesise(int channel) noexcept;
    void readOutput(int channel, std::size_t offset, std::size_t count, float* destination) const noexcept;
    void addOutputPrenormalised(int channel, std::size_t offset, std::size_t count, const float* values) noexcept;
    void advanceOutput(std::size_t count) noexcept;

    // One channel's spectrum row: binCount() interleaved (re, im) pairs.
    float* spectrum(int channel) noexcept { return spectra.data() + 2 * binCount_ * static_cast<std::size_t>(channel); }
    const float* spectrum(int channel) const noexcept
    {
        return spectra.data() + 2 * binCount_ * static_cast<std::size_t>(channel);
    }

    int channelsIn() const noexcept { return channelsIn_; }
    int channelsOut() const noexcept { return channelsOut_; }
    std::size_t windowLength() const noexcept { return windowLength_; }
    std::size_t historyLength() const noexcept { return historyLength_; }
    std::size_t fftSize() const noexcept { return fftSize_; }
    std::size_t binCount() const noexcept { return binCount_; }
    std::size_t hop() const noexcept { return hop_; }
    std::size_t analysisCentre() const noexcept { return analysisCentre_; }
    std::size_t synthesisCentre() const noexcept { return synthesisCentre_; }
    const std::vector<float>& analysisWindow() const noexcept { return analysisWindow_; }
    const std::vector<float>& synthesisWindow() const noexcept { return synthesisWindow_; }
    std::uint64_t inputWritePosition() const noexcept { return writePosition; }
    std::uint64_t outputReadPosition() const noexcept { return readPosition; }
    float normaliserAt(std::size_t offset) const noexcept;

private:
    void addNormaliserFrame() noexcept;

    SpectralFft fft;
    int channelsIn_ = 0;
    int channelsOut_ = 0;
    std::size_t windowLength_ = 0;
    std::size_t historyLength_ = 0;
    std::size_t fftSize_ = 0;
    std::size_t binCount_ = 0;
    std::size_t hop_ = 1;
    std::size_t analysisCentre_ = 0;
    std::size_t synthesisCentre_ = 0;
    std::vector<float> analysisWindow_;
    std::vector<float> synthesisWindow_;
    std::vector<float> inputRings;
    std::uint64_t writePosition = 0;
    std::vector<float> outputRings;
    std::vector<float> normaliser;
    std::uint64_t readPosition = 0;
    std::vector<float> spectra;
    std::vector<float> timeBuffer;
};

} // namespace velmora
