/*
 * Hashes a note's position, pitch, velocity and identities with 64-bit FNV-1a steps, unless the
 * note stores a seed. The result depends on the inputs alone, so repeated calls agree.
 */
#include "model/note_chance_seed.h"

#include <string_view>

namespace velmora {
namespace {

constexpr std::uint64_t fnvPrime = 1099511628211ull;

std::uint64_t foldBytes(std::uint64_t state, std::string_view text) noexcept
{
    for (const char byte : text) {
        state ^= static_cast<unsigned char>(byte);
        state *= fnvPrime; // modulo 2^64 by unsigned wrap-around
    }
    return state;
}

} // namespace

std::uint32_t noteChanceSeed(const Song& song, const Track& track, const Note& note) noexcept
{
    if (note.chanceSeed != 0)
        return static_cast<std::uint32_t>(note.chanceSeed);

    std::string_view trackId = track.id;
    std::string_view clipId = note.regionId;
    for (const auto& clip : track.midiClips) {
        // Both origin identities must be set; otherwise the track's own id and the note's regionId
        // stay in use.
        if (clip.id == note.regionId && !clip.sourceTrackId.empty() && !clip.sourceClipId.empty()) {
            trackId = clip.sourceTrackId;
            clipId = clip.sourceClipId;
            break;
        }
    }

    // Signed values are widened first, so the shifts act on their 64-bit two's complement.
    const auto start = static_cast<std::uint64_t>(note.startTick);
    const auto pitch = static_cast<std::uint64_t>(static_cast<std::int64_t>(note.pitch));
    const auto velocity = static_cast<std::uint64_t>(static_cast<std::int64_t>(note.velocity));
    std::uint64_t state = start ^ (pitch << 32) ^ (velocity << 16) ^ song.settings.seed;
    // The order of the folds is part of the result: swapping them would change which notes sound.
    state = foldBytes(state, trackId);
    state = foldBytes(state, clipId);
    state = foldBytes(state, note.id);
    // Folds the high half into the low; setting bit 0 keeps the result from being 0.
    return static_cast<std::uint32_t>((state >> 32) ^ state) | 1u;
}

} // namespace velmora
