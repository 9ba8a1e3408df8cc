#pragma once

// The timing and step-row sections of the project text: the tempo mode and
// explicit length, tempo curves and ramps, the song's and every pattern's meter
// points, section and chord anchors, and the step-row settings of every track.

#include <iosfwd>

namespace velmora {
struct Song;

// "timingState" through "chordAnchors".
void writeTimingRecords(std::ostream& out, const Song& song);
void readTimingRecords(std::istream& in, Song& song);

// "stepRowTracks" (version 14 only).
void writeStepRowRecords(std::ostream& out, const Song& song);
void readStepRowRecords(std::istream& in, Song& song);
} // namespace velmora
