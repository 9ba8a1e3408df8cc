#pragma once

// What a drum-capable instrument offers the arrangement engine so that separate
// pad tracks can take their audio from one shared kit. The engine calls
// setPadOutputsConnected on the message thread when it prepares such a graph,
// and reads the pad outputs on its audio thread right after each processBlock.

namespace velmora {

class DrumPadOutputSource {
public:
    virtual ~DrumPadOutputSource() = default;

    // Pads that can feed separate tracks; 0 when the instrument has none.
    virtual int padOutputCount() const = 0;

    // The MIDI note that plays the pad, or -1 for an index that names no pad.
    virtual int padOutputNote(int pad) const = 0;

    // One channel (0 left, 1 right) of the pad for the last processed block, or
    // null when the pad, the channel or the block has none. Audio thread only.
    virtual const float* padOutputChannel(int pad, int channel) const = 0;

    // Frames held by the pad outputs for the last processed block. Audio thread only.
    virtual int padOutputFrames() const = 0;

    // True while separate pad tracks take their audio from this instrument.
    virtual void setPadOutputsConnected(bool connected) = 0;
};

} // namespace velmora
