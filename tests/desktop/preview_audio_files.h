#pragma once

// Audio files the preview tests decode: tones, click loops and files of an exact
// frame count, written as WAV.

#include <cmath>
#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

namespace velmora::tests {

// `frames` frames at `rate`: a 440 Hz tone, or a short click on every beat at `clickBpm`.
inline bool writePreviewWav(const juce::File& file, std::int64_t frames, int channels = 1, double rate = 48000.0,
                            int bits = 16, double clickBpm = 0.0)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, static_cast<unsigned int>(channels), bits, {}, 0));
    if (writer == nullptr)
        return false;
    constexpr int block = 65536;
    juce::AudioBuffer<float> buffer(channels, block);
    const double period = clickBpm > 0.0 ? rate * 60.0 / clickBpm : 0.0;
    for (std::int64_t done = 0; done < frames; done += block) {
        const int count = static_cast<int>(std::min<std::int64_t>(block, frames - done));
        for (int i = 0; i < count; ++i) {
            const double t = static_cast<double>(done + i);
            float value;
            if (period > 0.0) {
                const double sinceClick = std::fmod(t, period);
                value = sinceClick < 400.0
                    ? static_cast<float>(0.8 * std::exp(-sinceClick / 80.0) * std::sin(sinceClick * 0.3))
                    : 0.0f;
            } else {
                value = 0.25f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * t / rate));
            }
            for (int c = 0; c < channels; ++c)
                buffer.setSample(c, i, value);
        }
        if (!writer->writeFromAudioSampleBuffer(buffer, 0, count))
            return false;
    }
    return true;
}

} // namespace velmora::tests
