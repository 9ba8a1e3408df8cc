#pragma once

// Helpers of the generator tests: a digest of generated notes that is the same on
// every machine, and small queries over a note list.

#include <cstdint>
#include <cstring>
#include <vector>

#include "model/note.h"

namespace velmora::testing {

// 64-bit FNV-1a over every field of every note, each integer as 8 little-endian
// bytes and the probability by its bit pattern, so the digest does not depend on the
// machine's byte order or padding.
inline std::uint64_t notesDigest(const std::vector<Note>& notes)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto mix = [&](std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            hash ^= (value >> (8 * i)) & 0xFF;
            hash *= 0x100000001b3ULL;
        }
    };
    for (const auto& note : notes) {
        std::uint32_t probabilityBits = 0;
        std::memcpy(&probabilityBits, &note.probability, sizeof probabilityBits);
        mix(static_cast<std::uint64_t>(note.startTick));
        mix(static_cast<std::uint64_t>(note.lengthTicks));
        mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(note.pitch)));
        mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(note.velocity)));
        mix(note.locked ? 1 : 0);
        mix(probabilityBits);
        mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(note.ratchets)));
        mix(static_cast<std::uint64_t>(note.swingDelayTicks));
        mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(note.chanceSeed)));
        mix(note.id.size() + note.regionId.size());
    }
    return hash;
}

inline const Note* findNote(const std::vector<Note>& notes, std::int64_t start, std::int32_t pitch)
{
    for (const auto& note : notes)
        if (note.startTick == start && note.pitch == pitch)
            return &note;
    return nullptr;
}

inline std::size_t countPitch(const std::vector<Note>& notes, std::int32_t pitch)
{
    std::size_t count = 0;
    for (const auto& note : notes)
        count += note.pitch == pitch ? 1 : 0;
    return count;
}

} // namespace velmora::testing
