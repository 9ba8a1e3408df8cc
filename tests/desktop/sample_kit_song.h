#pragma once

// The blank song whose drum track plays a sample drum rack with one pad per given
// note, named by `name`; the drop tests of the Steps editor and its checks use it.

#include <functional>
#include <string>
#include <vector>

#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_access.h"
#include "patterns/pattern_expansion.h"

namespace velmora::tests {

inline Song sampleKitSongWithPads(const std::vector<int>& notes, const std::function<std::string(int)>& name)
{
    Song song = makeBlankSong("", SongSettings{});
    song.loopRange.reset();
    Track& kit = song.tracks[0];
    kit.instrument.reset();
    SamplerSettings rack;
    rack.type = 1;
    for (int note : notes) {
        SamplerPad pad;
        pad.note = note;
        pad.name = name(note);
        rack.pads.push_back(pad);
    }
    kit.sampler = rack;
    normalizePatternSource(song.patterns[0]);
    expandPatterns(song);
    return song;
}

} // namespace velmora::tests
