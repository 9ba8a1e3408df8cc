#pragma once

// The arrangement engine plays a Song through the audio device. All public
// operations run on the message thread; the audio thread reads only the
// immutable prepared schedule and graph it is handed.
//
// Only the nested types the schedule code needs are declared so far; the
// engine object itself (device, graph, realtime processor) joins this class.

namespace velmora {

class ArrangementEngine {
public:
    // The immutable streaming form of one song (engine/arrangement/prepared_schedule.h).
    struct PreparedSchedule;
};

} // namespace velmora
