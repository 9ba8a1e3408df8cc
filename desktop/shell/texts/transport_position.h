#pragma once

// The texts of the transport's LCD: the playhead position in its six formats, the
// caption under each, the count-in, the time signature and the song key. Plain
// functions of their inputs, so the readouts and their tests share them.

#include <cstdint>

#include <juce_core/juce_core.h>

namespace velmora {
class MeterMap;
}

namespace velmora::desktop {

struct PositionReadoutInput {
    double seconds = 0.0; // the playhead
    double sampleRate = 0.0; // 0 or not finite: 44,100 Hz
    double lengthSeconds = -1.0; // end of the song or pattern; negative or not finite: none
    std::int64_t tick = 0; // the playhead
};

// The six formats, by index: 0 bars/beats/ticks, 1 clock, 2 seconds, 3 samples,
// 4 timecode at 30 fps, 5 time remaining. An index outside 0-5 is limited to it.
juce::String formatTransportPosition(const MeterMap& meter, int format, PositionReadoutInput input);
// The caption under the LCD text for a format index ("BARS / BEATS / TICKS" …).
juce::String positionFormatCaption(int format);
// The chooser text of a format index ("Bars / beats" …).
juce::String positionFormatName(int format);

// "1.5 s": the count-in seconds left with one decimal.
juce::String countInReadoutText(double secondsLeft);
// "C# min": the root name (wrapped into 0-11) and the scale abbreviation (empty for an
// unknown scale id).
juce::String songKeyText(int root, int scaleId);
juce::String keyRootName(int root);

} // namespace velmora::desktop
