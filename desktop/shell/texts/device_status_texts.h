#pragma once

// The words the workspace uses for its audio and MIDI setup: the four lines of the
// start page's setup summary, the texts of the device menu, and the velocity a
// computer-keyboard note plays with. Plain functions of what the engines report.

#include <cstdint>

#include <juce_core/juce_core.h>

namespace velmora::desktop {

// The start page's setup summary, in this order.
struct AudioSetupSummary {
    juce::String output;
    juce::String format;
    juce::String midi;
    juce::String plugins;
};

// "44.1", "48", "22.05": kHz with two decimals, trailing zeros and a bare point dropped.
juce::String sampleRateKilohertzText(double rate);
// "48 kHz, 512 samples  (10.7 ms)"; "Device rate, 512 samples" for a rate of 0.
juce::String audioFormatText(double rate, int bufferSize);

// What the catalogue's plug-ins look like for the summary, in the order the checks
// are made: a running scan, ready plug-ins, only failures, an empty finished scan.
struct PluginSetupCounts {
    bool scanning = false;
    bool cancelled = false;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool hasMessage = false;
    std::uint64_t entries = 0;
    std::int64_t ready = 0;
    std::int64_t failed = 0;
};
juce::String pluginSetupText(const PluginSetupCounts& counts);

// The status line's word when a scan has ended: how it ended and what the catalogue now
// holds ("Plug-in scan finished: 3 ready, 1 could not load."), then the scan's own
// message (`message`, a failure while it ran) when it has one.
juce::String pluginScanEndText(const PluginSetupCounts& counts, const juce::String& message);

// The MIDI line: "Computer keyboard" without devices, else the chosen input's text
// ("Not chosen" when empty).
juce::String midiSetupText(bool hasDevices, const juce::String& chosen);

// The velocity of a keyboard note, 1-127: a note always sounds, however softly it
// was pressed (0.5 gives 63, 0.001 still gives 1).
int keyboardNoteVelocity(float velocity) noexcept;

// The playback buffer sizes of the device menu: 128 × 2^i for i = 0 … 4.
constexpr int playbackBufferSize(int index) noexcept
{
    return 128 << index;
}

} // namespace velmora::desktop
