#include "model/song.h"

namespace velmora {

void settleSharedLists(Song& song) noexcept
{
    for (Track& track : song.tracks) {
        track.notes.settle();
        track.controllers.settle();
    }
    for (MidiPattern& pattern : song.patterns) {
        pattern.notes.settle();
        pattern.controllers.settle();
    }
}

} // namespace velmora
