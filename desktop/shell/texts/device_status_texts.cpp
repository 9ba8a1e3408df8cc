/*
 * Turns plain values about audio, plug-ins and MIDI into short display texts, and a key's velocity
 * into a MIDI one. Nothing is stored between calls, so each result depends on the arguments alone.
 * Where several states hold at once, the order of the checks decides which one is told.
 */
#include "desktop/shell/texts/device_status_texts.h"

#include <algorithm>
#include <cmath>

namespace velmora::desktop {

juce::String sampleRateKilohertzText(double rate)
{
    juce::String text(rate / 1000.0, 2);
    // Zeros go before the point: "48.00" becomes "48." and then "48". Without a point, trimming
    // would eat real digits, turning "100" into "1".
    if (text.containsChar('.')) {
        text = text.trimCharactersAtEnd("0");
        text = text.trimCharactersAtEnd(".");
    }
    return text;
}

juce::String audioFormatText(double rate, int bufferSize)
{
    // A NaN, infinite, zero or negative rate counts as unknown, which also keeps it out of the
    // division for the milliseconds.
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
    // Ready plug-ins hide failures here: 3 ready and 1 failed reads "3 ready".
    if (counts.ready > 0)
        return juce::String(counts.ready) + " ready";
    if (counts.failed > 0)
        return "None ready (" + juce::String(counts.failed) + " could not load)";
    if (counts.entries > 0 && !counts.cancelled && !counts.hasMessage)
        return "None found";
    // A cancelled scan, or one with a message, also ends here when nothing is ready or failed.
    return "Not scanned yet";
}

juce::String pluginScanEndText(const PluginSetupCounts& counts, const juce::String& message)
{
    juce::String found;
    if (counts.ready > 0)
        found << counts.ready << " ready";
    // An empty text means nothing was ready: 0 and 2 give "none ready, 2 could not load".
    if (counts.failed > 0)
        found << (found.isEmpty() ? "none ready, " : ", ") << counts.failed << " could not load";
    if (found.isEmpty())
        found = "no VST3 plug-ins found";
    juce::String text = counts.cancelled ? "Plug-in scan cancelled after " + juce::String(counts.done) + " of "
            + juce::String(counts.total) + " modules: "
                                         : juce::String("Plug-in scan finished: ");
    text << found << ".";
    if (message.isNotEmpty())
        text << " " << message;
    return text;
}

juce::String midiSetupText(bool hasDevices, const juce::String& chosen)
{
    if (!hasDevices)
        return "Computer keyboard";
    return chosen.isEmpty() ? juce::String("Not chosen") : chosen;
}

int keyboardNoteVelocity(float velocity) noexcept
{
    // Any non-finite input, even positive infinity, becomes 0 and so plays at 1. Finite values are
    // clamped after rounding down: 2.0 gives 254, then 127.
    const float scaled = std::isfinite(velocity) ? velocity * 127.0f : 0.0f;
    return std::clamp(static_cast<int>(std::floor(scaled)), 1, 127);
}

} // namespace velmora::desktop
