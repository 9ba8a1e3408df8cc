/*
 * Checks cleanup options and source ranges, reports progress, turns cancellation into an
 * exception, and reads PCM while refusing non-finite samples. The readers rely on a range that
 * validateCleanupSource would accept and do not repeat its checks, so validation has to come
 * first. Single-sample access goes through a cached block that is filled by readCleanupFrames, so
 * both ways of reading apply the same sample check.
 */
#include "audio_processing/cleanup/audio_cleanup.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

bool within(double value, double low, double high)
{
    // NaN fails both comparisons; infinities fall outside every finite bound.
    return std::isfinite(value) && value >= low && value <= high;
}

void refuseUnless(bool condition, const char* sentence)
{
    if (!condition)
        throw std::invalid_argument(sentence);
}

} // namespace

AudioCleanupCancelled::AudioCleanupCancelled() : std::runtime_error("Audio cleanup cancelled.") {}

void AudioCleanupOptions::validate() const
{
    refuseUnless(humFrequencyHz == 50 || humFrequencyHz == 60, "Choose 50 Hz or 60 Hz mains hum.");
    refuseUnless(humHarmonics >= 1 && humHarmonics <= 16, "Choose 1–16 hum harmonics.");
    refuseUnless(within(humNotchWidthHz, 0.25, 10.0), "Hum notch width must be 0.25–10 Hz.");
    refuseUnless(within(humReductionDb, 0.0, 60.0), "Hum reduction must be 0–60 dB.");
    refuseUnless(within(clickThreshold, 3.0, 20.0), "Click threshold must be 3–20.");
    refuseUnless(within(maxClickWidthMs, 0.02, 2.0), "Maximum click width must be 0.02–2 milliseconds.");
    refuseUnless(within(noiseReductionDb, 0.0, 30.0), "Noise reduction must be 0–30 dB.");
    refuseUnless(within(noiseSensitivity, 0.5, 3.0), "Noise sensitivity must be 0.5–3.");
}

void validateCleanupSource(const AudioSourceRange& source)
{
    refuseUnless(source.asset != nullptr, "Choose an existing audio source for cleanup.");
    const AudioAsset& asset = *source.asset;
    refuseUnless(asset.channels == 1 || asset.channels == 2, "Cleanup requires mono or stereo audio.");
    refuseUnless(asset.sampleRate >= 8000 && asset.sampleRate <= 192000,
                 "Cleanup supports sample rates from 8,000 to 192,000 Hz.");
    const std::uint64_t total = audioAssetFrameCount(asset);
    // Compares by subtraction because start + frames could overflow; testing start < total first
    // keeps the subtraction from wrapping. With 1000 frames in total and a start of 900, up to 100
    // frames pass.
    refuseUnless(source.frames > 0 && source.start < total && total - source.start >= source.frames,
                 "Choose a nonempty cleanup range inside its source.");
    refuseUnless(source.frames <= static_cast<std::uint64_t>(asset.sampleRate) * cleanupMaxSeconds,
                 "Cleanup audio exceeds the supported source duration.");
}

void throwIfCleanupCancelled(const AudioCleanupCallbacks& callbacks)
{
    if (callbacks.isCancelled && callbacks.isCancelled())
        throw AudioCleanupCancelled();
}

void CleanupProgressReporter::report(double fraction)
{
    throwIfCleanupCancelled(callbacks);
    if (!callbacks.progress)
        return;
    // After a report at 0.100, one at 0.104 is dropped and one at 0.106 passes. A fraction lower
    // than the last is dropped too, while values of 1 or more always pass. Dropped reports have
    // still checked for cancellation.
    if (lastReported >= 0.0 && fraction < 1.0 && fraction - lastReported < 0.005)
        return;
    lastReported = fraction;
    callbacks.progress(fraction);
    throwIfCleanupCancelled(callbacks);
}

// The destination must hold count times the channel count in floats. It has already been
// overwritten when a bad sample throws.
void readCleanupFrames(const AudioSourceRange& source, std::uint64_t first, std::uint64_t count, float* destination)
{
    readAudioAssetFrames(*source.asset, source.start + first, count, destination);
    const std::uint64_t samples = count * static_cast<std::uint64_t>(source.asset->channels);
    for (std::uint64_t i = 0; i < samples; ++i)
        if (!std::isfinite(destination[i]))
            throw std::invalid_argument("Cleanup source contains nonfinite PCM.");
}

// Keeps a reference to the range, which must outlive the reader.
CleanupBlockReader::CleanupBlockReader(const AudioSourceRange& source)
    : source(source),
      channels(static_cast<std::uint32_t>(std::max(1, source.asset->channels))),
      buffer(static_cast<std::size_t>(channels) * cleanupBlockFrames)
{}

// The position must lie inside the range. For 200000 frames, position 199000 loads 3392 frames
// from 196608. The cached flag is cleared before reading, so a throwing read leaves no block that
// sample() would accept.
void CleanupBlockReader::load(std::uint64_t position)
{
    blockStart = position / cleanupBlockFrames * cleanupBlockFrames;
    blockLength = std::min(cleanupBlockFrames, source.frames - blockStart);
    cached = false;
    readCleanupFrames(source, blockStart, blockLength, buffer.data());
    cached = true;
}

float CleanupBlockReader::sample(std::int64_t position, std::uint32_t channel)
{
    if (position < 0 || static_cast<std::uint64_t>(position) >= source.frames)
        return 0.0f;
    const auto frame = static_cast<std::uint64_t>(position);
    if (!cached || frame < blockStart || frame >= blockStart + blockLength)
        load(frame);
    return buffer[static_cast<std::size_t>((frame - blockStart) * channels + channel)];
}

} // namespace velmora
