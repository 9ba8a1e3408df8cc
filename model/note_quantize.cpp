/*
 * Checks the settings once, then moves the start or changes the length of each unlocked note
 * through pulled, clamping the result to the pattern.
 */
#include "model/note_quantize.h"

#include <cmath>
#include <stdexcept>

namespace velmora {
namespace {

constexpr std::int64_t maxPatternLength = 268'435'455; // 0xFFFFFFF
constexpr std::int64_t maxSwingDelay = 960;

// The integer nearest to x, halves away from zero.
std::int64_t nearest(double x)
{
    return std::llround(x);
}

// The grid point nearest to a tick, approached by the strength.
std::int64_t pulled(std::int64_t value, std::int64_t grid, double strength)
{
    // With grid 240 and strength 0.5, tick 250 gives k 1 and distance -10, so the result is 245.
    // Tick 360 lies halfway and takes k 2.
    const std::int64_t k = nearest(static_cast<double>(value) / static_cast<double>(grid));
    const std::int64_t distance = grid * k - value;
    return value + nearest(static_cast<double>(distance) * strength);
}

} // namespace

std::vector<Note> quantizeNoteRange(std::vector<Note> notes, std::int64_t patternLength,
                                    const NoteQuantizeSettings& settings)
{
    const std::int64_t p = patternLength;
    const std::int64_t g = settings.grid;
    const double s = settings.strength;
    // isfinite is needed for NaN, which would pass both strength comparisons.
    if (p < 1 || p > maxPatternLength || g <= 0 || g > p || !std::isfinite(s) || s < 0.0 || s > 1.0)
        throw std::invalid_argument("Choose a valid quantize grid, strength and pattern length.");
    const auto mode = settings.mode;
    if (mode != NoteQuantizeMode::Start && mode != NoteQuantizeMode::End && mode != NoteQuantizeMode::Length)
        throw std::invalid_argument("Choose start, end or length quantization.");
    // Leaves before the per-note checks, so zero strength refuses no note and keeps swing delays.
    if (s == 0.0)
        return notes;

    for (auto& note : notes) {
        if (note.locked)
            continue;
        if (note.startTick < 0 || note.startTick >= p || note.lengthTicks < 1 || note.lengthTicks > p - note.startTick
            || note.swingDelayTicks < -maxSwingDelay || note.swingDelayTicks > maxSwingDelay)
            throw std::invalid_argument("Repair the invalid source note before quantizing.");
        switch (mode) {
        case NoteQuantizeMode::Start: {
            // A note keeps its length and is pushed back inside the pattern, not cut.
            std::int64_t start = pulled(note.startTick, g, s);
            // In a pattern of 3840, a note at 3750 with length 90 is pulled to 3840 on grid 240
            // and set back to 3750.
            if (start > p - note.lengthTicks)
                start = p - note.lengthTicks;
            else if (start < 0)
                start = 0;
            note.startTick = start;
            note.swingDelayTicks = 0;
            break;
        }
        case NoteQuantizeMode::End:
        case NoteQuantizeMode::Length: {
            // For a note at 100 with length 300, grid 240 and full strength, End pulls 400 to 480
            // and gives length 380, while Length gives 240. With length 10, End pulls 110 to 0,
            // hence the floor of 1.
            std::int64_t length = mode == NoteQuantizeMode::End
                ? pulled(note.startTick + note.lengthTicks, g, s) - note.startTick
                : pulled(note.lengthTicks, g, s);
            if (length > p - note.startTick)
                length = p - note.startTick;
            else if (length < 1)
                length = 1;
            note.lengthTicks = length;
            break;
        }
        }
    }
    return notes;
}

} // namespace velmora
