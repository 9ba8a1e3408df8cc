#pragma once

// The gain-reduction readout in the header of the compressor and limiter
// editors: how many dB the processor is turning the signal down, jumping up at
// once and falling 1.5 dB per update. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora {

// The shown reduction after one reading: a non-finite reading counts as 0, a
// reading is limited to 0-96 dB, and the display falls at most 1.5 dB.
float nextGainReductionDisplay(float shown, float reading) noexcept;

class StudioReductionMeter : public juce::Component, public juce::SettableTooltipClient {
public:
    StudioReductionMeter();
    ~StudioReductionMeter() override;

    // One update from the processor's reading; true when the shown value moved
    // (changes below 0.01 dB are ignored).
    bool update(float reading);
    float shownReduction() const noexcept { return gainReductionDb; }

    void paint(juce::Graphics& g) override;

private:
    float gainReductionDb = 0.0f;
};

} // namespace velmora
