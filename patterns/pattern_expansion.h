#pragma once

// A MIDI instrument track plays its clips through its performance: the flat
// note, controller and phrase lists that expansion rebuilds from the clips and
// their patterns. Expansion is deterministic, item for item and in order.

#include <string>
#include <vector>

#include "model/song.h"

namespace velmora {

struct SongIssue;

namespace pattern_limits {
// Cycles times pattern items of one clip, and items of the whole performance.
constexpr std::size_t maxExpansionWork = 1'000'000;
constexpr std::size_t maxPerformanceItems = 1'000'000;
} // namespace pattern_limits

// Validates the patterns and rebuilds the performance of every track that has a
// MIDI clip. Refuses with std::runtime_error (the pattern rules, the expansion-work
// limit and the performance-item limit); on a refusal the song is unchanged.
void expandPatterns(Song& song);

// Rebuilds one track's performance from its clips; assumes validated patterns.
void expandPatternPlacements(const Song& song, Track& track);

// The commit of every pattern and clip edit: validates and expands the edited copy,
// refuses when it has a blocking issue that the song did not already have
// ("The pattern edit was not applied: " and the issue), then moves it into the song.
void applyPatternEdit(Song& song, Song edited);

namespace pattern_detail {
// The first blocking issue of `after` that `before` does not account for: each
// blocking message of `before` excuses one equal message of `after`. Null when none.
const SongIssue* firstNewBlockingIssue(const std::vector<SongIssue>& before, const std::vector<SongIssue>& after);
} // namespace pattern_detail

} // namespace velmora
