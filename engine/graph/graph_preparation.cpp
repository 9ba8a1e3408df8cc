// The prepared routing graph: channels with their slots, routes from the song's
// routing graph, the first schedule, and the latency plan (which the audio thread
// re-runs without allocating when a slot reports a new latency).

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include "engine/arrangement/engine_impl.h"
#include "engine/schedule/schedule_compatibility.h"
#include "engine/schedule/schedule_playback.h"
#include "engine/schedule/schedule_preparation.h"
#include "instruments/drum_pad_output_source.h"
#include "instruments/stock_processor.h"
#include "storage/media/audio_asset.h"

namespace velmora {
namespace {

// Content of the song that cannot be prepared is refused with invalid_argument, while the
// logic_error in buildGraph reports a mismatch between its two arguments.
[[noreturn]] void refuse(const std::string& message)
{
    throw std::invalid_argument(message);
}

} // namespace

// The steps build on each other: schedule, channels with their loaded slots, routes, latency plan,
// then automation bindings and end frames. Chain latencies are known only once the plug-ins have
// loaded, which is why the routing graph is built twice. A throw part way leaves loaded unset,
// because the last statement sets it.
void ArrangementEngine::Impl::buildGraph(const Song& song, const arrangement_detail::RoutingSelection& selection)
{
    // The channels keep no notes or controllers: the schedule holds them.
    const std::vector<Track> channelTracks = streamingTracksWithoutLists(song);
    const std::size_t n = song.tracks.size();
    songTrackCount = n;
    const bool anySolo = std::any_of(song.tracks.begin(), song.tracks.end(), [](const Track& t) { return t.soloed; });
    if (selection.frozen.size() != channelTracks.size())
        throw std::logic_error("The routing selection was made for another song.");

    // The first schedule: the channels link to its tracks and read its clip tails.
    auto data = std::make_shared<Data>();
    data->sampleRate = sampleRate;
    data->graphGeneration = graphGeneration;
    data->serial = nextScheduleSerial.fetch_add(1);
    data->offlineRender = offlineExport;
    // The code below pairs data->tracks[j] with channel j, so the schedule's tracks must come in
    // the same order as channelTracks.
    prepareStreamingSchedule(*data, song, nullptr, nextNoteIdentity);

    // Which channels receive sidechain edges (the graph without latencies).
    std::set<std::string> sidechainTargets;
    // Needed before the slots load, because a plug-in's bus layout depends on whether its channel
    // receives a sidechain.
    for (const RoutingConnection& edge : buildRoutingGraph(song).connections)
        if (edge.sidechain)
            sidechainTargets.insert(edge.destinationId);

    const std::int64_t maxLatency = static_cast<std::int64_t>(sampleRate * 10.0);
    double masterTail = 0.0, otherTail = 0.0;
    std::vector<AutomationBinding> bindings;
    const std::int32_t rampFrames = std::max(1, static_cast<std::int32_t>(sampleRate * 0.005));
    (void)rampFrames;

    for (std::size_t j = 0; j < channelTracks.size(); ++j) {
        const Track& track = channelTracks[j];
        auto channel = std::make_unique<TrackChannel>();
        TrackChannel& c = *channel;
        c.track = track;
        c.frozen = selection.frozen[j];
        // This flag also decides the base tail, the pan law and, in the latency plan, whether the
        // channel has an input delay line of its own.
        c.pannedLikeNode = j >= n || track.padOutputTrack;
        c.soloExempt = j >= n || !track.sharedKitOwnerId.empty();
        c.masterNode = track.id == song.engineMasterId;
        bool trackStylePan = false;
        if (j >= n) {
            // Channels from index n on are routing nodes: with three song tracks, channel 4 takes
            // routingNodes[1].
            const RoutingNode& node = song.routingNodes[j - n];
            trackStylePan = node.kitMix;
        }
        c.equalPower = !c.pannedLikeNode || trackStylePan;
        // Points into the schedule's track vector, so that vector must not grow or be replaced
        // while the channel uses the pointer.
        c.scheduleTrack = &data->tracks[j];
        c.midiChannel = std::clamp(track.midiChannel, 0, 15) + 1;
        c.volumeControl.store(track.gain);
        c.panControl.store(track.pan);
        c.mutedControl.store(track.muted);
        c.soloedControl.store(track.soloed);

        // Mute wins over solo. With one track soloed, an unsoloed plain track starts at gain 0,
        // while a routing node or kit member keeps its own gain because it is solo exempt.
        const double g = track.muted ? 0.0 : (!anySolo || c.soloExempt || track.soloed) ? track.gain : 0.0;
        const auto [lawLeft, lawRight] = panLawGains(c.equalPower, track.pan);
        c.leftGain.jump(static_cast<float>(lawLeft * g));
        c.rightGain.jump(static_cast<float>(lawRight * g));
        c.volume.jump(track.gain);
        c.pan.jump(track.pan);
        for (const Send& send : track.sends) {
            auto level = std::make_unique<SendLevelState>();
            level->baseLevel.store(send.gain);
            level->current = level->target = send.gain;
            c.sends.push_back(std::move(level));
        }
        publishMixState(c, track.gain, track.pan, 0.0f, 0.0f, (track.muted ? 4u : 0u) | (track.soloed ? 8u : 0u) | 32u);

        c.sampleRate = sampleRate;
        c.voices.sampleRate = sampleRate;
        c.voices.role = track.role;
        resetFallbackVoices(c.voices);
        c.reverbLeft.assign(static_cast<std::size_t>(sampleRate * 0.113) + 1, 0.0f);
        c.reverbRight.assign(static_cast<std::size_t>(sampleRate * 0.149) + 1, 0.0f);
        c.processing.setSize(4, maxSubBlockFrames);
        c.processing.clear();
        c.processingClear = true;
        reserveCommittedMidi(c.midi, 64 * 1024);
        reserveCommittedMidi(c.slotMidi, 64 * 1024);

        // The tail starts as the channel's own ringing time in seconds. A clip with a release tail
        // raises it to the time by which the clip outlasts the musical end: 96,000 frames at 48
        // kHz give 2 seconds. The slots loaded below then add their tails to this same variable
        // through the context.
        double tail = (c.pannedLikeNode || track.kind == 1) ? 0.0 : 1.5;
        for (const ScheduledClip& clip : data->tracks[j].clips)
            if (clip.hasReleaseTail)
                tail = std::max(tail, static_cast<double>(clip.endFrame - data->musicalEndFrame) / sampleRate);

        // Each restored slot adds its latency here through the context's pointer, so the sum is
        // complete only after the last effect has been restored.
        std::int64_t chainLatency = 0;
        arrangement_detail::SlotRestoreContext context;
        context.factory = processorFactory.get();
        context.track = &c.track;
        context.frozen = c.frozen;
        context.pluginsSilenced = selection.pluginsSilenced[j];
        context.selectionContains = [&selection](const PluginState& slot) { return selection.contains(slot); };
        context.catalogRefusal = [&selection](const PluginState& slot) { return selection.refusalOf(slot); };
        context.sampleRate = sampleRate;
        context.slowestTempo = slowestScheduleTempo(*data) * delayTempoHeadroom;
        context.receivesSidechain = sidechainTargets.count(track.id) != 0;
        context.offlineExport = offlineExport;
        context.playHead = this;
        context.chainLatency = &chainLatency;
        context.tailSeconds = &tail;
        context.slots = &c.slots;
        context.warnings = &warnings;
        context.slotRestores = &slotRestores;

        // The instrument must be restored before the effects: slots are appended, and the kit
        // check, the taps and the latency plan take slot 0 as the instrument whenever
        // instrumentLoaded is set.
        if (track.instrument)
            c.instrumentLoaded = arrangement_detail::restoreArrangementPluginSlot(context, *track.instrument, true);
        if (c.instrumentLoaded) {
            c.builtinInstrument = track.instrument->format == "Velmora";
            c.vst3Instrument = track.instrument->format == "VST3";
            if (c.builtinInstrument)
                c.midiChannel = 1;
        }
        // The kit's owner and its members: whichever carries the instrument must offer
        // pads (members cannot own one, so this is the owner's instrument), or the pad
        // tracks would lose their audio in the middle of playback.
        if ((track.sharedKit || !track.sharedKitOwnerId.empty()) && c.instrumentLoaded) {
            // The cast gives null for an instrument without pad outputs, and one with no pads at
            // present is refused as well.
            auto* pads = dynamic_cast<DrumPadOutputSource*>(c.slots.front()->instance.get());
            if (pads == nullptr || pads->padOutputCount() < 1)
                refuse("The shared kit instrument must remain in Drum mode.");
            pads->setPadOutputsConnected(true);
        }
        // The sampler stands in only where no instrument slot loaded, and a frozen track gets
        // neither.
        if (track.sampler && !c.instrumentLoaded && !c.frozen)
            c.sampler = makeSamplerEngine(*track.sampler, sampleRate);
        for (const PluginState& effect : track.effects)
            arrangement_detail::restoreArrangementPluginSlot(context, effect, false);
        for (auto& slot : c.slots) {
            const juce::AudioPluginInstance& instance = *slot->instance;
            // Records the tempo the stock delays were prepared for, already multiplied by the
            // headroom, and only when the song really has such a delay.
            if (const auto* stock = dynamic_cast<const StockProcessor*>(&instance);
                stock != nullptr && stock->effectKind() == EffectKind::delay)
                data->delayTempoReach = context.slowestTempo;
            // The buffer must hold the widest slot of the chain, counting inputs and outputs, with
            // four channels as the minimum.
            const int needed = std::max({4, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()});
            if (c.processing.getNumChannels() < needed)
                c.processing.setSize(needed, maxSubBlockFrames);
        }
        c.processing.clear();

        // Exactly ten seconds still passes. This bounds one channel's chain; the sum along a route
        // is checked once the graph is built.
        if (chainLatency > maxLatency)
            refuse("The track's streaming plug-in latency exceeds 10 seconds.");
        c.chainLatency = chainLatency;
        // A provisional value: the master latency of the routing graph replaces it further down,
        // and the latency plan then sets the final one.
        outputLatencyFrames = std::max<std::int32_t>(outputLatencyFrames, static_cast<std::int32_t>(chainLatency));
        if (tail > 10.0)
            warnings.push_back(track.name + ": the combined plug-in tail is capped at 10 seconds.");
        // The master's tail is kept apart because it follows the others: channels ring side by
        // side, so their longest tail counts, and the master's is added to it later.
        if (c.masterNode)
            masterTail = std::min(tail, 10.0);
        else
            otherTail = std::max(otherTail, std::min(tail, 10.0));
        // A missing sidechain input is only a warning, and it is skipped for frozen or silenced
        // channels, whose inserts were left out on purpose.
        if (context.receivesSidechain && !c.frozen && !context.pluginsSilenced
            && std::none_of(c.slots.begin(), c.slots.end(), [](const auto& s) { return s->sidechainAvailable; }))
            warnings.push_back(track.name
                               + ": no loaded insert exposes a sidechain input; its detector connection is inactive.");

        for (std::size_t k = 0; k < c.slots.size(); ++k) {
            const auto& parameters = c.slots[k]->instance->getParameters();
            for (int p = 0; p < parameters.size(); ++p) {
                juce::AudioProcessorParameter* parameter = parameters[p];
                const juce::String id = arrangement_detail::boundParameterId(*parameter);
                // Parameters without an ID cannot be bound and are skipped, but parameterIndex
                // stays the position in the plug-in's full list.
                if (id.isEmpty())
                    continue;
                AutomationBinding binding;
                binding.channel = j;
                binding.slotIndex = static_cast<std::int32_t>(k);
                binding.parameterIndex = p;
                binding.slotId = c.slots[k]->slot.id;
                binding.parameterId = id.toStdString();
                binding.parameterName = parameter->getName(128).toStdString();
                binding.preparedValue = parameter->getValue();
                bindings.push_back(std::move(binding));
            }
        }
        channels.push_back(std::move(channel));
    }

    // One processing buffer for all channels: each channel uses it only while it renders,
    // one after the other, and one buffer stays in the cache where one per track would not.
    int processingChannels = 4;
    for (const auto& channel : channels)
        processingChannels = std::max(processingChannels, channel->processing.getNumChannels());
    // Sized once, after all slots have loaded, to the widest channel. The channels refer to this
    // memory without owning it, so resizing sharedProcessing later would leave them with dangling
    // pointers.
    sharedProcessing.setSize(processingChannels, maxSubBlockFrames);
    sharedProcessing.clear();
    for (auto& channel : channels)
        channel->processing.setDataToReferTo(sharedProcessing.getArrayOfWritePointers(),
                                             channel->processing.getNumChannels(), maxSubBlockFrames);

    // Kit sources: the channel that plays a shared-kit member's instrument.
    for (auto& channel : channels) {
        // An empty owner ID means the track is no kit member. If no channel has the owner's ID,
        // the index keeps its initial value.
        const std::string& owner = channel->track.sharedKitOwnerId;
        if (owner.empty())
            continue;
        for (std::size_t i = 0; i < channels.size(); ++i)
            if (channels[i]->track.id == owner)
                channel->kitSourceIndex = static_cast<std::int32_t>(i);
    }

    // Routes from the graph with the measured chain latencies.
    std::vector<NodeLatency> latencies;
    // The casts lose nothing: each chain latency is a sum of values checked to be non-negative and
    // was held to ten seconds above.
    for (const auto& channel : channels)
        latencies.push_back({channel->track.id, static_cast<std::uint32_t>(channel->chainLatency)});
    const RoutingGraph graph = buildRoutingGraph(song, latencies);
    if (static_cast<double>(graph.masterLatency) > sampleRate * 10.0)
        refuse("The combined routing latency exceeds 10 seconds.");
    outputLatencyFrames = static_cast<std::int32_t>(graph.masterLatency);
    // Looks a channel up by its track ID and refuses the song when there is none, so the indices
    // stored in the routes are valid for channels.
    auto channelOf = [this](const std::string& id) -> std::int32_t {
        for (std::size_t i = 0; i < channels.size(); ++i)
            if (channels[i]->track.id == id)
                return static_cast<std::int32_t>(i);
        refuse("A routing node is missing from the prepared graph.");
    };
    // The empty ID stands for the output, which has no channel; routes write it as target -1.
    for (const std::string& id : graph.processingOrder)
        if (!id.empty())
            processingOrder.push_back(channelOf(id));
    for (const RoutingConnection& edge : graph.connections) {
        PreparedRoute route;
        route.source = channelOf(edge.sourceId);
        route.target = edge.destinationId.empty() ? -1 : channelOf(edge.destinationId);
        TrackChannel& source = *channels[static_cast<std::size_t>(route.source)];
        // Only an edge with a send ID can match a send; other edges leave sendIndex at its initial
        // value.
        for (std::size_t s = 0; s < source.track.sends.size(); ++s)
            if (!edge.sendId.empty() && source.track.sends[s].id == edge.sendId)
                route.sendIndex = static_cast<std::int32_t>(s);
        route.preFader = edge.preFader;
        route.sidechain = edge.sidechain;
        // Each edge that reads a separate instrument output gets its own tap entry on the source
        // channel, even when two edges read the same output.
        if (edge.sourceOutput >= 0) {
            auto tap = std::make_unique<ChannelTap>();
            tap->tap = edge.sourceOutput;
            source.taps.push_back(std::move(tap));
            route.tapIndex = static_cast<std::int32_t>(source.taps.size() - 1);
        }
        // Taken before the push_back below, so routes.size() is the index this route is about to
        // get. Swapping the two lines would point each channel at the wrong route.
        source.outgoingRoutes.push_back(static_cast<std::int32_t>(routes.size()));
        routes.push_back(route);
    }
    graphNodeIds = graph.processingOrder;
    graphEdges = graph.connections;

    // With no slots every latency is zero and no delay line needs memory, so the pool can stay
    // unallocated.
    if (std::any_of(channels.begin(), channels.end(), [](const auto& c) { return !c->slots.empty(); }))
        delayPool.allocate(delayPoolFloats);
    // The plan is noexcept and reports trouble through failureCode and failureTrack; here that
    // becomes an exception, since nothing is playing yet.
    if (!refreshLatencyCompensation(true)) {
        // The sentence playback would show, with the track to blame when there is one.
        const std::int32_t track = failureTrack.load();
        const std::string prefix = track >= 0 && static_cast<std::size_t>(track) < channels.size()
            ? channels[static_cast<std::size_t>(track)]->track.name + ": "
            : std::string();
        refuse(prefix + playbackFailureSentence(failureCode.load()));
    }

    // Runs after the latency plan, which sets inputDelay and preparedLatency. An instrument in
    // slot 0 gets 0; any other slot gets the input delay plus the latencies before it. With an
    // input delay of 256 and a 64-frame instrument, the first effect gets 320.
    for (AutomationBinding& binding : bindings) {
        const TrackChannel& c = *channels[binding.channel];
        std::int32_t latency = (c.instrumentLoaded && binding.slotIndex == 0) ? 0 : c.inputDelay;
        for (std::int32_t k = 0; k < binding.slotIndex; ++k)
            latency += c.slots[static_cast<std::size_t>(k)]->preparedLatency;
        binding.slotLatency = latency;
    }
    data->bindings = std::move(bindings);
    bindAutomationParameters(*data);

    const bool otherNodes = song.routingNodes.size() > 1;
    // With more than one routing node the full ten seconds are used instead of working out how
    // tails add up along the routes. Otherwise a 2-second master tail and a 3-second longest
    // channel tail give 5 seconds.
    data->tailSeconds = otherNodes ? 10.0 : std::min(10.0, masterTail + otherTail);
    data->latencyFrames = outputLatencyFrames;
    // The output latency is added so that the delayed end of the tail is still heard. At 48 kHz, a
    // 60-second song with a 5-second tail and 512 frames of latency ends at frame 3,120,512.
    data->endFrame = static_cast<std::int64_t>(std::ceil((data->songSeconds + data->tailSeconds) * sampleRate))
        + outputLatencyFrames;
    arrangementEndFrame = data->endFrame;
    maxFrame = data->musicalEndFrame;

    std::shared_ptr<const Data> schedule = data;
    // A raw pointer that owns nothing; appliedSchedule and the holder of slot 0 keep the schedule
    // alive. It has to be set before updateGridPhaseMask, which yields an empty mask without a
    // current schedule.
    currentSchedule = schedule.get();
    adoptedScheduleSlot = 0;
    adoptedScheduleSerial = schedule->serial;
    updateGridPhaseMask();
    {
        // prefetchAt copies this pointer under the same mutex.
        const std::lock_guard<std::mutex> lock(engineMutex);
        appliedSchedule = schedule;
    }
    scheduleSlots[0].holder = schedule;
    scheduleSlots[0].serial = schedule->serial;
    // The state is stored last and with release order, so a thread that loads Taken with acquire
    // order also sees the holder and serial written above.
    scheduleSlots[0].state.store(static_cast<std::int32_t>(MailboxSlotState::Taken), std::memory_order_release);
    lastPreparedSerial.exchange(schedule->serial);
    lastPublishedSerial.exchange(schedule->serial);
    publishedAdoptedSerial.exchange(schedule->serial);
    graphLoads.fetch_add(1);
    for (std::size_t i = 0; i < channels.size(); ++i)
        loopStartCursors[i] = cursorAtFrame(data->tracks[i], 0);
    // Reads appliedSchedule, so it has to follow the assignment above.
    prefetchAt(0);
    installSoloAuditionGraph();
    // Set last: the latency plan reads this flag to tell a first plan from a change during
    // playback.
    loaded.exchange(true);
}

// Adds up the reported latencies, works out when the signal arrives at each channel, checks that
// all delay lines fit the pool and only then hands them out. Returns false after publishing a
// failure. When no latency changed and this is not the preparation, it returns early and leaves
// the delay lines as they are.
bool ArrangementEngine::Impl::refreshLatencyCompensation(bool preparing) noexcept
{
    const std::int64_t m = static_cast<std::int64_t>(sampleRate * 10.0);
    bool changed = false;
    // Runs before every sub-block: values that stay are not written again, since these
    // lines are shared with what the channel's render writes, maybe on another core.
    const auto keep = [](auto& field, auto value) {
        if (field != value)
            field = value;
    };
    for (std::size_t i = 0; i < channels.size(); ++i) {
        TrackChannel& c = *channels[i];
        // These two are working values of one pass and stay at zero after an early return. The
        // figures in force are inputDelay and appliedOutputLatency.
        keep(c.inputLatency, std::int64_t{0});
        keep(c.outputLatency, std::int64_t{0});
        std::int64_t chain = 0;
        for (auto& slot : c.slots) {
            // Pairs with the release store in Processor::audioProcessorChanged, which may run on
            // another thread.
            const std::int64_t r = slot->reportedLatency.load(std::memory_order_acquire);
            // Compared by subtraction so that the sum cannot overflow. At 48 kHz the limit is
            // 480,000: with 400,000 frames in the chain, a slot reporting 100,000 is refused
            // because only 380,000 would leave room for it.
            if (r < 0 || r > m || chain > m - r) {
                keep(c.chainLatency, chain);
                publishPlaybackFailure(PlaybackFailureCode::InvalidLatency, static_cast<std::int32_t>(i));
                return false;
            }
            keep(slot->latencyInUse, static_cast<std::int32_t>(r));
            chain += r;
            changed = changed || r != slot->preparedLatency;
        }
        keep(c.chainLatency, chain);
    }
    // An export stops here because a new plan restarts the delay lines and mutes the output, which
    // would leave a gap in the rendered audio.
    if (changed && offlineExport && loaded.load(std::memory_order_relaxed) && !preparing) {
        publishPlaybackFailure(PlaybackFailureCode::LatencyChangedDuringExport, -1);
        return false;
    }
    if (!changed && !preparing)
        return true;

    std::int64_t sink = 0;
    // One pass is enough only because processingOrder puts a source before its targets: a
    // channel's inputLatency must be final when it is read. A channel fed by several routes waits
    // for the latest of them.
    for (const std::int32_t index : processingOrder) {
        TrackChannel& c = *channels[static_cast<std::size_t>(index)];
        if (c.inputLatency > m - c.chainLatency) {
            publishPlaybackFailure(PlaybackFailureCode::InvalidLatency, index);
            return false;
        }
        c.outputLatency = c.inputLatency + c.chainLatency;
        for (const std::int32_t r : c.outgoingRoutes) {
            const PreparedRoute& route = routes[static_cast<std::size_t>(r)];
            if (route.target < 0)
                sink = std::max(sink, c.outputLatency);
            else {
                TrackChannel& t = *channels[static_cast<std::size_t>(route.target)];
                t.inputLatency = std::max(t.inputLatency, c.outputLatency);
            }
        }
    }
    // The output waits for the latest route that ends there or, when there are output feeders, for
    // the latest of those channels instead.
    std::int64_t e = sink;
    if (!outputFeeders.empty()) {
        e = 0;
        for (const OutputFeeder& feeder : outputFeeders)
            e = std::max(e, channels[static_cast<std::size_t>(feeder.channel)]->outputLatency);
    }

    // Reserve first (nothing is changed when the pool is too small), then apply.
    auto tappedExtra = [](const TrackChannel& s) {
        const std::int64_t chain =
            s.instrumentLoaded && !s.slots.empty() ? s.chainLatency - s.slots.front()->latencyInUse : s.chainLatency;
        return chain + (s.pannedLikeNode ? 0 : s.inputLatency);
    };
    auto routeLength = [&](const PreparedRoute& route) {
        const TrackChannel& s = *channels[static_cast<std::size_t>(route.source)];
        const std::int64_t arrival =
            route.target < 0 ? sink : channels[static_cast<std::size_t>(route.target)]->inputLatency;
        // Example: input latency 100, instrument 64 and effects 256 give an output latency of 420.
        // For a target arriving at 500 a normal route waits 80 frames. A tap waits 80 + 356 = 436,
        // and with the instrument's 64 it also arrives at 500.
        std::int64_t length = arrival - s.outputLatency;
        if (route.tapIndex >= 0)
            length += tappedExtra(s);
        return length;
    };
    const std::size_t pool = delayPool.size();
    std::size_t used = 0;
    bool fits = true;
    auto reserve = [&](std::int64_t length) {
        // Left and right each need length floats. Because used never exceeds pool, the subtraction
        // cannot wrap: with 1,000 floats and 600 used, a length of 200 just fits.
        if (length < 0 || static_cast<std::uint64_t>(length) * 2 > pool - used) {
            fits = false;
            return;
        }
        used += static_cast<std::size_t>(length) * 2;
    };
    // Must count the same lines with the same lengths as the assign calls below; a line added to
    // only one of the two passes could run past the pool.
    for (const auto& channel : channels) {
        if (!channel->pannedLikeNode)
            reserve(channel->inputLatency);
        std::int64_t before = 0;
        for (const auto& slot : channel->slots) {
            // A sidechain signal arrives in time with the channel's input, so it is held back by
            // the latency of the slots before the one that listens to it.
            if (slot->sidechainAvailable)
                reserve(before);
            before += slot->latencyInUse;
        }
    }
    for (const PreparedRoute& route : routes)
        reserve(routeLength(route));
    for (const OutputFeeder& feeder : outputFeeders)
        reserve(e - channels[static_cast<std::size_t>(feeder.channel)]->outputLatency);
    if (!fits) {
        publishPlaybackFailure(PlaybackFailureCode::DelayMemoryExceeded, -1);
        return false;
    }

    std::size_t next = 0;
    // Cuts the next piece from the pool, left half first: a length of 480 from offset 0 gives left
    // 0 to 479, right 480 to 959, and the next line starts at 960. Resetting position and fill
    // makes the line start empty. A length of zero gets null pointers, meaning no delay.
    auto assign = [&](DelayLine& line, std::int64_t length) {
        line.length = length;
        line.position = 0;
        line.fill = 0;
        if (length <= 0) {
            line.left = line.right = nullptr;
            line.length = 0;
            return;
        }
        line.left = delayPool.data() + next;
        line.right = line.left + length;
        next += static_cast<std::size_t>(length) * 2;
    };
    for (const auto& channel : channels) {
        TrackChannel& c = *channel;
        c.appliedChainLatency = static_cast<std::int32_t>(c.chainLatency);
        c.inputDelay = static_cast<std::int32_t>(c.inputLatency);
        c.appliedOutputLatency = static_cast<std::int32_t>(c.outputLatency);
        assign(c.inputDelayLine, c.pannedLikeNode ? 0 : c.inputLatency);
        std::int64_t before = 0;
        for (std::size_t k = 0; k < c.slots.size(); ++k) {
            arrangement_detail::Processor& slot = *c.slots[k];
            slot.preparedLatency = slot.latencyInUse;
            // The instrument sits at position 0 since the input delay does not apply to it, yet
            // its latency still counts for the slots behind it.
            slot.positionLatency =
                (k == 0 && c.instrumentLoaded) ? 0 : static_cast<std::int32_t>(before + c.inputDelay);
            assign(slot.sidechainDelay, slot.sidechainAvailable ? before : 0);
            before += slot.latencyInUse;
        }
    }
    for (PreparedRoute& route : routes) {
        const TrackChannel& s = *channels[static_cast<std::size_t>(route.source)];
        route.tapLatency = route.tapIndex < 0
            ? 0
            : static_cast<std::int32_t>(s.instrumentLoaded && !s.slots.empty()
                                            ? s.chainLatency - s.slots.front()->latencyInUse
                                            : s.chainLatency);
        assign(route.delay, routeLength(route));
        route.auditionGain = route.auditionTarget;
        route.auditionRampFrames = 0;
    }
    for (OutputFeeder& feeder : outputFeeders)
        assign(feeder.delay, e - channels[static_cast<std::size_t>(feeder.channel)]->outputLatency);

    const std::int32_t previous = outputLatencyFrames;
    sinkLatency = sink;
    outputLatencyFrames = static_cast<std::int32_t>(e);
    currentLatency.store(static_cast<std::int32_t>(e), std::memory_order_release);
    delayPoolUsed.store(next);
    if (preparing)
        delayPool.commitFirst(next);
    if (loaded.load(std::memory_order_relaxed)) {
        // Moves the end with the latency: going from 512 to 768 frames puts it 256 frames later.
        arrangementEndFrame += e - previous;
        if (!preparing) {
            // Mutes for the longer of the old and new latency while the emptied delay lines fill
            // again, then fades in over 5 ms, which is 240 frames at 48 kHz.
            muteFrames = std::max<std::int32_t>(previous, static_cast<std::int32_t>(e));
            fadeInFrames = std::max(1, static_cast<std::int32_t>(sampleRate * 0.005));
            latencyReplans.fetch_add(1);
            if (liveInput.captureRunningOrPending()) {
                liveInput.finishPendingCaptures(7);
                liveInput.endMidiTake(false);
            }
        }
    }
    updateGridPhaseMask();
    return true;
}

// Collects in 32 bits which positions modulo 32 the slots with bound automation lanes have: a
// positionLatency of 70 sets bit 6. It has to be rebuilt when the schedule or a positionLatency
// changes.
void ArrangementEngine::Impl::updateGridPhaseMask() noexcept
{
    gridPhaseMask = 0;
    if (currentSchedule == nullptr)
        return;
    for (const auto& channel : channels) {
        if (channel->scheduleTrack == nullptr)
            continue;
        for (const std::int32_t laneIndex : channel->scheduleTrack->boundLanes) {
            const ScheduledLane& lane = channel->scheduleTrack->lanes[static_cast<std::size_t>(laneIndex)];
            // Skips lanes that belong to no loaded slot, either because the index is negative or
            // because the channel has fewer slots.
            if (lane.slotIndex < 0 || static_cast<std::size_t>(lane.slotIndex) >= channel->slots.size())
                continue;
            const std::int32_t phase = channel->slots[static_cast<std::size_t>(lane.slotIndex)]->positionLatency;
            gridPhaseMask |= 1u << (static_cast<std::uint32_t>(phase) % 32u);
        }
    }
}

// The lock covers only the copy of the pointer. The copy keeps the schedule alive while two
// seconds of media are requested without holding up other users of the mutex.
void ArrangementEngine::Impl::prefetchAt(std::int64_t frame) const
{
    std::shared_ptr<const Data> schedule;
    {
        const std::lock_guard<std::mutex> lock(engineMutex);
        schedule = appliedSchedule;
    }
    if (schedule)
        schedule->prefetchMedia(frame, static_cast<std::int64_t>(2.0 * sampleRate));
}

void ArrangementEngine::PreparedSchedule::Data::prefetchMedia(std::int64_t frame, std::int64_t length) const
{
    for (const ScheduledTrack& track : tracks)
        for (const ScheduledClip& clip : track.clips) {
            // Passes over clips without an asset, assets that are not disk backed and clips wholly
            // outside the window from frame to frame + length.
            if (!clip.clip.asset || !clip.clip.asset->isDiskBacked() || frame >= clip.endFrame
                || clip.startFrame >= frame + length)
                continue;
            // Converts engine frames to source frames. For a 44.1 kHz asset at 48 kHz, a window
            // from 48,000 to 144,000 in a long clip starting at 0 reads from 44,100 to 132,302,
            // including the two extra frames at the end.
            const double ratio = static_cast<double>(clip.clip.asset->sampleRate) / sampleRate;
            const auto from = std::max<std::int64_t>(
                0,
                static_cast<std::int64_t>(
                    std::floor(static_cast<double>(std::max(frame, clip.startFrame) - clip.startFrame) * ratio)));
            const auto to = static_cast<std::int64_t>(std::ceil(
                                static_cast<double>(std::min(frame + length, clip.endFrame) - clip.startFrame) * ratio))
                + 2;
            const auto n = static_cast<std::int64_t>(clip.clip.frameCount);
            // A reversed clip plays its source from the end, so the range is mirrored: with 1,000
            // frames, 100 to 300 becomes 700 to 900. Limiting both ends to n keeps the request
            // inside the clip, and a range left empty is not requested.
            const std::int64_t a = clip.clip.reversed ? n - std::min(n, to) : std::min(n, from);
            const std::int64_t b = clip.clip.reversed ? n - std::min(n, from) : std::min(n, to);
            if (b > a)
                clip.clip.asset->prefetch(clip.clip.sourceStartFrame + static_cast<std::uint64_t>(a),
                                          static_cast<std::uint64_t>(b - a));
        }
}

} // namespace velmora
