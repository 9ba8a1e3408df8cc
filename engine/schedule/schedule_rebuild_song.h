#pragma once

// The edited song as a schedule rebuild takes it: withMasterNode's form, without a
// copy of the notes and controllers the schedule being replaced already holds for the
// same channel. Message thread.

#include <vector>

#include "engine/schedule/prepared_schedule.h"

namespace velmora {

struct RebuildSong {
    Song song; // as withMasterNode makes it; the kept tracks' notes and controllers left out
    std::vector<bool> listsKept; // per track: its lists are those of the previous schedule's channel
};

// Songs whose shared kits still need expanding are copied whole (the expansion moves
// notes and controllers between tracks); nothing is kept then.
RebuildSong rebuildSong(const Song& edited, const ArrangementEngine::PreparedSchedule::Data& previous);

// The track and the song copied field by field without their long lists. Each names
// every field, so a field added to Track or Song stops them compiling until it is copied.
Track trackWithoutLists(const Track& track);
Song songWithoutTracks(const Song& song);

} // namespace velmora
