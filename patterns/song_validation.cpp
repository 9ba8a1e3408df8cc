#include "patterns/song_validation.h"

#include <exception>

#include "patterns/pattern_validation.h"

namespace velmora {

std::vector<SongIssue> validateSong(const Song& song)
{
    std::vector<SongIssue> issues;
    try {
        validatePatterns(song);
    } catch (const std::exception& failure) {
        issues.push_back({failure.what(), true});
    }
    return issues;
}

} // namespace velmora
