#pragma once

// Silent pad outputs for test instruments that stand in for a drum kit: a shared
// kit's owner must offer pads, or its pad tracks lose their audio (failure 6).

#include <array>

#include "instruments/drum_pad_output_source.h"

namespace velmora::tests {

class SilentDrumPads : public DrumPadOutputSource {
public:
    static constexpr int padCount = 16; // notes 36-51
    static constexpr int maxFrames = 8192;

    int padOutputCount() const override { return padCount; }
    int padOutputNote(int pad) const override { return pad >= 0 && pad < padCount ? 36 + pad : -1; }
    const float* padOutputChannel(int pad, int channel) const override
    {
        return pad >= 0 && pad < padCount && (channel == 0 || channel == 1) ? silence.data() : nullptr;
    }
    int padOutputFrames() const override { return lastFrames; }
    void setPadOutputsConnected(bool) override {}

protected:
    // Called from processBlock with the block's length.
    void notePadBlock(int frames) noexcept { lastFrames = frames < maxFrames ? frames : maxFrames; }

private:
    std::array<float, maxFrames> silence{};
    int lastFrames = 0;
};

} // namespace velmora::tests
