#pragma once

// The song's time queries live on Song (model/song.h); this header brings the maps they
// return and the uncached timeline for code that keeps one longer than a query.

#include "model/timing/meter_map.h"
#include "model/song.h"
#include "model/timing/tempo_timeline.h"
#include "model/timing/time_base.h"

namespace velmora {

// A new timeline of the song's tempo points, base tempo, tempo mode and length; not
// cached, so it may outlive further queries. Throws std::invalid_argument.
TempoTimeline makeTempoTimeline(const Song& song);

} // namespace velmora
