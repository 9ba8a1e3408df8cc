/*
 * Calls settle() on each list that forEachSharedList visits in the song.
 */
#include "model/song.h"

namespace velmora {

void settleSharedLists(Song& song) noexcept
{
    forEachSharedList(song, [](auto& list) { list.settle(); });
}

} // namespace velmora
