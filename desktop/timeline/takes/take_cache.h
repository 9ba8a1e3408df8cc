#pragma once

// What the take lanes show of the retained recordings: per lane the take's place
// in the song, its window of the source, its audio or the notes inside that window,
// and the active comp's segments. Also the rows of passes being recorded and the
// arithmetic shared by painting and the take controls.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/shell/interfaces/take_host.h"
#include "desktop/timeline/view/timeline_rows.h"
#include "model/note.h"
#include "recording_store/state/recording_state.h"

namespace velmora {
struct AudioAsset;
struct RecordingSessionState;
} // namespace velmora

namespace velmora::desktop {

struct TakeLaneEntry {
    RecordingTimelineRow row;
    std::int64_t startTick = 0;
    std::int64_t endTick = 0;
    double startSeconds = 0.0;
    std::int64_t length = 0; // frames (audio) or ticks (MIDI) shown
    std::int64_t sourceOffset = 0; // first frame or tick of the source shown
    std::uint32_t sampleRate = 0;
    bool isAudio = false;
    std::shared_ptr<const AudioAsset> asset;
    std::vector<RecordingCompSegment> compSegments;
    std::vector<Note> notes; // MIDI: the source notes inside the window, in song ticks
};

using TakeCache = std::map<std::string, TakeLaneEntry>;

// Said when a phrase chosen at another zoom is dropped.
inline constexpr const char* phraseZoomChangedSentence =
    "Timeline zoom changed. Select the phrase again before using it.";

// One entry per lane whose group, take and destination track exist; the first of
// two lanes with one identity stays.
TakeCache buildTakeCache(const Song& song, const RecordingSessionState* retained);

// A position of the take (frames or ticks, as the entry counts) as a song tick.
double takeTimeToTick(const Song& song, const TakeLaneEntry& entry, std::uint64_t position);

// round(max(rate, 1) × (seconds − start)) within [0, frames].
std::int64_t frameAtSeconds(double seconds, double startSeconds, std::uint32_t sampleRate, std::int64_t frames);

// A phrase end at canvas x as a position of the take's source: 0 before its start,
// its length after its end.
std::int64_t phraseSourcePosition(const Song& song, const TakeLaneEntry& entry, double x, double pixelsPerTick);

// Pass indices in progress by track: every live take row's pass under its track, and
// every pass in progress under each recorded track. Empty when nothing records.
std::map<std::string, std::set<std::uint32_t>> recordingPassMap(const LiveTakeView& live);

// After each track's last row of an expanded track with passes in progress, one
// "Recording pass n" row per pass in ascending order.
std::vector<RecordingTimelineRow> withRecordingPassRows(const std::vector<RecordingTimelineRow>& rows,
                                                        const std::set<std::string>& expanded,
                                                        const std::map<std::string, std::set<std::uint32_t>>& passes);

// The recording row with the greatest pass index of a track (the later one on a tie), or none.
const RecordingTimelineRow* latestRecordingRow(const std::vector<RecordingTimelineRow>& rows,
                                               const std::string& trackId);

// The live take row of a track and pass, or none.
const LiveTakeRow* liveTakeRowFor(const LiveTakeView& live, const std::string& trackId, std::uint32_t pass);

} // namespace velmora::desktop
