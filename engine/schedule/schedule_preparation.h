#pragma once

// Turning a Song into its streaming schedule, on the message thread. Every refusal
// is std::invalid_argument with the user's sentence; the validators the preparation
// runs pass their own sentences through. A refused preparation leaves the running
// schedule in force (the caller discards the half-filled Data).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/schedule/prepared_schedule.h"

namespace velmora {

namespace schedule_limits {
constexpr std::size_t maxTempoPoints = 65'536;
constexpr std::uint64_t maxClipTempoWork = 2'000'000; // audio clips x (tempo points + 1)
constexpr std::size_t maxTracks = 64;
constexpr double maxSongSeconds = 7'200.0;
constexpr std::size_t maxEffectsPerChannel = 8;
constexpr std::size_t maxNotes = 200'000; // all channels together
constexpr std::size_t maxControllers = 400'000; // all channels together
constexpr std::size_t maxEventsPerChannel = 800'000;
constexpr std::size_t maxEventsPerBlock = 4'096; // within 512 frames on one channel
constexpr std::int64_t densityWindowFrames = 512;
constexpr std::int64_t maxNoteIdentity = 0x0FFF'FFFF;
constexpr double maxReleaseSeconds = 10.0;
constexpr double clipOverhangSeconds = 10.0; // clips may sound this long past the song end
} // namespace schedule_limits

// The song as the engine sees it: shared kits expanded and an explicit master routing
// node appended, every empty target pointed at it. A song that already names its
// master comes back unchanged.
Song withMasterNode(const Song& song);
Song withMasterNode(Song&& song);

// Whether withMasterNode expands shared kits, moving notes and controllers between tracks.
bool expandsSharedKits(const Song& song);

// The channels of the schedule: copies of the tracks, then one pseudo-track per
// routing node (audio kind, the node's mix, inserts, sends and output).
std::vector<Track> streamingTracks(const Song& song);
// The same without the tracks' notes and controllers: what the graph reads of its
// channels (the schedule keeps the lists), at a fraction of a large song's copy.
std::vector<Track> streamingTracksWithoutLists(const Song& song);

// The channel's cursor checkpoints, rebuilt from the empty cursor over its events.
void buildCursorCheckpoints(ScheduledTrack& track);

// Fills `data` from `song` (the result of withMasterNode). The caller has set the
// header fields and the sample rate. `previous` is the schedule being replaced, whose
// note identities are kept for unchanged notes, and whose channel lists are shared
// where the channel's notes, controllers and the song-wide timing they depend on are
// unchanged; `nextNoteIdentity` is the engine's session counter, advanced once per
// note that needs a new identity. The second form uses up `song` instead of copying it.
void prepareStreamingSchedule(ArrangementEngine::PreparedSchedule::Data& data, const Song& song,
                              const ArrangementEngine::PreparedSchedule::Data* previous,
                              std::atomic<std::int32_t>& nextNoteIdentity);
void prepareStreamingSchedule(ArrangementEngine::PreparedSchedule::Data& data, Song&& song,
                              const ArrangementEngine::PreparedSchedule::Data* previous,
                              std::atomic<std::int32_t>& nextNoteIdentity);
// A rebuild from rebuildSong (schedule_rebuild_song.h): the kept tracks' notes and
// controllers are those of the same channel of `previous`.
void prepareStreamingSchedule(ArrangementEngine::PreparedSchedule::Data& data, Song&& song,
                              const std::vector<bool>& listsKept,
                              const ArrangementEngine::PreparedSchedule::Data& previous,
                              std::atomic<std::int32_t>& nextNoteIdentity);

} // namespace velmora
