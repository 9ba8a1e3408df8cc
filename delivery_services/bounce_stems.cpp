/*
 * Reduces one stem of a bounce plan to a song that can be rendered alone, and checks rendered
 * buffers. The work happens on a private copy of the song, so the plan is never changed. Kits are
 * expanded, the master, frozen instruments and processing toggles are settled, and only then is
 * the routing graph built, so connections cut by those steps cannot pull extra channels in. Sets
 * of channel ids grown over that graph decide what stays. Kept tracks are then trimmed to the
 * range and the selection, and outputs, sends and automation left without a target are cut last.
 */
#include "delivery_services/bounce_stems.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include "delivery_services/bounce_plan.h"
#include "delivery_services/routing_closure.h"
#include "delivery_services/source_local_stems.h"
#include "document/routing/routing_edits.h"
#include "model/audio/audio_clip_queries.h"
#include "model/routing/routing_graph.h"
#include "patterns/kit_mix_expansion.h"
#include "project_format/project_text_encoding.h"

namespace velmora {
namespace {

using IdSet = std::set<std::string>;

// 2^25 frames per channel, about 760 seconds at 44,100 Hz.
constexpr std::size_t maxBufferFrames = 33'554'432;

bool isKitOwner(const Song& song, const Track& track)
{
    return track.sharedKit || song.kitMixBuses.count(track.id) > 0;
}

bool isBusOrReturn(const Song& song, const std::string& id)
{
    return std::any_of(song.routingNodes.begin(), song.routingNodes.end(),
                       [&](const RoutingNode& node) { return node.id == id; });
}

template <class Node>
void removeSidechainSends(Node& node)
{
    std::erase_if(node.sends, [](const Send& send) { return send.sidechain; });
}

void removeAllSidechainSends(Song& song)
{
    for (Track& track : song.tracks)
        removeSidechainSends(track);
    for (RoutingNode& node : song.routingNodes)
        removeSidechainSends(node);
}

// The gain, the pan and the mute go back to values that leave the sum unchanged. Lanes with an
// empty target id belong to the master and go too, since they could move the values just reset.
void neutralMaster(Song& song)
{
    song.masterGain = 1.0f;
    song.masterPan = 0.0f;
    song.masterMuted = false;
    song.masterRevision = 0;
    song.masterEffects.clear();
    std::erase_if(song.automationLanes, [](const AutomationLane& lane) { return lane.targetId.empty(); });
}

// Frozen instruments play through their rendered audio tracks only.
void resolveFrozenPairs(Song& song, const MidiBouncePlan& plan)
{
    std::map<std::string, std::string> frozen;
    // The release tail is given back only when the range runs exactly to the song's end, and only
    // to an audio track holding a single clip. With an earlier end the clip keeps the tail it has.
    const bool throughSongEnd = plan.endTick == song.lengthTicks();
    for (const FrozenTrackPair& pair : song.frozenTracks) {
        frozen.emplace(pair.sourceTrackId, pair.audioTrackId);
        if (throughSongEnd)
            for (Track& track : song.tracks)
                if (track.id == pair.audioTrackId && track.audioClips.size() == 1)
                    track.audioClips[0].tailFrames = static_cast<std::int64_t>(pair.releaseTailFrames);
    }
    std::erase_if(song.tracks, [&](const Track& track) { return frozen.count(track.id) > 0; });
    std::erase_if(song.automationLanes, [&](const AutomationLane& lane) { return frozen.count(lane.targetId) > 0; });
    // Sends aimed at a frozen instrument move to its audio track. Without this they would name a
    // track that was just erased and be lost when dangling targets are cut.
    const auto redirect = [&](std::vector<Send>& sends) {
        for (Send& send : sends)
            if (const auto found = frozen.find(send.targetId); found != frozen.end())
                send.targetId = found->second;
    };
    for (Track& track : song.tracks)
        redirect(track.sends);
    for (RoutingNode& node : song.routingNodes)
        redirect(node.sends);
    song.frozenTracks.clear();
}

// Applies the toggles for effects, shared returns and sidechains. A dry track stem loses its sends
// and all nodes but the kit channels, while a dry bus stem keeps its tracks' outputs and ordinary
// sends, because they are what feeds the bus.
void applyDryAndReturns(Song& song, const MidiBouncePlan& plan, bool trackStem)
{
    if (!plan.includeSourceEffects) {
        for (Track& track : song.tracks) {
            track.effects.clear();
            if (!trackStem)
                continue;
            // An empty output means the master. Kit owners and pad outputs keep theirs, because
            // the kit channels they may feed survive the node removal below.
            if (!isKitOwner(song, track) && !track.padOutputTrack)
                track.outputId.clear();
            track.sends.clear();
            if (track.sampler && !isKitOwner(song, track)) {
                track.sampler->source.output.clear();
                for (SamplerPad& pad : track.sampler->pads)
                    pad.source.output.clear();
            }
        }
        IdSet kitChannels;
        for (const auto& [owner, channel] : song.kitMixBuses)
            kitChannels.insert(channel);
        if (trackStem)
            std::erase_if(song.routingNodes, [&](const RoutingNode& node) { return kitChannels.count(node.id) == 0; });
        for (RoutingNode& node : song.routingNodes) {
            node.effects.clear();
            node.outputId.clear();
            node.sends.clear();
        }
        removeAllSidechainSends(song);
    } else if (!plan.includeSharedReturns && trackStem) {
        // The ids are gathered first, because removing a return while walking the same node list
        // could invalidate the loop.
        std::vector<std::string> returns;
        for (const RoutingNode& node : song.routingNodes)
            if (node.kind == static_cast<std::int32_t>(RoutingNodeKind::Return))
                returns.push_back(node.id);
        for (const std::string& id : returns)
            removeBusOrReturn(song, id);
    }
    if (!plan.keepSidechainDetectors)
        removeAllSidechainSends(song);
}

// Tells whether the stem would play less of a track than the full song does. A note selection is
// compared with its pattern: 3 chosen notes of 8 are partial, a whole pattern is not. An audio
// track is partial as soon as one of its clips is not selected. Any other track is partial when
// its region covers fewer notes or controllers than it has, and complete when it has no region.
bool isPartialDetectorSource(const MidiBouncePlan& plan, const Track& track,
                             const std::map<std::string, BounceRegionItems>& regions)
{
    const MidiBounceSelection& selection = plan.selection;
    if (selection.notes && selection.notes->trackId == track.id) {
        const Song& patterns = plan.sourceSong ? *plan.sourceSong : *plan.song;
        const MidiPattern* pattern = patterns.findPattern(selection.notes->patternId);
        throwUnless(pattern != nullptr, "The selected source pattern no longer exists.");
        return !selection.notes->wholePattern && selection.notes->noteIndices.size() != pattern->notes.size();
    }
    if (track.kind == 1) {
        return std::any_of(track.audioClips.begin(), track.audioClips.end(), [&](const AudioClip& clip) {
            return std::none_of(selection.audioClips.begin(), selection.audioClips.end(), [&](const AudioClipRef& ref) {
                return ref.trackId == track.id && ref.clipId == clip.id;
            });
        });
    }
    const auto entry = regions.find(track.id);
    return entry != regions.end()
        && (entry->second.noteIndices.size() != track.notes.size()
            || entry->second.controllerIndices.size() != track.controllers.size());
}

} // namespace

// Refuses an unusable rate first, 44,100.5 Hz for example, then bad lengths, then samples. The
// length check must precede the loop, which indexes the right channel by the size of the left.
void validateBounceBuffers(const MidiBounceResult& result)
{
    throwUnless(std::isfinite(result.sampleRate) && result.sampleRate >= 8000.0 && result.sampleRate <= 192000.0
                    && result.sampleRate == std::floor(result.sampleRate),
                "Bounce sample rate must be an integer from 8,000 to 192,000 Hz.");
    throwUnless(!result.left.empty() && result.left.size() == result.right.size()
                    && result.left.size() <= maxBufferFrames,
                "Bounce stereo buffers must have matching, bounded, nonempty lengths.");
    for (std::size_t i = 0; i < result.left.size(); ++i)
        throwUnless(std::isfinite(result.left[i]) && std::isfinite(result.right[i]),
                    "Bounce audio contains a nonfinite sample.");
}

// Three sets steer a track stem: `selected` holds the requested tracks and their kit parts, `path`
// adds everything their audio reaches, and `kept` adds the sources that drive detectors along the
// way. A bus stem starts from its buses instead and keeps everything upstream of them. The order
// of the steps matters, as each one reads what the earlier ones left in the copy.
BounceStemSong buildBounceStem(const MidiBouncePlan& plan, std::uint64_t stemIndex,
                               const std::function<bool()>& cancelled)
{
    validateExportEncoding(plan);
    throwUnless(stemIndex < plan.stems.size(), "The requested bounce stem does not exist.");
    const MidiBouncePlan::Stem& stem = plan.stems[stemIndex];
    Song w = plan.sourceSong ? buildSourceLocalSong(plan) : *plan.song;
    const auto regions = groupBounceRegions(plan);

    // Drum parts of a region selection keep their selected notes only.
    for (Track& track : w.tracks) {
        if (track.sharedKitOwnerId.empty())
            continue;
        // A part belongs to the stem when it is listed itself or when its kit owner is. Parts
        // without a region entry keep all their notes.
        const bool inStem = std::count(stem.trackIds.begin(), stem.trackIds.end(), track.id)
            || std::count(stem.trackIds.begin(), stem.trackIds.end(), track.sharedKitOwnerId);
        const auto entry = regions.find(track.id);
        if (!inStem || entry == regions.end())
            continue;
        std::vector<Note> kept;
        for (const std::uint64_t index : entry->second.noteIndices)
            if (index < track.notes.size())
                kept.push_back(track.notes[index]);
        track.notes = std::move(kept);
    }
    // Also without a kit: the expansion checks the kit rules every track keeps.
    w = expandSharedKitMixes(w);

    const bool busStem = !stem.busIds.empty();
    // A bus stem is captured at the bus instead of the master, so master processing is dropped for
    // it whatever the plan says.
    if (!plan.includeMasterProcessing || busStem)
        neutralMaster(w);
    // A dry export that includes master processing still keeps the master's gain, pan and
    // automation; only its effects go.
    if (!plan.includeSourceEffects)
        w.masterEffects.clear();
    // Exactly one of the two lists must be filled; both empty and both filled are refused.
    throwUnless(stem.trackIds.empty() != stem.busIds.empty(), "Choose tracks or routing nodes for one stem.");
    for (const std::string& id : IdSet(stem.busIds.begin(), stem.busIds.end()))
        requireBounceBus(w, id);
    const bool trackStem = !busStem;

    resolveFrozenPairs(w, plan);
    applyDryAndReturns(w, plan, trackStem);
    // Has to follow the two calls above: sends and nodes they removed must not appear as
    // connections.
    const RoutingGraph graph = buildRoutingGraph(w);

    IdSet selected(stem.trackIds.begin(), stem.trackIds.end());
    for (const Track& track : w.tracks)
        if (!track.sharedKitOwnerId.empty() && selected.count(track.sharedKitOwnerId))
            selected.insert(track.id);

    // Audio is followed downstream up to the master, whose empty id is left out. A track feeding
    // bus A, which feeds bus B, gives a path of the track, A and B.
    IdSet path = selected;
    closeOverDestinations(
        graph, path, [](const RoutingConnection& edge) { return carriesAudio(edge) && !edge.destinationId.empty(); });

    IdSet kept;
    if (trackStem) {
        kept = path;
        // Going back upstream, an ordinary connection into the path is not followed, or other
        // tracks on a shared bus would leak into the stem. Sidechain connections are followed, and
        // so is everything that feeds their sources. If a kick drives a detector on the bass's bus
        // and a pad merely plays through that bus, the bass stem keeps the kick and drops the pad.
        closeOverSources(graph, kept, [&](const RoutingConnection& edge) {
            return edge.sidechain || !path.count(edge.destinationId);
        });
        // A bus on the path that also drives a kept detector would have to carry the stem alone
        // for the output and the full mix for the detector. It cannot do both, so one unselected
        // track feeding it is enough to refuse the stem.
        for (const RoutingConnection& edge : graph.connections) {
            if (!edge.sidechain || !kept.count(edge.destinationId) || !path.count(edge.sourceId)
                || !isBusOrReturn(w, edge.sourceId))
                continue;
            IdSet feeding{edge.sourceId};
            closeOverSources(graph, feeding, carriesAudio);
            for (const Track& track : w.tracks)
                throwUnless(!feeding.count(track.id) || selected.count(track.id),
                            "This bus carries both the selected stem and a different full-mix sidechain detector. "
                            "Capture the bus, export the complete mix, or use a dedicated detector bus.");
        }
    } else {
        kept.insert(stem.busIds.begin(), stem.busIds.end());
        // Every connection counts here, sidechains included, so the captured buses hear all their
        // sources.
        closeOverSources(graph, kept, [](const RoutingConnection&) { return true; });
    }

    const bool partialSelection = !plan.selection.empty() || !plan.midiRegions.empty();
    // A detector fed by a partly selected track would react to the chosen notes or clips only and
    // so change the sound of the stem. With effects or detectors turned off, the sidechain sends
    // are already gone and there is nothing to check.
    if (trackStem && partialSelection && plan.keepSidechainDetectors && plan.includeSourceEffects) {
        IdSet detectors;
        for (const RoutingConnection& edge : graph.connections)
            if (edge.sidechain && kept.count(edge.destinationId))
                detectors.insert(edge.sourceId);
        closeOverSources(graph, detectors, [](const RoutingConnection&) { return true; });
        // The plan's own tracks are compared, because the working copy has already been filtered
        // and expanded and its counts may differ.
        for (const Track& track : plan.song->tracks)
            if (selected.count(track.id) && detectors.count(track.id))
                throwUnless(!isPartialDetectorSource(plan, track, regions),
                            "A partially selected source also supplies a full sidechain detector. Export separate "
                            "aligned stems, select all of that source's clips, use a dedicated detector track, or "
                            "turn off sidechains in Advanced.");
    }

    // Remembers what routing alone kept. A kit is then completed as a whole once its owner,
    // channel or one part is reached, and the parts added only for that reason are muted further
    // down.
    const IdSet keptBeforeKits = kept;
    for (const auto& [owner, channel] : w.kitMixBuses) {
        bool reached = kept.count(owner) || kept.count(channel);
        for (const Track& track : w.tracks)
            reached = reached || (track.sharedKitOwnerId == owner && kept.count(track.id));
        if (!reached)
            continue;
        kept.insert(owner);
        kept.insert(channel);
        for (const Track& track : w.tracks)
            if (track.sharedKitOwnerId == owner)
                kept.insert(track.id);
    }

    BounceStemSong result;
    Song& out = result.song;
    // Everything of W but its tracks, without copying them: only kept tracks are copied.
    std::vector<Track> tracks = std::move(w.tracks);
    out = w;
    w.tracks = std::move(tracks);
    out.frozenTracks.clear();
    // Solo is looked up over all tracks, including those about to be dropped, so a solo outside
    // the stem still silences the tracks in it where solo is honored.
    const bool anySolo = std::any_of(w.tracks.begin(), w.tracks.end(), [](const Track& t) { return t.soloed; });
    const auto* selectedAudio = &plan.selection.audioClips;
    for (const Track& source : w.tracks) {
        if (!kept.count(source.id))
            continue;
        Track x = source;
        const bool owner = isKitOwner(w, source);
        const bool unselected = trackStem && !selected.count(x.id) && !owner;
        if (unselected)
            result.routing.sidechainOnlyTracks.push_back(x.id);
        // Bus stems and plans that honor mute and solo follow the usual rule: muted, or not soloed
        // while another track is. Otherwise selected tracks sound even when muted, and detector
        // sources obey their own mute but ignore solo.
        const bool silenced =
            busStem || plan.honorMuteSolo ? (x.muted || (anySolo && !x.soloed)) : (unselected && x.muted);
        // Solo is already folded into the mute flag, and leaving it set could silence the other
        // kept tracks a second time.
        x.soloed = false;
        x.muted = owner ? false : silenced;
        if (!x.sharedKitOwnerId.empty() && trackStem && !selected.count(x.id) && !keptBeforeKits.count(x.id))
            x.muted = true;

        if (x.kind == 0) {
            throwUnless(owner || busStem || unselected || plan.midiRegions.empty() || regions.count(x.id),
                        "The bounce stem contains an unselected MIDI track.");
            // Stays null for detector sources and for tracks without a region, which then keep all
            // their notes and controllers up to the end.
            const BounceRegionItems* entry = nullptr;
            if (selected.count(x.id))
                if (const auto found = regions.find(x.id); found != regions.end())
                    entry = &found->second;
            std::vector<Note> notes;
            for (std::size_t i = 0; i < source.notes.size(); ++i) {
                if (entry && !entry->noteIndices.count(i))
                    continue;
                Note note = source.notes[i];
                if (note.startTick >= plan.endTick)
                    continue;
                // A note held past the end is shortened: start 900 and length 200 with the end at
                // 960 leaves 60 ticks. Notes before the plan's start are kept.
                note.lengthTicks = std::min(note.lengthTicks, plan.endTick - note.startTick);
                if (note.lengthTicks > 0)
                    notes.push_back(std::move(note));
            }
            x.notes = std::move(notes);
            std::vector<ControllerEvent> controllers;
            for (std::size_t i = 0; i < source.controllers.size(); ++i)
                if ((!entry || entry->controllerIndices.count(i)) && source.controllers[i].tick <= plan.endTick)
                    controllers.push_back(source.controllers[i]);
            // Pedals and sounding notes are released where the stem ends.
            for (const std::int32_t controller : {64, 66, 69, 123}) {
                ControllerEvent reset;
                reset.tick = plan.endTick;
                reset.controller = controller;
                controllers.push_back(reset);
            }
            // The sort must be stable. The resets were appended last, so they stay behind the
            // song's own events at the end tick; otherwise a pedal press there could land after
            // its release.
            std::stable_sort(controllers.begin(), controllers.end(),
                             [](const ControllerEvent& a, const ControllerEvent& b) { return a.tick < b.tick; });
            x.controllers = std::move(controllers);
            x.midiClips.clear();
        } else {
            throwUnless(x.padOutputTrack || busStem || unselected || plan.midiRegions.empty()
                            || !selectedAudio->empty(),
                        "MIDI-region selection cannot include an audio track.");
            if (plan.sourceSong)
                renderSourceDetectorAudio(x, plan, w, cancelled);
            const bool inSelected = selected.count(x.id) > 0;
            std::vector<AudioClip> clips;
            for (const AudioClip& clip : x.audioClips) {
                // Clips starting at or after the end are dropped; one that starts earlier stays
                // whole.
                if (audioClipStartSeconds(w, clip) >= plan.endSeconds)
                    continue;
                const bool listed =
                    std::any_of(selectedAudio->begin(), selectedAudio->end(),
                                [&](const AudioClipRef& r) { return r.trackId == x.id && r.clipId == clip.id; });
                // The clip list restricts selected audio tracks only. Detector sources and pad
                // outputs keep every clip that starts in time, and a selection made of notes alone
                // removes the clips of a selected audio track.
                if (!(plan.selection.empty() || !inSelected || x.padOutputTrack || listed))
                    continue;
                clips.push_back(clip);
                // A clip picked by hand sounds even if it is muted in the song, unless the plan
                // honors mutes.
                if (!plan.honorMuteSolo && !plan.selection.empty() && inSelected)
                    clips.back().muted = false;
            }
            x.audioClips = std::move(clips);
        }
        out.tracks.push_back(std::move(x));
    }

    out.routingNodes.clear();
    for (const RoutingNode& node : w.routingNodes) {
        if (!kept.count(node.id))
            continue;
        out.routingNodes.push_back(node);
        // Nodes off the path are here for detectors or kits and are reported so that their audio
        // stays out of the stem. Bus stems leave both sidechain-only lists empty.
        if (trackStem && !path.count(node.id))
            result.routing.sidechainOnlyNodes.push_back(node.id);
    }
    std::erase_if(out.kitMixBuses, [&](const auto& entry) { return !kept.count(entry.first); });

    // Connections and automation that point at removed channels are cut.
    IdSet reachable = kept;
    // The empty id stands for the master. Without it, master automation would count as aimed at a
    // removed channel.
    reachable.insert(std::string());
    // An output that lost its bus is emptied and so falls back to the master, whereas a send that
    // lost its target is erased.
    const auto keepTarget = [&](std::string& target) {
        if (!reachable.count(target))
            target.clear();
    };
    for (Track& track : out.tracks) {
        keepTarget(track.outputId);
        std::erase_if(track.sends, [&](const Send& send) { return !reachable.count(send.targetId); });
        if (track.sampler) {
            keepTarget(track.sampler->source.output);
            for (SamplerPad& pad : track.sampler->pads)
                keepTarget(pad.source.output);
        }
    }
    for (RoutingNode& node : out.routingNodes) {
        keepTarget(node.outputId);
        std::erase_if(node.sends, [&](const Send& send) { return !reachable.count(send.targetId); });
    }
    const auto sendsOf = [&](const std::string& id) -> const std::vector<Send>* {
        if (const Track* track = out.findTrack(id))
            return &track->sends;
        for (const RoutingNode& node : out.routingNodes)
            if (node.id == id)
                return &node.sends;
        return nullptr;
    };
    // A track's instrument counts as a slot beside its effects, so automation of instrument
    // parameters survives.
    const auto hasSlot = [&](const std::string& id, const std::string& slot) {
        const auto inList = [&](const std::vector<PluginState>& list) {
            return std::any_of(list.begin(), list.end(), [&](const PluginState& p) { return p.id == slot; });
        };
        if (id.empty())
            return inList(out.masterEffects);
        if (const Track* track = out.findTrack(id))
            return inList(track->effects) || (track->instrument && track->instrument->id == slot);
        for (const RoutingNode& node : out.routingNodes)
            if (node.id == id)
                return inList(node.effects);
        return false;
    };
    // Runs after the sends were pruned, because a send lane lives only as long as its send. Plugin
    // lanes need their slot, which a dry export may have cleared, and other lanes need only a kept
    // target.
    std::erase_if(out.automationLanes, [&](const AutomationLane& lane) {
        if (!reachable.count(lane.targetId))
            return true;
        if (lane.target == static_cast<std::int32_t>(AutomationTarget::Send)) {
            const std::vector<Send>* sends = sendsOf(lane.targetId);
            return !sends || std::none_of(sends->begin(), sends->end(), [&](const Send& send) {
                return send.id == lane.parameterId;
            });
        }
        if (lane.target == static_cast<std::int32_t>(AutomationTarget::PluginParameter))
            return !hasSlot(lane.targetId, lane.slotId);
        return false;
    });
    result.routing.captureNodes = stem.busIds;
    return result;
}

} // namespace velmora
