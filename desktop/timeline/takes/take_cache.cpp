/*
 * Joins each recording lane with its group, take and track into an entry placed in song ticks, and
 * builds the rows of passes still being recorded. Audio entries count source frames and reach
 * ticks through seconds, so the tempo map affects them; MIDI entries count ticks and need only an
 * offset. takeTimeToTick and phraseSourcePosition convert in opposite directions and rely on the
 * start, length and rate that buildTakeCache stored. The map recordingPassMap returns has the form
 * withRecordingPassRows takes, and latestRecordingRow searches rows of the kind that one adds.
 */
#include "desktop/timeline/takes/take_cache.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "document/recording_session_state.h"
#include "model/song.h"
#include "recording_store/state/recording_midi_capsule.h"

namespace velmora::desktop {

namespace {

// Returns a pointer into the vector, valid only while that vector is unchanged; null when no
// record has the id.
template <typename Record>
const Record* byId(const std::vector<Record>& records, const std::string& id)
{
    for (const Record& record : records)
        if (record.id == id)
            return &record;
    return nullptr;
}

// A take is a variant, so its id has to be read through std::visit and byId does not fit.
const RecordingTake* takeById(const std::vector<RecordingTake>& takes, const std::string& id)
{
    for (const RecordingTake& take : takes)
        if (std::visit([](const auto& t) { return t.id; }, take) == id)
            return &take;
    return nullptr;
}

// The captured song a MIDI source holds, from its original or its capsule.
const Song* capturedSong(const RecordingSessionResources& resources, const std::string& sourceId)
{
    // A null original counts as missing, so the capsule is still tried.
    if (const auto found = resources.midiOriginals.find(sourceId);
        found != resources.midiOriginals.end() && found->second != nullptr)
        return found->second.get();
    if (const auto found = resources.midiPackages.find(sourceId);
        found != resources.midiPackages.end() && found->second != nullptr && found->second->song() != nullptr)
        return found->second->song().get();
    return nullptr;
}

// Values beyond the signed range stop at INT64_MAX instead of turning negative.
std::int64_t toSigned(std::uint64_t value)
{
    return static_cast<std::int64_t>(std::min<std::uint64_t>(value, static_cast<std::uint64_t>(INT64_MAX)));
}

} // namespace

TakeCache buildTakeCache(const Song& song, const RecordingSessionState* retained)
{
    TakeCache cache;
    if (retained == nullptr || !retained->state.has_value() || retained->resources == nullptr)
        return cache;
    const RecordingState& state = *retained->state;
    const RecordingSessionResources& resources = *retained->resources;
    for (const RecordingLane& lane : state.lanes) {
        const RecordingGroup* group = byId(state.groups, lane.groupId);
        const RecordingTake* take = takeById(state.takes, lane.takeId);
        int trackIndex = -1;
        for (std::size_t t = 0; t < song.tracks.size() && trackIndex < 0; ++t)
            if (song.tracks[t].id == lane.destinationTrackId)
                trackIndex = static_cast<int>(t);
        if (group == nullptr || take == nullptr || trackIndex < 0 || cache.count(lane.id) != 0)
            continue;
        TakeLaneEntry entry;
        entry.row.trackIndex = trackIndex;
        entry.row.trackId = lane.destinationTrackId;
        entry.row.laneId = lane.id;
        entry.row.groupId = lane.groupId;
        entry.row.passId = lane.passId;
        entry.row.label = lane.name;
        entry.isAudio = group->kind == RecordingGroupKind::audio;
        entry.sampleRate = group->sampleRate;
        const std::int64_t groupStart = toSigned(group->startTick);
        // An absolute start is a fraction of seconds: 3 over 2 is 1.5 s. Without one, or with a
        // zero denominator, the group's start tick is converted through the song's tempo instead.
        if (entry.isAudio && group->absoluteStart.has_value() && group->absoluteStart->denominator != 0)
            entry.startSeconds = static_cast<double>(group->absoluteStart->numerator)
                / static_cast<double>(group->absoluteStart->denominator);
        else
            entry.startSeconds = song.secondsAtTick(groupStart);
        // Audio gets its tick back from seconds, so it can differ from the tick stored in the
        // group when the tempo map has changed. MIDI keeps the group's tick.
        entry.startTick = entry.isAudio ? song.tickAtSeconds(entry.startSeconds) : groupStart;
        entry.length = toSigned(group->length);
        if (const auto* midi = std::get_if<RecordingMidiTake>(take)) {
            entry.sourceOffset = toSigned(midi->sourceStartTick);
            // The shorter of take and group wins: a take of 1000 ticks in a group of 960 shows
            // 960.
            entry.length = std::min(toSigned(midi->lengthTick), entry.length);
        } else if (const auto* audio = std::get_if<RecordingAudioTake>(take)) {
            entry.sourceOffset = toSigned(audio->sourceStartFrame);
            entry.length = std::min(toSigned(audio->frameCount), entry.length);
            if (const auto found = resources.audioOriginals.find(audio->audioSourceId);
                found != resources.audioOriginals.end())
                entry.asset = found->second;
        }
        // Must follow the branches above, which settle the length. For audio, 96000 frames at
        // 48000 Hz from 1.5 s end at 3.5 s; a rate of 0 counts as 1 to avoid dividing by zero.
        entry.endTick = entry.isAudio
            ? song.tickAtSeconds(static_cast<double>(entry.length) / std::max<std::uint32_t>(entry.sampleRate, 1)
                                 + entry.startSeconds)
            : entry.startTick + entry.length;
        if (const auto* midi = std::get_if<RecordingMidiTake>(take)) {
            if (const Song* captured = capturedSong(resources, midi->midiSourceId)) {
                for (const Track& track : captured->tracks) {
                    if (track.id != midi->sourceTrackId)
                        continue;
                    for (const Note& note : track.notes) {
                        // Cuts the note to the source window and moves it into the song. With
                        // offset 480, length 960 and entry start 3840, a note from 400 to 600 is
                        // cut to 480 to 600 and shown at 3840 for 120 ticks.
                        const std::int64_t s = std::max(note.startTick, entry.sourceOffset);
                        const std::int64_t e =
                            std::min(entry.sourceOffset + entry.length, note.startTick + note.lengthTicks);
                        // Nothing is left of a note wholly outside the window, or of one without
                        // length.
                        if (s >= e)
                            continue;
                        Note shown = note;
                        shown.startTick = s + entry.startTick - entry.sourceOffset;
                        shown.lengthTicks = e - s;
                        entry.notes.push_back(std::move(shown));
                    }
                    break;
                }
            }
        }
        // The segments stay empty when the group has no active comp or its id is not found.
        if (group->activeCompId.has_value())
            if (const RecordingComp* comp = byId(state.comps, *group->activeCompId))
                entry.compSegments = comp->segments;
        cache.emplace(lane.id, std::move(entry));
    }
    return cache;
}

// The position counts from the start of the shown window, not of the source, so sourceOffset plays
// no part.
double takeTimeToTick(const Song& song, const TakeLaneEntry& entry, std::uint64_t position)
{
    if (!entry.isAudio)
        return static_cast<double>(entry.startTick) + static_cast<double>(position);
    return static_cast<double>(song.tickAtSeconds(
        static_cast<double>(position) / std::max<std::uint32_t>(entry.sampleRate, 1) + entry.startSeconds));
}

std::int64_t frameAtSeconds(double seconds, double startSeconds, std::uint32_t sampleRate, std::int64_t frames)
{
    const double frame = std::round(std::max<double>(sampleRate, 1.0) * (seconds - startSeconds));
    // NaN would pass through the clamp, and casting it to an integer is undefined. Infinity gives
    // 0 here as well, not the last frame.
    if (!std::isfinite(frame))
        return 0;
    // A negative frame count is raised to 0 so that the clamp's bounds are never reversed.
    return static_cast<std::int64_t>(std::clamp(frame, 0.0, static_cast<double>(std::max<std::int64_t>(frames, 0))));
}

std::int64_t phraseSourcePosition(const Song& song, const TakeLaneEntry& entry, double x, double pixelsPerTick)
{
    if (!std::isfinite(x) || !std::isfinite(pixelsPerTick) || pixelsPerTick <= 0.0)
        return 0;
    // x is measured from tick 0 with no scroll offset: 300 pixels at 0.25 pixels per tick is tick
    // 1200, which in a MIDI entry starting at 960 gives position 240.
    const auto tick = static_cast<std::int64_t>(std::llround(x / pixelsPerTick));
    if (tick <= entry.startTick)
        return 0;
    // Returning the length directly lets a phrase reach the very last frame, which the rounding
    // between ticks and seconds could otherwise miss.
    if (tick >= entry.endTick)
        return entry.length;
    if (!entry.isAudio)
        return tick - entry.startTick;
    return frameAtSeconds(song.secondsAtTick(tick), entry.startSeconds, entry.sampleRate, entry.length);
}

std::map<std::string, std::set<std::uint32_t>> recordingPassMap(const LiveTakeView& live)
{
    std::map<std::string, std::set<std::uint32_t>> passes;
    if (!live.active)
        return passes;
    for (const LiveTakeRow& row : live.rows)
        passes[row.trackId].insert(row.pass);
    // A pass already added from a live row is not repeated, since the set merges duplicates and
    // keeps them ascending.
    for (const LiveRecordedTrack& track : live.recordedTracks)
        for (const LiveTakePass& pass : live.passes)
            passes[track.trackId].insert(pass.pass);
    return passes;
}

std::vector<RecordingTimelineRow> withRecordingPassRows(const std::vector<RecordingTimelineRow>& rows,
                                                        const std::set<std::string>& expanded,
                                                        const std::map<std::string, std::set<std::uint32_t>>& passes)
{
    std::vector<RecordingTimelineRow> result;
    result.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RecordingTimelineRow& row = rows[i];
        result.push_back(row);
        if (row.isFolder())
            continue;
        // Expects a track's rows to be adjacent. A folder row or another track ends the run, and a
        // track split into two runs would get its pass rows twice.
        const bool lastOfTrack = i + 1 == rows.size() || rows[i + 1].isFolder() || rows[i + 1].trackId != row.trackId;
        const auto found = passes.find(row.trackId);
        if (!lastOfTrack || expanded.count(row.trackId) == 0 || found == passes.end())
            continue;
        for (const std::uint32_t pass : found->second) {
            RecordingTimelineRow recording;
            recording.trackIndex = row.trackIndex;
            recording.trackId = row.trackId;
            // Pass indices start at 0 but labels at 1. Widening before the addition keeps the
            // greatest 32-bit index from wrapping to 0.
            recording.label = "Recording pass " + std::to_string(static_cast<std::uint64_t>(pass) + 1);
            recording.recordingPass = true;
            recording.passIndex = pass;
            result.push_back(std::move(recording));
        }
    }
    return result;
}

// The result points into `rows`, so it must not outlive that vector or a change to it.
const RecordingTimelineRow* latestRecordingRow(const std::vector<RecordingTimelineRow>& rows,
                                               const std::string& trackId)
{
    const RecordingTimelineRow* latest = nullptr;
    for (const RecordingTimelineRow& row : rows)
        if (row.recordingPass && row.trackId == trackId && (latest == nullptr || row.passIndex >= latest->passIndex))
            latest = &row;
    return latest;
}

// The first match wins, and the pointer refers into live.rows, so the view must outlive its use.
const LiveTakeRow* liveTakeRowFor(const LiveTakeView& live, const std::string& trackId, std::uint32_t pass)
{
    for (const LiveTakeRow& row : live.rows)
        if (row.trackId == trackId && row.pass == pass)
            return &row;
    return nullptr;
}

} // namespace velmora::desktop
