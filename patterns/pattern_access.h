#pragma once

// The layer every pattern and MIDI clip edit goes through: source form,
// run-time identities and the meter of a stretch of the song. Placement
// addresses, lookups and lock rules belong to the model (model/song.h,
// model/midi_pattern.h, defined in model/song_patterns.cpp).
// Refusals are std::runtime_error with the user's sentence.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/song.h"
#include "model/timing/time_base.h"

namespace velmora {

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

} // namespace velmora
