#pragma once

// The ten supported scales, and the pitch arithmetic over a key root and a
// scale id that the generators, the piano roll and the MIDI export share.
// Every refusal is std::invalid_argument.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/arrangement.h"

namespace velmora {

struct ScaleRow {
    std::int32_t id = 0;
    const char* identifier = ""; // stored in files and manifests
    const char* displayName = ""; // shown to the user
    std::span<const std::int32_t> intervals; // ascending semitones above the root, from 0
};

// The rows in table order; static data that lives for the whole program.
std::span<const ScaleRow> supportedScales();

// "Choose a supported scale." for an id outside the table.
const ScaleRow& supportedScaleRow(std::int32_t scaleId);
std::vector<std::int32_t> scaleIntervals(std::int32_t scaleId);

// A scale is minor when it holds the minor third.
bool scaleIsMinor(std::int32_t scaleId);

// "A Natural minor": the key root's note name, a blank and the display name.
std::string scaleName(std::int32_t keyRoot, std::int32_t scaleId);

bool scaleContainsPitch(std::int32_t pitch, std::int32_t keyRoot, std::int32_t scaleId);

// Degree may be any value: degree -1 is the scale's last interval an octave lower.
// Octave 4, degree 0, root C gives 60; no range limit is applied.
std::int32_t scaleDegreePitch(std::int32_t degree, std::int32_t octave, std::int32_t keyRoot, std::int32_t scaleId);

// The nearest pitch of the scale within 0..127; at equal distance the lower wins.
std::int32_t nearestScalePitch(std::int32_t pitch, std::int32_t keyRoot, std::int32_t scaleId);

// The scale in force: the stored id, else natural minor or major by `minor`.
// Refuses a stored id outside the scale table.
std::int32_t effectiveScale(const SongSettings& settings);
// Stores the id and sets `minor` to whether the scale is minor; refuses an
// unsupported id before changing anything. Returns whether it is minor.
bool setScale(SongSettings& settings, std::int32_t scaleId);

// Note name of a pitch class ("C", "C#", "D", "Eb", ...), any integer reduced modulo 12.
const char* keyNoteName(std::int32_t pitchClass);

} // namespace velmora
