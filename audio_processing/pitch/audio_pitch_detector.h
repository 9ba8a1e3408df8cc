#pragma once

// The fundamental frequency of one analysis window of one channel: a
// difference-function estimator whose lag correlations come from one FFT
// cross-correlation, normalised by its cumulative mean, searched for the first
// deep dip, checked against dips at two to four times that lag, refined by a
// parabola and confirmed by the window's energy at the found frequency.

#include <cstddef>
#include <vector>

#include "audio_processing/time_stretch/fft.h"

namespace velmora {

struct AudioPitchEstimate {
    double pitch = 0.0; // fractional MIDI note, 69 = 440 Hz
    double confidence = 0.0; // 0 to 1
    double level = 0.0; // RMS after removing the mean
    bool voiced = false;
};

// Made once per analysis; every buffer and the transform plan are allocated by
// the constructor, so detect() allocates nothing. One thread at a time.
class AudioPitchDetector {
public:
    AudioPitchDetector(double sampleRate, double minimumHz, double maximumHz, std::size_t windowLength);

    // window holds windowLength() samples; its mean is removed in place.
    // Never throws for any content: a window without a usable pitch is unvoiced.
    AudioPitchEstimate detect(double* window, double silenceThreshold) noexcept;

    std::size_t windowLength() const noexcept { return L; }
    std::size_t maximumLag() const noexcept { return tauMax; }
    std::size_t comparedSamples() const noexcept { return W; }
    std::size_t transformSize() const noexcept { return N; }
    std::size_t minimumLag() const noexcept { return tauMin; }

private:
    double interpolatedDip(std::size_t lag) const noexcept;

    double rate, minimumHz, maximumHz;
    std::size_t L, tauMax, W, N, tauMin;
    std::vector<double> head, windowBuffer, correlation, prefix, normalised;
    std::vector<double> headSpectrum, windowSpectrum;
    std::vector<double> hann;
    double hannSum = 0.0;
    SpectralFft64 fft;
};

} // namespace velmora
