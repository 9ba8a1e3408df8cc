#pragma once

// A test instrument that also offers drum pads, as a built-in kit in Drum mode does: a
// shared kit's owner must, or the graph refuses to load. The pads are notes 36-51 and
// silent, so the kit's members hear nothing of their own and its mix stays as it was.

#include <array>

#include <juce_audio_processors/juce_audio_processors.h>

#include "instruments/drum_pad_output_source.h"

namespace velmora::tests {

template <class Instrument>
class WithDrumPads final : public Instrument, public DrumPadOutputSource {
public:
    using Instrument::Instrument;
    using Instrument::processBlock;

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        Instrument::processBlock(buffer, midi);
        frames = buffer.getNumSamples();
    }

    int padOutputCount() const override { return padCount; }
    int padOutputNote(int pad) const override { return pad >= 0 && pad < padCount ? 36 + pad : -1; }
    const float* padOutputChannel(int pad, int channel) const override
    {
        return pad >= 0 && pad < padCount && channel >= 0 && channel < 2 && frames <= 4096 ? silence.data() : nullptr;
    }
    int padOutputFrames() const override { return frames; }
    void setPadOutputsConnected(bool connected) override { padsConnected = connected; }

    int padCount = 16; // 0: the kit left Drum mode
    bool padsConnected = false;

private:
    int frames = 0;
    std::array<float, 4096> silence{};
};

} // namespace velmora::tests
