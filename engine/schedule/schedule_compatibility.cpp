/*
 * Decides whether an edited song can play on the routing graph already loaded, and ties plug-in
 * parameter lanes to that graph's hosted parameters. matchesLoadedGraph walks song tracks and then
 * routing nodes by position, handing each pair to trackMatches or nodeMatches, which compare
 * plug-in slots through slotStateMatches so that an open editor's state counts. Tempo is judged
 * apart, by delaysReachSchedule. bindAutomationParameters writes into the schedule, so it needs
 * the lanes, bindings and track count filled in first.
 */
#include "engine/schedule/schedule_compatibility.h"

#include <algorithm>

namespace velmora {
namespace {

using Data = ArrangementEngine::PreparedSchedule::Data;

// Rows are compared by key and name only, so an edit to another step-row setting leaves the loaded
// graph usable.
bool stepRowLabelsEqual(const Track& a, const Track& b) noexcept
{
    return a.stepRows.size() == b.stepRows.size()
        && std::equal(a.stepRows.begin(), a.stepRows.end(), b.stepRows.begin(), [](const auto& x, const auto& y) {
               return x.first == y.first && x.second.name == y.second.name;
           });
}

// Gain, pan, mute and solo take no part, so changing them alone does not fail the match.
bool trackMatches(const LivePresetTable* presets, const Track& loaded, const Track& edited) noexcept
{
    if (!stepRowLabelsEqual(loaded, edited) || loaded.sharedKitOwnerId != edited.sharedKitOwnerId
        || loaded.kitPadNote != edited.kitPadNote || loaded.outputId != edited.outputId
        || !sendsStructurallyEqual(loaded.sends, edited.sends) || samplerSettingsDiffer(loaded.sampler, edited.sampler))
        return false;
    if (loaded.id != edited.id || loaded.role != edited.role || loaded.kind != edited.kind
        || loaded.midiChannel != edited.midiChannel || loaded.program != edited.program)
        return false;
    if (loaded.instrument.has_value() != edited.instrument.has_value()
        || loaded.effects.size() != edited.effects.size())
        return false;
    if (loaded.instrument && !slotStateMatches(presets, *loaded.instrument, *edited.instrument, loaded))
        return false;
    for (std::size_t e = 0; e < loaded.effects.size(); ++e)
        if (!slotStateMatches(presets, loaded.effects[e], edited.effects[e], loaded))
            return false;
    return true;
}

bool nodeMatches(const LivePresetTable* presets, const Track& channel, const RoutingNode& loadedNode,
                 const RoutingNode& edited) noexcept
{
    // The kind comes from loadedNode because routingNodeChannel gives every node's pseudo-track
    // kind 1, which would hide a changed node kind.
    if (edited.id != channel.id || edited.outputId != channel.outputId
        || !sendsStructurallyEqual(channel.sends, edited.sends) || edited.effects.size() != channel.effects.size()
        || edited.kind != loadedNode.kind)
        return false;
    for (std::size_t e = 0; e < edited.effects.size(); ++e)
        if (!slotStateMatches(presets, channel.effects[e], edited.effects[e], channel))
            return false;
    return true;
}

bool isFrozenSource(const Song& song, const Track& track) noexcept
{
    return std::any_of(song.frozenTracks.begin(), song.frozenTracks.end(),
                       [&](const FrozenTrackPair& pair) { return pair.sourceTrackId == track.id; });
}

// Goes from the track's kit owner id through kitMixBuses to a channel id, then reads that
// channel's solo flag. A missing link at any step counts as not soloed.
bool kitOwnerSoloed(const Data& data, const Track& track) noexcept
{
    if (track.sharedKitOwnerId.empty())
        return false;
    const auto mix = data.song.kitMixBuses.find(track.sharedKitOwnerId);
    if (mix == data.song.kitMixBuses.end())
        return false;
    const auto owner = std::find_if(data.tracks.begin(), data.tracks.end(),
                                    [&](const ScheduledTrack& t) { return t.track.id == mix->second; });
    return owner != data.tracks.end() && owner->track.soloed;
}

// The channel index has to agree as well as the two ids. The pointer refers into data.bindings and
// holds only while that vector is unchanged.
const AutomationBinding* findBinding(const Data& data, std::size_t channel, const AutomationLane& lane) noexcept
{
    for (const AutomationBinding& binding : data.bindings)
        if (binding.channel == channel && binding.slotId == lane.slotId && binding.parameterId == lane.parameterId)
            return &binding;
    return nullptr;
}

} // namespace

double slowestScheduleTempo(const Data& data) noexcept
{
    // A ramp runs between its two ends, so the ends bound every tempo it reports; a step
    // holds its start.
    const auto& segments = data.tempoTimeline.segments();
    // Seeding with the tempo at tick 0 gives an answer even without segments. With a ramp from 120
    // to 90 and a step starting at 100, the result is 90.
    double slowest = data.tempoTimeline.tempoAtTick(0.0);
    for (const TempoTimeline::Segment& s : segments)
        slowest = std::min(
            {slowest, s.startBpm, s.curve == static_cast<std::int32_t>(TempoCurve::Step) ? s.startBpm : s.endBpm});
    return slowest;
}

bool delaysReachSchedule(const Data& data) noexcept
{
    // With a reach of 80 BPM, a slowest tempo of 90 passes and 75 does not; a reach of 0, meaning
    // no delay, passes at every positive tempo.
    return slowestScheduleTempo(data) >= data.delayTempoReach;
}

bool sendsStructurallyEqual(const std::vector<Send>& a, const std::vector<Send>& b) noexcept
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Send& x, const Send& y) {
               return x.id == y.id && x.targetId == y.targetId && x.preFader == y.preFader && x.enabled == y.enabled
                   && x.sidechain == y.sidechain;
           });
}

bool samplerSettingsDiffer(const std::optional<SamplerSettings>& a, const std::optional<SamplerSettings>& b) noexcept
{
    if (!a && !b)
        return false;
    if (!a || !b)
        return true;
    return !(*a == *b);
}

bool slotStateMatches(const LivePresetTable* livePresets, const PluginState& loadedSlot, const PluginState& newSlot,
                      const Track& loadedTrack) noexcept
{
    if (livePresets != nullptr) {
        const auto live = livePresets->find(LivePresetView{loadedTrack.id, loadedSlot.id});
        // The live preset replaces the loaded state in the comparison, so a song that takes over
        // the editor's state matches, while a song holding any other state does not.
        if (live != livePresets->end())
            return live->second == newSlot;
    }
    return loadedSlot == newSlot;
}

bool matchesLoadedGraph(const Data& applied, const Song& song,
                        const std::shared_ptr<const LivePresetTable>& livePresets) noexcept
{
    const LivePresetTable* presets = livePresets.get();
    if (song.frozenTracks != applied.song.frozenTracks)
        return false;
    // Both counts must hold before the loops below index applied.tracks, which has the song tracks
    // first and the nodes after them.
    if (song.tracks.size() != applied.songTrackCount
        || applied.tracks.size() != song.tracks.size() + song.routingNodes.size())
        return false;
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (!trackMatches(presets, applied.tracks[i].track, song.tracks[i]))
            return false;
    for (std::size_t j = 0; j < song.routingNodes.size(); ++j) {
        if (j >= applied.song.routingNodes.size())
            return false;
        if (!nodeMatches(presets, applied.tracks[applied.songTrackCount + j].track, applied.song.routingNodes[j],
                         song.routingNodes[j]))
            return false;
    }
    return true;
}

void bindAutomationParameters(Data& data)
{
    const bool anySolo =
        std::any_of(data.tracks.begin(), data.tracks.end(), [](const ScheduledTrack& t) { return t.track.soloed; });
    for (std::size_t i = 0; i < data.tracks.size(); ++i) {
        ScheduledTrack& channel = data.tracks[i];
        const Track& track = channel.track;
        for (std::size_t b = 0; b < channel.lanes.size(); ++b) {
            ScheduledLane& scheduled = channel.lanes[b];
            const AutomationLane& lane = scheduled.lane;
            if (lane.target != static_cast<std::int32_t>(AutomationTarget::PluginParameter))
                continue;
            // A lane on the source track of a frozen pair stays unbound and raises no warning.
            if (isFrozenSource(data.song, track))
                continue;
            const bool ownerSolo = kitOwnerSoloed(data, track);
            // Routing nodes and shared-kit tracks are not silenced by a solo elsewhere.
            const bool exempt = i >= data.songTrackCount || track.sharedKit;
            const bool readable =
                lane.readMode == static_cast<std::int32_t>(AutomationReadMode::Read) && !lane.points.empty();
            // An offline render passes over silent tracks and unread lanes: with only track A
            // soloed, a plain track B is skipped here, whereas live playback binds its lanes too.
            if (data.offlineRender && (track.muted || (anySolo && !exempt && !track.soloed && !ownerSolo) || !readable))
                continue;
            if (const AutomationBinding* binding = findBinding(data, i, lane)) {
                scheduled.slotIndex = binding->slotIndex;
                scheduled.parameterIndex = binding->parameterIndex;
                scheduled.slotLatency = binding->slotLatency;
                scheduled.preparedValue = binding->preparedValue;
            }
            if (scheduled.slotIndex >= 0) {
                // A bound lane that is not read keeps its indices but stays out of boundLanes. The
                // list is appended to, so a second run on the same schedule would enter each lane
                // twice.
                if (readable) {
                    data.hasParameterAutomation = true;
                    channel.boundLanes.push_back(static_cast<std::int32_t>(b));
                }
            } else {
                data.warnings.push_back(track.name + ": unresolved automation parameter " + lane.parameterId
                                        + " was preserved.");
            }
        }
    }
}

} // namespace velmora
