/*
 * Turns device and scan figures into short display texts, and a key's 0 to 1 velocity into a MIDI
 * one.
 */
#include "desktop/shell/device_status_texts.h"

#include <algorithm>
#include <cmath>

namespace velmora::desktop {

juce::String sampleRateKilohertzText(double rate)
{
    juce::String text(rate / 1000.0, 2);
    // 44100 goes from "44.10" to "44.1", and 48000 from "48.00" to "48". Zeros go before the
    // point, or "48.00" would keep its zeros.
    if (text.containsChar('.')) {
        text = text.trimCharactersAtEnd("0");
        text = text.trimCharactersAtEnd(".");
    }
    return text;
}

juce::String audioFormatText(double rate, int bufferSize)
{
    // Without a usable rate the duration is left out, which also avoids dividing by zero. 480
    // samples at 48000 give 10.0 ms.
    const bool known = std::isfinite(rate) && rate > 0.0;
    juce::String text = known ? sampleRateKilohertzText(rate) + " kHz" : juce::String("Device rate");
    text << ", " << bufferSize << " samples";
    if (known)
        text << "  (" << juce::String(bufferSize * 1000.0 / rate, 1) << " ms)";
    return text;
}

juce::String pluginSetupText(const PluginSetupCounts& counts)
{
    if (counts.scanning)
        return "Scanning " + juce::String(counts.done) + " of " + juce::String(counts.total);
    if (counts.ready > 0)
        return juce::String(counts.ready) + " ready";
    if (counts.failed > 0)
        return "None ready (" + juce::String(counts.failed) + " could not load)";
    if (counts.entries > 0 && !counts.cancelled && !counts.hasMessage)
        return "None found";
    return "Not scanned yet";
}

juce::String midiSetupText(bool hasDevices, const juce::String& chosen)
{
    if (!hasDevices)
        return "Computer keyboard";
    return chosen.isEmpty() ? juce::String("Not chosen") : chosen;
}

int keyboardNoteVelocity(float velocity) noexcept
{
    const float scaled = std::isfinite(velocity) ? velocity * 127.0f : 0.0f;
    // The lower limit is 1 because a MIDI note-on with velocity 0 means note-off. 0.5 gives 63.
    return std::clamp(static_cast<int>(std::floor(scaled)), 1, 127);
}

} // namespace velmora::desktop
