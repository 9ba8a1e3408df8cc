#pragma once

// The Rack's reading of the song: which clip and pattern a track shows, the pattern a
// track without one would get, the sound a step strip shows by default, and the cells
// of a row. Pure functions, so the panel and its checks share them.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "model/midi_pattern.h"

namespace velmora {
struct Song;
struct Track;
} // namespace velmora

namespace velmora::desktop {

// The clip with that identity, else the track's earliest clip (the first of several at
// one position); null when the track has none. A deleted identity falls back, so the
// Rack and Steps agree on one pattern.
const MidiClip* findRackClip(const Track& track, const std::string& clipId);
// Four bars of the song's meter, without notes or identity.
MidiPattern emptyRackPattern(const Song& song);
// The drum pitch nearest 36, else the pitch most notes use, else the key root in a
// sampler's or a synth's usual octave.
int defaultStepPitch(const Song& song, const Track& track, const MidiPattern* pattern,
                     const std::vector<int>& drumPitches);
const std::array<std::uint32_t, 8>& rackAccentColours();
// How far a meter bar is lit for a linear level: -60 dB and below is dark, 0 dB full.
float rackMeterFraction(float level);
// The palette entry of a lit meter bar, by how far it is lit: the top of the bar warns.
int rackMeterColour(float fraction);

enum RackCell {
    nameCell,
    instrumentCell,
    levelCell,
    panCell,
    muteCell,
    soloCell,
    meterCell,
    pianoCell,
    stepsCell,
    soundCell,
    stepSoundCell,
    stripCell,
    rackCellCount
};
// The cells of a row of that size, in row coordinates.
std::array<juce::Rectangle<int>, rackCellCount> rackRowLayout(int width, int height, bool compact);

} // namespace velmora::desktop
