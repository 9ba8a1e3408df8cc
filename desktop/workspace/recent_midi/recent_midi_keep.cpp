/*
 * Turns a recovered performance into clips in a song and remembers which performances were kept.
 * The recovery song and the takes are derived from the performance first, each refusing data that
 * does not fit; keepRecoveredMidi then tries every take that holds events, merges the shared-kit
 * ones and places the result. It works on copies and replaces the target as its last step, so an
 * exception leaves the target as it was. KeptRecentMidi is separate state that the caller updates
 * with the clip ids of a successful Keep.
 */
#include "desktop/workspace/recent_midi/recent_midi_keep.h"

#include <algorithm>
#include <stdexcept>

#include "model/song.h"
#include "model/timing/tempo_timeline.h"
#include "model/timing/time_base.h"
#include "project_format/project_size_limit.h"
#include "recording_rules/midi_take_keep.h"

namespace velmora::desktop {

namespace {

// Controller or pitch-wheel data alone is enough; a take needs no notes to count.
bool hasEvents(const MidiTakePass& take)
{
    const RecordedMidi& midi = take.recorded;
    return !midi.notes.empty() || !midi.controllerEvents.empty() || !midi.pitchWheelPoints.empty();
}

} // namespace

RecentMidiKey recentMidiKeyOf(const RetrospectiveMidiRecovery& performance)
{
    // A performance with identity 5, id 12 and a first pass from clock 1000 to 9000 gives {5, 12,
    // 1000, 9000}. Without passes both clocks stay 0.
    RecentMidiKey key{performance.documentIdentity, performance.id, 0, 0};
    if (!performance.passes.empty()) {
        key[2] = performance.passes.front().pass.startClock;
        key[3] = performance.passes.front().pass.endClock;
    }
    return key;
}

void KeptRecentMidi::remember(const RecentMidiKey& key, const std::vector<std::string>& clipIds)
{
    keys.insert(key);
    // Remembering a key again, as after an undone Keep, adds to its list if one is still there.
    std::vector<std::string>& list = clips[key];
    list.insert(list.end(), clipIds.begin(), clipIds.end());
    // Keys sort by document identity first, so the smallest is not necessarily the one kept
    // longest ago. The clips go first because the key is read from the set entry that the next
    // line erases.
    while (keys.size() > keptRecentMidiLimit) {
        clips.erase(*keys.begin());
        keys.erase(keys.begin());
    }
}

// Not a plain query: when none of the noted clips is left in the song, the key is forgotten, and
// the same question then answers false without a search.
bool KeptRecentMidi::stillInProject(const RecentMidiKey& key, const Song& song)
{
    if (keys.count(key) == 0)
        return false;
    const auto listed = clips.find(key);
    if (listed == clips.end())
        return true;
    for (const Track& track : song.tracks)
        for (const MidiClip& clip : track.midiClips)
            if (std::find(listed->second.begin(), listed->second.end(), clip.id) != listed->second.end())
                return true;
    // Its clips are gone (the Keep was undone): it may be kept again.
    keys.erase(key);
    // The iterator is still valid here, since the line above erased from the set and not from this
    // map.
    clips.erase(listed);
    return false;
}

Song recentMidiRecoverySong(const RetrospectiveMidiRecovery& performance)
{
    if (performance.song == nullptr || performance.passes.empty())
        throw std::invalid_argument("The original recent performance is unavailable.");
    Song song = *performance.song;
    // The range must not be empty: start 0 and end 3840 pass, while start 3840 and end 3840 are
    // refused.
    if (performance.startTick < 0 || performance.startTick >= performance.endTick
        || performance.endTick > time_base::maxArrangementTicks)
        throw std::invalid_argument("Recent MIDI exceeds the musical tick ceiling.");
    const TempoTimeline timeline(song.tempos, song.settings.baseTempo, song.tempoMode == 1 ? 1 : 0,
                                 time_base::maxArrangementTicks);
    // Ticks are turned into seconds through the song's own tempos, so the same tick can pass in a
    // fast song and fail in a slow one. The tiny excess over 7200 absorbs rounding for an end at
    // exactly two hours.
    if (timeline.secondsAtTick(static_cast<double>(performance.endTick)) > 7200.000000001)
        throw std::invalid_argument("Recent MIDI exceeds the two-hour arrangement limit.");
    // The song is only ever lengthened; one that already reaches the end keeps its length. The
    // bars are counted after the new tick length is set.
    if (song.lengthTicks() < performance.endTick) {
        song.explicitLengthTicks = performance.endTick;
        song.arrangementBars = song.barCount();
    }
    return song;
}

std::vector<MidiTakePass> recentMidiTakes(const RetrospectiveMidiRecovery& performance)
{
    std::vector<MidiTakePass> takes;
    takes.reserve(performance.passes.size());
    for (const RecoveredMidiPass& recovered : performance.passes) {
        // All passes must span the performance's own range. With a performance from 3840 to 7680,
        // a pass ending at 7000 makes the whole call fail, not just that pass.
        const MidiTakePass& take = recovered.pass;
        if (take.trackId != recovered.route.trackId || take.startTick != performance.startTick
            || take.endTick != performance.endTick)
            throw std::invalid_argument("The recent performance no longer matches its original destination or clock.");
        takes.push_back(take);
    }
    return takes;
}

std::vector<RecentMidiPlacement> keepRecoveredMidi(Song& target, const Song& recoverySong,
                                                   const std::vector<MidiTakePass>& takes, std::int64_t startTick)
{
    requireDistinctRecentMidiDestinations(takes);
    if (std::none_of(takes.begin(), takes.end(), hasEvents))
        return {};
    // Every take must be keepable on its own before any is placed.
    for (const MidiTakePass& take : takes) {
        if (!hasEvents(take))
            continue;
        // Each take gets a fresh copy of the target, which is thrown away afterwards. A take that
        // cannot be kept throws here, before anything is placed.
        Song trial = target;
        keepRecordedMidiTake(trial, recoverySong, take.trackId, take.recorded.notes, take.recorded.controllerEvents,
                             take.recorded.pitchWheelPoints, startTick, MidiTakeDestination::SameTrack);
    }
    const std::vector<MidiTakePass> merged = mergeRecentMidiKitTakes(recoverySong, takes);
    Song work = target;
    std::vector<RecentMidiPlacement> placements;
    for (const MidiTakePass& take : merged) {
        if (!hasEvents(take))
            continue;
        // Looked up again for each take in the working song, since an earlier placement may have
        // changed its tracks.
        const std::int32_t index = work.trackIndex(take.trackId);
        if (index < 0)
            throw std::invalid_argument("A recorded MIDI destination is missing. All takes are retained.");
        // A copy and not a reference: applyMidiTake changes the working song, and a reference into
        // its track list could dangle.
        const Track track = work.tracks[static_cast<std::size_t>(index)];
        const MidiTakePlacement placed = applyMidiTake(work, track, take.recorded.notes, take.recorded.controllerEvents,
                                                       take.recorded.pitchWheelPoints, startTick, index);
        placements.push_back({placed.trackIndex, placed.patternId, placed.clipId, placed.trackId});
    }
    // Checked before the move, so a song too large to be saved never reaches the target.
    checkProjectSerializable(work);
    target = std::move(work);
    return placements;
}

} // namespace velmora::desktop
