/*
 * Answers scale questions from a fixed table of semitone intervals above the root. Pitches are
 * reduced to a class from 0 to 11 relative to the key and looked up in the scale's row. Functions
 * that take a scale id go through one lookup, which throws for an id outside the table. The last
 * two functions tie the table to the song settings, where a scale of -1 leaves the choice to the
 * minor flag.
 */
#include "patterns/scales.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "model/arrangement.h"
#include "model/timing/time_base.h"

namespace velmora {
namespace {

constexpr std::array<std::int32_t, 7> majorIntervals{0, 2, 4, 5, 7, 9, 11};
constexpr std::array<std::int32_t, 7> naturalMinorIntervals{0, 2, 3, 5, 7, 8, 10};
constexpr std::array<std::int32_t, 7> harmonicMinorIntervals{0, 2, 3, 5, 7, 8, 11};
constexpr std::array<std::int32_t, 7> melodicMinorIntervals{0, 2, 3, 5, 7, 9, 11};
constexpr std::array<std::int32_t, 7> dorianIntervals{0, 2, 3, 5, 7, 9, 10};
constexpr std::array<std::int32_t, 7> phrygianIntervals{0, 1, 3, 5, 7, 8, 10};
constexpr std::array<std::int32_t, 7> mixolydianIntervals{0, 2, 4, 5, 7, 9, 10};
constexpr std::array<std::int32_t, 5> majorPentatonicIntervals{0, 2, 4, 7, 9};
constexpr std::array<std::int32_t, 5> minorPentatonicIntervals{0, 3, 5, 7, 10};
constexpr std::array<std::int32_t, 6> minorBluesIntervals{0, 3, 5, 6, 7, 10};

// Rows are found by their id field, not by position. Ids 0 and 1 must stay major and natural
// minor, because effectiveScale returns them by number.
const std::array<ScaleRow, 10> scaleTable{{
    {0, "major", "Major", majorIntervals},
    {1, "natural-minor", "Natural minor", naturalMinorIntervals},
    {2, "harmonic-minor", "Harmonic minor", harmonicMinorIntervals},
    {3, "melodic-minor", "Melodic minor", melodicMinorIntervals},
    {4, "dorian", "Dorian", dorianIntervals},
    {5, "phrygian", "Phrygian", phrygianIntervals},
    {6, "mixolydian", "Mixolydian", mixolydianIntervals},
    {7, "major-pentatonic", "Major pentatonic", majorPentatonicIntervals},
    {8, "minor-pentatonic", "Minor pentatonic", minorPentatonicIntervals},
    {9, "minor-blues", "Minor blues", minorBluesIntervals},
}};

constexpr std::array<const char*, 12> noteNames{"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};

// Floor modulo keeps negative values in 0 to 11: -1 gives 11, where the % operator would give -1
// and index outside noteNames.
std::int32_t pitchClass(std::int64_t value)
{
    return static_cast<std::int32_t>(floorMod(value, 12));
}

bool containsInterval(const ScaleRow& row, std::int32_t interval)
{
    return std::find(row.intervals.begin(), row.intervals.end(), interval) != row.intervals.end();
}

} // namespace

// The span refers to a table with static storage, so callers may keep it.
std::span<const ScaleRow> supportedScales()
{
    return scaleTable;
}

const ScaleRow& supportedScaleRow(std::int32_t scaleId)
{
    for (const auto& row : scaleTable)
        if (row.id == scaleId)
            return row;
    throw std::invalid_argument("Choose a supported scale.");
}

std::vector<std::int32_t> scaleIntervals(std::int32_t scaleId)
{
    const auto& row = supportedScaleRow(scaleId);
    return {row.intervals.begin(), row.intervals.end()};
}

// A scale counts as minor when it contains the third semitone above the root, so dorian, phrygian,
// minor pentatonic and minor blues do too, but mixolydian does not.
bool scaleIsMinor(std::int32_t scaleId)
{
    return containsInterval(supportedScaleRow(scaleId), 3);
}

const char* keyNoteName(std::int32_t pitch)
{
    return noteNames[pitchClass(pitch)];
}

std::string scaleName(std::int32_t keyRoot, std::int32_t scaleId)
{
    const auto& row = supportedScaleRow(scaleId);
    return std::string(keyNoteName(keyRoot)) + " " + row.displayName;
}

bool scaleContainsPitch(std::int32_t pitch, std::int32_t keyRoot, std::int32_t scaleId)
{
    const auto& row = supportedScaleRow(scaleId);
    // Widened before subtracting so that extreme arguments cannot overflow. Pitch 61 in key 62
    // gives -1, class 11, which major contains.
    return containsInterval(row, pitchClass(std::int64_t{pitch} - keyRoot));
}

// Degrees count from 0 and carry into neighbouring octaves. In C major at octave 4, degree 7 gives
// q 1 and r 0, so 72; degree -1 gives q -1 and r 6, so 59. The result is not limited to 0–127.
std::int32_t scaleDegreePitch(std::int32_t degree, std::int32_t octave, std::int32_t keyRoot, std::int32_t scaleId)
{
    const auto& row = supportedScaleRow(scaleId);
    const auto n = static_cast<std::int64_t>(row.intervals.size());
    const auto q = floorDiv(degree, n);
    const auto r = degree - q * n;
    const auto pitch =
        12 * (std::int64_t{octave} + 1 + q) + pitchClass(keyRoot) + row.intervals[static_cast<std::size_t>(r)];
    return static_cast<std::int32_t>(pitch);
}

std::int32_t nearestScalePitch(std::int32_t pitch, std::int32_t keyRoot, std::int32_t scaleId)
{
    const auto& row = supportedScaleRow(scaleId);
    const std::int32_t p = std::clamp(pitch, 0, 127);
    const auto inScale = [&](std::int32_t candidate) {
        return containsInterval(row, pitchClass(std::int64_t{candidate} - keyRoot));
    };
    // Searches outward one semitone at a time and tries the lower pitch first, so ties go down: 61
    // in C major becomes 60, not 62. Candidates outside 0–127 are skipped.
    for (std::int32_t d = 0; d < 12; ++d) {
        if (p - d >= 0 && inScale(p - d))
            return p - d;
        if (p + d <= 127 && inScale(p + d))
            return p + d;
    }
    throw std::invalid_argument("The scale has no MIDI pitches.");
}

// A stored scale other than -1 is checked against the table, so an unknown id throws here instead
// of falling back to the flag.
std::int32_t effectiveScale(const SongSettings& settings)
{
    if (settings.scale != -1)
        return supportedScaleRow(settings.scale).id;
    return settings.minor ? 1 : 0;
}

bool setScale(SongSettings& settings, std::int32_t scaleId)
{
    // Looked up before either field is written, so an unsupported id, -1 included, throws with the
    // settings unchanged.
    const bool isMinor = scaleIsMinor(scaleId);
    settings.scale = scaleId;
    settings.minor = isMinor;
    return isMinor;
}

} // namespace velmora
