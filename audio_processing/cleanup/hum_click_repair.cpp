/*
 * Repairs clicks and filters hum block by block, writing the result to a new asset. Each block is
 * read with extra frames on both sides; clicks are found in the untouched read buffer and
 * rewritten in a working copy, then the block alone passes through the notches in order. The
 * notches carry their state from block to block, so blocks must be processed once each and in
 * sequence. If nothing was changed, the new asset is dropped and the source window is returned.
 */
#include "audio_processing/cleanup/hum_click_repair.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "storage/media/audio_budgets.h"
#include "storage/media/audio_media_writer.h"

namespace velmora {

double HumNotch::process(double x, std::uint32_t channel) noexcept
{
    if (!primed[channel]) {
        // The filter's gain for a constant signal is 1, as b0 + b1 + b2 equals 1 + a1 + a2, so a
        // history filled with x yields y = x. A history of zeros would start with a transient
        // instead.
        x1[channel] = x2[channel] = y1[channel] = y2[channel] = x;
        primed[channel] = true;
    }
    const double y = b0 * x + b1 * x1[channel] + b2 * x2[channel] - a1 * y1[channel] - a2 * y2[channel];
    x2[channel] = x1[channel];
    x1[channel] = x;
    y2[channel] = y1[channel];
    y1[channel] = y;
    // Blends input and filter output. At the notch's centre y settles to 0, which leaves 1 - depth
    // of the hum.
    return x + depth * (y - x);
}

std::vector<HumNotch> buildHumNotches(const AudioCleanupOptions& options, int sampleRate)
{
    std::vector<HumNotch> notches;
    if (!options.humEnabled || !(options.humReductionDb > 0.0) || options.humHarmonics < 1)
        return notches;
    const double rate = static_cast<double>(sampleRate);
    // 20 dB gives a depth of 0.9, so a tenth of the amplitude remains at the centre.
    const double depth = 1.0 - std::pow(10.0, -options.humReductionDb / 20.0);
    for (std::uint32_t h = 1; h <= options.humHarmonics; ++h) {
        const double f = static_cast<double>(options.humFrequencyHz) * h;
        // Harmonics ascend, so the first one past the limit ends the cascade. At 8,000 Hz the
        // limit is 3,840 Hz: with 50 Hz hum, harmonic 76 (3,800 Hz) is kept and 77 (3,850 Hz) is
        // not.
        if (f >= 0.48 * rate)
            break;
        const double omega = 2.0 * std::numbers::pi * f / rate;
        // This is sin(omega) / (2Q) with Q = f / width, so every harmonic gets a notch of about
        // the same width in Hz.
        const double alpha = std::sin(omega) * options.humNotchWidthHz / (2.0 * f);
        HumNotch notch;
        notch.b0 = notch.b2 = 1.0 / (1.0 + alpha);
        notch.b1 = notch.a1 = -2.0 * std::cos(omega) / (1.0 + alpha);
        notch.a2 = (1.0 - alpha) / (1.0 + alpha);
        notch.depth = depth;
        notches.push_back(notch);
    }
    return notches;
}

std::uint64_t maxClickFrames(const AudioCleanupOptions& options, int sampleRate)
{
    // Rounds up: 1 ms at 44,100 Hz is 44.1 frames and becomes 45.
    const double frames = std::ceil(static_cast<double>(sampleRate) * options.maxClickWidthMs / 1000.0);
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(frames));
}

void repairClicks(std::span<const float> read, std::span<float> work, std::uint32_t channels,
                  std::uint64_t contextStart, std::uint64_t blockStart, std::uint64_t blockFrames,
                  std::uint64_t maxClickWidth, double clickThreshold, AudioCleanupResult& counters)
{
    const std::uint64_t n = read.size() / channels;
    if (n < 3)
        return;
    auto x = [&](std::uint64_t frame, std::uint32_t channel) -> double {
        return static_cast<double>(read[frame * channels + channel]);
    };

    // Prefix sums of squared first differences per channel: the level of any
    // stretch of differences in constant time.
    std::vector<double> prefix(static_cast<std::size_t>((n + 1) * channels), 0.0);
    // d(c, k) sums the differences 1 to k - 1, where difference k is x(k) - x(k - 1). The
    // differences from a to b - 1 are therefore d(c, b) - d(c, a).
    auto d = [&](std::uint32_t channel, std::uint64_t k) -> double& { return prefix[channel * (n + 1) + k]; };
    for (std::uint32_t c = 0; c < channels; ++c)
        for (std::uint64_t k = 1; k < n; ++k) {
            const double diff = x(k, c) - x(k - 1, c);
            d(c, k + 1) = d(c, k) + diff * diff;
        }

    const std::uint64_t w = maxClickWidth;
    std::uint64_t i = 1;
    while (i + 1 < n) {
        double delta = x(i, 0) - x(i - 1, 0);
        std::uint32_t s = 0;
        // In stereo the channel with the larger jump decides whether this is a click; the repair
        // then covers both channels.
        if (channels == 2) {
            const double other = x(i, 1) - x(i - 1, 1);
            if (std::abs(other) > std::abs(delta)) {
                delta = other;
                s = 1;
            }
        }
        const double m = std::abs(delta);
        if (m < 0.0005) {
            ++i;
            continue;
        }
        // Level of the differences up to 64 frames before the jump and up to 64
        // after the longest possible click, so the click itself stays out.
        const std::uint64_t lo = i > 64 ? i - 64 : 1;
        // A click of w frames starting at i returns with difference i + w, so the second stretch
        // begins one later. With i = 1,000 and w = 45 it starts at 1,046.
        const std::uint64_t hi = std::min(i + w + 1, n - 1);
        const std::uint64_t hi2 = std::min(hi + 64, n);
        const std::uint64_t count = (i - lo) + (hi2 - hi);
        if (count < 8) {
            ++i;
            continue;
        }
        // Subtracting prefix sums can round to slightly below zero, which would make the square
        // root NaN. The lower bound on level keeps the limit above zero in digital silence.
        const double energy = std::max(0.0, d(s, i) - d(s, lo) + d(s, hi2) - d(s, hi));
        const double level = std::max(std::sqrt(energy / static_cast<double>(count)), 0.00001);
        const double limit = level * clickThreshold;
        if (limit > m) {
            ++i;
            continue;
        }
        // The search reads frame j + 1, so j may go no further than n - 2.
        const std::uint64_t lastJ = std::min(i + w - 1, n - 2);
        bool found = false;
        std::uint64_t j = i;
        for (; j <= lastJ; ++j) {
            const double e = x(j + 1, s) - x(j, s);
            // A click must jump back: opposite direction, at least 0.4 of the first jump and above
            // the limit, landing near the value before it. A lasting step fails this and is left
            // alone. The landing tolerance grows with width: for one frame, m = 0.5 and level
            // 0.001, it is 0.004 + 0.075 = 0.079.
            if (e * delta < 0.0 && std::abs(e) >= std::max(0.4 * m, limit)
                && std::abs(x(j + 1, s) - x(i - 1, s)) <= 2.0 * static_cast<double>(j - i + 2) * level + 0.15 * m) {
                found = true;
                break;
            }
        }
        if (!found) {
            ++i;
            continue;
        }
        // Accepts a click that overlaps the block even if it starts before it or ends after it, so
        // that each of two neighbouring blocks repairs its own part.
        if (contextStart + j + 1 > blockStart && contextStart + i < blockStart + blockFrames) {
            const double span = static_cast<double>(j - i + 2);
            for (std::uint64_t k = i; k <= j; ++k)
                for (std::uint32_t c = 0; c < channels; ++c) {
                    const double before = x(i - 1, c);
                    const double after = x(j + 1, c);
                    // The end points come from the untouched buffer. A one-frame click gets the
                    // midpoint of its neighbours; three frames get 1/4, 1/2 and 3/4 of the way.
                    work[k * channels + c] =
                        static_cast<float>(before + (after - before) * static_cast<double>(k - i + 1) / span);
                }
            if (contextStart + i >= blockStart) {
                counters.repairedClicks += 1;
                counters.repairedClickFrames += j - i + 1;
            }
        }
        // Frame j + 1 is sound audio, so the next jump to judge is the one into j + 2. Continuing
        // at j + 1 would take the return jump for a new click.
        i = j + 2;
    }
}

AudioSourceRange removeHumAndClicks(const AudioSourceRange& source, const AudioCleanupOptions& options,
                                    AudioCleanupResult& counters, CleanupProgressReporter& reporter,
                                    double progressScale)
{
    const AudioAsset& asset = *source.asset;
    const auto channels = static_cast<std::uint32_t>(asset.channels);
    const std::uint64_t width = maxClickFrames(options, asset.sampleRate);
    // Leaves room on either side for the longest click and the 64-frame stretches its level is
    // measured on. The notches need no margin, since they keep their own history.
    const std::uint64_t margin = options.clicksEnabled ? width + 66 : 0;
    // Comes to 16 bytes per sample of a block with both margins: two float buffers and the double
    // prefix sums, which also hold one extra entry per channel.
    const auto reservation = reserveMemoryRender(8 * (channels + 4 * channels * (margin + 32768)));

    std::vector<HumNotch> notches = buildHumNotches(options, asset.sampleRate);
    AudioMediaWriter writer =
        AudioMediaWriter::processing(asset.name + " — cleanup", asset.sampleRate, asset.channels, source.frames);

    const std::uint64_t total = source.frames;
    const std::size_t capacity = static_cast<std::size_t>((cleanupBlockFrames + 2 * margin) * channels);
    std::vector<float> readBuffer(capacity);
    std::vector<float> workBuffer(capacity);

    for (std::uint64_t a = 0; a < total;) {
        throwIfCleanupCancelled(reporter.owner());
        const std::uint64_t n = std::min(cleanupBlockFrames, total - a);
        const std::uint64_t contextStart = a > margin ? a - margin : 0;
        const std::uint64_t contextEnd = std::min(total, a + n + margin);
        const std::uint64_t contextFrames = contextEnd - contextStart;
        const std::size_t samples = static_cast<std::size_t>(contextFrames * channels);
        readCleanupFrames(source, contextStart, contextFrames, readBuffer.data());
        std::copy_n(readBuffer.begin(), samples, workBuffer.begin());

        if (options.clicksEnabled)
            repairClicks(std::span<const float>(readBuffer.data(), samples),
                         std::span<float>(workBuffer.data(), samples), channels, contextStart, a, n, width,
                         options.clickThreshold, counters);

        // Skips the left margin. Repairs made inside the margins are discarded here.
        float* block = workBuffer.data() + (a - contextStart) * channels;
        // Only the block's own frames are filtered: margins overlap between blocks, and running
        // them through would feed the notches the same audio twice. Filtering after the repair
        // keeps clicks from ringing in the narrow notches.
        if (!notches.empty())
            for (std::uint64_t f = 0; f < n; ++f)
                for (std::uint32_t c = 0; c < channels; ++c) {
                    double value = block[f * channels + c];
                    for (HumNotch& notch : notches)
                        value = notch.process(value, c);
                    block[f * channels + c] = static_cast<float>(value);
                }

        writer.append(block, n);
        a += n;
        reporter.report(static_cast<double>(a) * progressScale / static_cast<double>(total));
    }

    throwIfCleanupCancelled(reporter.owner());
    // Whether clicks exist is known only after the whole pass, so the rendered copy is abandoned
    // here. Returning the source window is what lets the caller report no change.
    if (notches.empty() && counters.repairedClicks == 0) {
        writer.abort();
        return source;
    }
    return AudioSourceRange{writer.finish(), 0, total};
}

} // namespace velmora
