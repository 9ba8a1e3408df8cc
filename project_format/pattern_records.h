#pragma once

// The pattern and placement sections of the project text: the patterns, the MIDI
// clips of every track, the per-note details of the track note lists, the sampler
// settings, the chance seeds and placement origins, the shared drum kits and the
// track colours with placement names. Companion sections repeat an earlier list
// by count and identity, position by position; any difference is refused.

#include "project_format/project_text_tables.h"

#include <iosfwd>

namespace velmora {
struct Song;

// "patterns", "clipTracks", "eventTracks" and "samplerTracks".
void writePatternRecords(std::ostream& out, const Song& song);
void writeClipTrackRecords(std::ostream& out, const Song& song);
void writeEventTrackRecords(std::ostream& out, const Song& song);
void writeSamplerTrackRecords(std::ostream& out, const Song& song);
void readPatternRecords(std::istream& in, Song& song);
void readClipTrackRecords(std::istream& in, Song& song);
void readEventTrackRecords(std::istream& in, Song& song);
void readSamplerTrackRecords(std::istream& in, Song& song, const DeclaredAssetTable& assets, UsedAssetIdentities& used);

// "performancePatterns", "performanceTracks", "sharedKitTracks" and "presentationTracks".
void writePerformanceRecords(std::ostream& out, const Song& song);
void writeSharedKitRecords(std::ostream& out, const Song& song);
void writePresentationRecords(std::ostream& out, const Song& song);
void readPerformanceRecords(std::istream& in, Song& song);
void readSharedKitRecords(std::istream& in, Song& song);
void readPresentationRecords(std::istream& in, Song& song);
} // namespace velmora
