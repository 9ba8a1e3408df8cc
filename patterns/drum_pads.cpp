/*
 * Collects pads in a sorted set, taking the first case that fits: kit part, sounding rack, then
 * built-in drums.
 */
#include "patterns/drum_pads.h"

#include <set>

#include "patterns/step_rows.h"

namespace velmora {

std::vector<std::int32_t> drumPadPitches(const Track& track)
{
    std::set<std::int32_t> pitches;
    // A sampler counts only when no active instrument takes its place.
    const bool soundingRack =
        track.sampler && track.sampler->type == 1 && (!track.instrument || track.instrument->bypassed);
    if (!track.sharedKitOwnerId.empty()) {
        pitches.insert(track.kitPadNote);
    } else if (soundingRack) {
        for (const auto& pad : track.sampler->pads)
            pitches.insert(pad.note);
    } else if (isBuiltinDrumSynth(track) || isSoundLabDrumInstrument(track)) {
        for (std::int32_t p = 36; p <= 51; ++p)
            pitches.insert(p);
    }
    // Drops values that are no MIDI note, such as a part's default pad of -1.
    std::erase_if(pitches, [](std::int32_t p) { return p < 0 || p > 127; });
    return {pitches.begin(), pitches.end()};
}

} // namespace velmora
