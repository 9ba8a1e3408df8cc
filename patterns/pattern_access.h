#pragma once

// The layer every pattern and MIDI clip edit goes through: placement
// addresses, lock rules, source form, run-time identities and the meter of a
// stretch of the song. The lookups themselves are members of Song and
// MidiPattern (declared in the model headers, defined in pattern_access.cpp).
// Refusals are std::runtime_error with the user's sentence.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/song.h"

namespace velmora {

// The address of one placement of a pattern.
struct MidiClipRef {
    std::string trackId;
    std::string clipId;

    bool operator==(const MidiClipRef&) const = default;
};

// Lock rules of one clip: its own lock, then its track and the sections under
// it, then (with checkNotes) the locked notes it produced in the performance.
void requireMidiClipEditable(const Song& song, const Track& track, const MidiClip& clip,
                             bool checkNotes);

// Brings a pattern's notes and controller events into source form: empty clip
// identities, unique identities (new ones for empty), notes by start then pitch,
// events by tick. Refuses duplicate note identities before changing anything.
void normalizePatternSource(MidiPattern& pattern);

using IdentitySet = std::unordered_set<std::string>;

// The candidate, or the candidate with "-2", "-3", ... appended, whichever is
// free first; the result is added to the set.
std::string uniqueIdentity(const std::string& candidate, IdentitySet& used);

// prefix-<monotonic nanoseconds>-<process-wide counter>; safe from any thread.
std::string makeTimedIdentity(std::string_view prefix);

// The song's meter over ticks a to a + n, re-based to tick 0; at least one point.
std::vector<MeterPoint> patternMeterWindow(const Song& song, std::int64_t a, std::int64_t n);

// Floor division and floor modulo for a positive divisor: towards minus infinity,
// and a remainder from 0 to divisor - 1 also for negative values.
constexpr std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) noexcept
{
    const std::int64_t q = value / divisor;
    return (value % divisor != 0 && value < 0) ? q - 1 : q;
}

constexpr std::int64_t floorMod(std::int64_t value, std::int64_t divisor) noexcept
{
    const std::int64_t r = value % divisor;
    return r < 0 ? r + divisor : r;
}

} // namespace velmora
