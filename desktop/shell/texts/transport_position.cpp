/*
 * Formats the transport's readouts from plain values, without keeping state between calls.
 * Position input is first made finite and limited to the known length, then written in the chosen
 * format. Readout, caption and chooser name limit the format index through the same helper, so an
 * outside index gives a matching set.
 */
#include "desktop/shell/texts/transport_position.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "model/timing/meter_map.h"

namespace velmora::desktop {

namespace {

constexpr std::int64_t maximumTick = 115'200'000;

// Whole numbers of values too large or not finite read as the largest 64-bit value,
// so a damaged position shows a huge number instead of undefined behaviour.
std::int64_t wholeNumber(double value)
{
    // The constant is 2^63, the first double too large for a signed 64-bit integer; casting it
    // would be undefined.
    if (!std::isfinite(value) || value >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value);
}

std::int64_t rounded(double value)
{
    // Values that are not finite skip rounding and go straight to wholeNumber's limit.
    return wholeNumber(std::isfinite(value) ? std::round(value) : value);
}

juce::String padded(std::int64_t value, int digits)
{
    return juce::String(value).paddedLeft('0', digits);
}

juce::String clockText(std::int64_t milliseconds)
{
    // 83456 ms gives 1 minute, 83 % 60 = 23 seconds and 456 ms: "01:23.456". Minutes are not
    // wrapped, so an hour reads "60:00.000".
    return padded(milliseconds / 60000, 2) + ":" + padded(milliseconds / 1000 % 60, 2) + "."
        + padded(milliseconds % 1000, 3);
}

int formatIndex(int format)
{
    return std::clamp(format, 0, 5);
}

} // namespace

juce::String formatTransportPosition(const MeterMap& meter, int format, PositionReadoutInput input)
{
    const bool hasLength = std::isfinite(input.lengthSeconds) && input.lengthSeconds >= 0.0;
    double s = std::isfinite(input.seconds) && input.seconds > 0.0 ? input.seconds : 0.0;
    // A playhead past the end reads as the end, which also makes the time remaining zero.
    if (hasLength)
        s = std::min(s, input.lengthSeconds);

    switch (formatIndex(format)) {
    case 0: {
        const MeterPosition at = meter.positionAt(std::clamp<std::int64_t>(input.tick, 0, maximumTick));
        // Bars and beats are counted from zero in the meter position, hence the added ones; ticks
        // are shown as they are.
        return padded(at.bar + 1, 3) + " : " + juce::String(at.beat + 1) + " : " + padded(at.tick, 3);
    }
    case 1:
        // Rounding before the split lets a carry reach the seconds: 1.9996 s reads "00:02.000".
        return clockText(rounded(s * 1000.0));
    case 2:
        return juce::String(s, 3) + " s";
    case 3: {
        const double rate = std::isfinite(input.sampleRate) && input.sampleRate > 0.0 ? input.sampleRate : 44100.0;
        return juce::String(rounded(std::max(rate * s, 0.0)));
    }
    case 4: {
        // The small addition keeps a product that lands just under a whole frame from losing that
        // frame to floor.
        const std::int64_t f = wholeNumber(std::floor(s * 30.0 + 0.0000001));
        // An hour has 108000 frames and a minute 1800. At 3661.5 s, f is 109845, which reads
        // "01:01:01:15".
        return padded(f / 108000, 2) + ":" + padded(f / 1800 % 60, 2) + ":" + padded(f / 30 % 60, 2) + ":"
            + padded(f % 30, 2);
    }
    default: {
        // Without a usable length the readout is "-00:00.000".
        const double left = hasLength ? std::max(input.lengthSeconds - s, 0.0) : 0.0;
        return "-" + clockText(rounded(left * 1000.0));
    }
    }
}

juce::String positionFormatCaption(int format)
{
    static const std::array<const char*, 6> captions{"BARS / BEATS / TICKS", "MINUTES / SECONDS", "SECONDS",
                                                     "SAMPLE FRAMES",        "TIMECODE / 30 FPS", "TIME TO END"};
    return captions[static_cast<std::size_t>(formatIndex(format))];
}

juce::String positionFormatName(int format)
{
    static const std::array<const char*, 6> names{"Bars / beats",      "Clock",         "Seconds", "Samples",
                                                  "Timecode (30 fps)", "Time remaining"};
    return names[static_cast<std::size_t>(formatIndex(format))];
}

juce::String countInReadoutText(double secondsLeft)
{
    return juce::String(std::isfinite(secondsLeft) ? std::max(secondsLeft, 0.0) : 0.0, 1) + " s";
}

juce::String keyRootName(int root)
{
    static const std::array<const char*, 12> roots{"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    // The second modulo handles negative roots: -1 becomes 11, "B".
    return roots[static_cast<std::size_t>(((root % 12) + 12) % 12)];
}

juce::String songKeyText(int root, int scaleId)
{
    static const std::array<const char*, 10> scales{"maj", "min", "harm", "mel",  "dor",
                                                    "phr", "mix", "maj5", "min5", "blues"};
    const juce::String scale = scaleId >= 0 && scaleId < 10 ? scales[static_cast<std::size_t>(scaleId)] : "";
    return keyRootName(root) + " " + scale;
}

} // namespace velmora::desktop
