// The immediate mix path of the message thread: gain, pan, mute, solo, send levels,
// send previews and plug-in parameters written straight into the running channels'
// atomics, and the meters, mix states, send states and bindings read back. No lock:
// the channel list and the applied schedule change only on the message thread.

#include "engine/controls/mix_controls.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/arrangement/engine_impl.h"

namespace velmora {
namespace {

// Both ends count as inside, so a gain of exactly 2.0 passes, while NaN and infinities are
// refused. Callers turn false into std::invalid_argument before they touch any atomic.
bool within(float value, float low, float high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

// Decides whether a lane really drives its target. A negative index means there is no lane, and a
// lane that is not in Read mode or has no points counts as absent too.
bool laneUsable(const ScheduledTrack& track, std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= track.lanes.size())
        return false;
    const AutomationLane& lane = track.lanes[static_cast<std::size_t>(index)].lane;
    return lane.readMode == static_cast<std::int32_t>(AutomationReadMode::Read) && !lane.points.empty();
}

// Gives a position valid in both the track's send list and the channel's live send states, which
// is why the search stops at the shorter of the two. The first match wins; -1 means not found, and
// callers must check for it before indexing.
std::int32_t sendIndexOf(const TrackChannel& channel, const std::string& sendId)
{
    for (std::size_t s = 0; s < channel.track.sends.size() && s < channel.sends.size(); ++s)
        if (channel.track.sends[s].id == sendId)
            return static_cast<std::int32_t>(s);
    return -1;
}

// A send beyond the lane table yields -1, which laneUsable takes as no lane, so the result can be
// passed on unchecked.
std::int32_t sendLaneOf(const ScheduledTrack& track, std::int32_t send)
{
    return static_cast<std::size_t>(send) < track.sendLanes.size() ? track.sendLanes[static_cast<std::size_t>(send)]
                                                                   : -1;
}

} // namespace

// Maps a song identity to the channel that plays it. Without an applied schedule the identity
// comes back unchanged, even when empty. The result is not checked against the channel list, so
// callers still have to handle a null from findChannel.
std::string ArrangementEngine::Impl::resolveEngineChannel(const std::string& trackId, const std::string& slotId) const
{
    std::shared_ptr<const Data> schedule;
    {
        // The lock covers only the copy of the shared pointer; that copy then keeps the schedule
        // alive for the rest of the call.
        const std::lock_guard<std::mutex> lock(engineMutex);
        schedule = appliedSchedule;
    }
    if (!schedule)
        return trackId;
    if (trackId.empty())
        return schedule->song.engineMasterId;
    // The order matters: a slot found on the track's own channel wins over the kit's mix bus, and
    // the search for a kit member below runs only when neither applies.
    if (!slotId.empty()) {
        // A slot the track's own channel plays is there, in a shared kit or not.
        if (liveSlot(findChannel(trackId), slotId) != nullptr)
            return trackId;
        // A shared kit's owner plays its inserts on the kit's mix bus.
        if (const auto mix = schedule->song.kitMixBuses.find(trackId); mix != schedule->song.kitMixBuses.end())
            return mix->second;
    }
    // Handles members of a shared kit. If "snare" has "kick" as its sharedKitOwnerId, "snare"
    // resolves to "kick", except when the slot asked for is the member's own instrument, which
    // stays with "snare".
    for (const auto& channel : channels) {
        const Track& track = channel->track;
        if (track.id != trackId || track.sharedKitOwnerId.empty())
            continue;
        if (!slotId.empty() && track.instrument && track.instrument->id == slotId)
            return trackId;
        return track.sharedKitOwnerId;
    }
    return trackId;
}

// The pointer is borrowed from the channel list and must not be kept beyond a change of that list.
// Null means no channel has this identity.
TrackChannel* ArrangementEngine::Impl::findChannel(const std::string& resolvedId) const noexcept
{
    for (const auto& channel : channels)
        if (channel->track.id == resolvedId)
            return channel.get();
    return nullptr;
}

namespace {

// Both conditions are needed: a graph that has loaded but since recorded a failure code counts as
// not running.
bool running(const ArrangementEngine::Impl& d)
{
    return d.loaded.load() && d.failureCode.load() == 0;
}

// Compares addresses, not identities, because the position is what pairs a live channel with its
// entry in schedule->tracks. An unknown channel gives the list's size, so callers compare the
// result with the track count before indexing.
std::size_t indexOf(const ArrangementEngine::Impl& d, const TrackChannel& channel)
{
    for (std::size_t i = 0; i < d.channels.size(); ++i)
        if (d.channels[i].get() == &channel)
            return i;
    return d.channels.size();
}

} // namespace

// Unlike the send setters, this does not ask for a running graph: the switches are stored whenever
// the channel exists. False means only that no channel was found; bad values throw.
bool ArrangementEngine::setTrackMix(const std::string& trackId, float gain, float pan, bool mute, bool solo)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    if (!within(gain, 0.0f, 2.0f) || !within(pan, -1.0f, 1.0f))
        throw std::invalid_argument("Invalid streaming gain or pan.");
    TrackChannel* channel = d.findChannel(d.resolveEngineChannel(trackId, {}));
    if (channel == nullptr)
        return false;
    // This check comes before the first exchange, so a refused solo leaves gain, pan and mute as
    // they were too.
    if (solo && channel->pannedLikeNode && !channel->equalPower && channel->track.sharedKitOwnerId.empty())
        throw std::invalid_argument("Bus and return solo is not supported; solo the source tracks instead.");
    channel->volumeControl.exchange(gain);
    channel->panControl.exchange(pan);
    channel->mutedControl.exchange(mute);
    // exchange returns the previous value, so repeating the same solo state does not trigger the
    // recalculation below.
    const bool soloChanged = channel->soloedControl.exchange(solo) != solo;
    // A running solo audition counts the solo switches among its paths: work them out again.
    if (soloChanged && !d.soloAudition.soloAuditionIds.empty())
        d.publishSoloAudition(d.soloAudition.soloAuditionIds);
    return true;
}

bool ArrangementEngine::setSendGain(const std::string& trackId, const std::string& sendId, float level)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    if (!within(level, 0.0f, 2.0f))
        throw std::invalid_argument("Send gain must be between 0 and 2.");
    if (!running(d))
        return false;
    TrackChannel* channel = d.findChannel(d.resolveEngineChannel(trackId, {}));
    const std::int32_t send = channel == nullptr ? -1 : sendIndexOf(*channel, sendId);
    if (send < 0)
        return false;
    // Only the base level changes. A running preview keeps its own value in previewLevel and is
    // not ended by this.
    channel->sends[static_cast<std::size_t>(send)]->baseLevel.exchange(level);
    return true;
}

// A level starts or moves a preview and an empty optional ends it. The base level is never
// touched, so nothing has to be restored afterwards.
bool ArrangementEngine::setSendPreview(const std::string& trackId, const std::string& sendId,
                                       std::optional<float> level)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    if (level && !within(*level, 0.0f, 2.0f))
        throw std::invalid_argument("Send preview must be between 0 and 2.");
    const auto schedule = d.appliedScheduleCopy();
    if (!running(d) || !schedule)
        return false;
    TrackChannel* channel = d.findChannel(d.resolveEngineChannel(trackId, {}));
    const std::int32_t send = channel == nullptr ? -1 : sendIndexOf(*channel, sendId);
    const std::size_t k = channel == nullptr ? 0 : indexOf(d, *channel);
    if (send < 0 || k >= schedule->tracks.size())
        return false;
    SendLevelState& state = *channel->sends[static_cast<std::size_t>(send)];
    if (!level) {
        // Any negative value means no preview, since sendState tests for >= 0. A preview at level
        // 0 is therefore a real one. Ending comes before the lane check, so it works even if the
        // send is automated by now.
        state.previewLevel.exchange(-1.0f);
        return true;
    }
    // A send driven by a usable automation lane takes no preview.
    if (laneUsable(schedule->tracks[k], sendLaneOf(schedule->tracks[k], send)))
        return false;
    state.previewLevel.exchange(*level);
    return true;
}

bool ArrangementEngine::setPluginParameter(const std::string& trackId, const std::string& slotId,
                                           const std::string& parameterId, float value)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    const auto schedule = d.appliedScheduleCopy();
    if (!schedule || !std::isfinite(value))
        return false;
    const std::string resolved = d.resolveEngineChannel(trackId, slotId);
    // The channel index is tested before it is used, and the identity check keeps a slot of the
    // same key on another channel from matching.
    for (const AutomationBinding& binding : schedule->bindings) {
        if (binding.slotId != slotId || binding.parameterId != parameterId || binding.channel >= d.channels.size()
            || d.channels[binding.channel]->track.id != resolved)
            continue;
        TrackChannel& channel = *d.channels[binding.channel];
        // The first matching binding settles the outcome: if its slot or parameter index is out of
        // range, or the slot is bypassed, the call fails without trying later bindings.
        if (binding.slotIndex < 0 || static_cast<std::size_t>(binding.slotIndex) >= channel.slots.size())
            return false;
        arrangement_detail::Processor& slot = *channel.slots[static_cast<std::size_t>(binding.slotIndex)];
        const auto& parameters = slot.instance->getParameters();
        if (slot.slot.bypassed || binding.parameterIndex < 0 || binding.parameterIndex >= parameters.size())
            return false;
        // JUCE expects a normalised value here, so 1.3 is written as 1.0 and -0.2 as 0.0. The call
        // also informs the parameter's listeners.
        parameters[binding.parameterIndex]->setValueNotifyingHost(std::clamp(value, 0.0f, 1.0f));
        return true;
    }
    return false;
}

TrackMeterLevels ArrangementEngine::trackMeter(const std::string& trackId) const
{
    const Impl& d = *pimpl;
    d.requireMessageThread();
    TrackMeterLevels levels;
    const std::string resolved = d.resolveEngineChannel(trackId, {});
    // An empty identity can remain only when no schedule is applied, and then there is no master
    // channel to name.
    const TrackChannel* channel = running(d) && !resolved.empty() ? d.findChannel(resolved) : nullptr;
    if (channel == nullptr)
        return levels;
    // The six peaks are separate atomics, so one reading may mix values from neighbouring updates.
    levels.inputLeft = channel->meters[0].load(std::memory_order_acquire);
    levels.inputRight = channel->meters[1].load(std::memory_order_acquire);
    levels.outputLeft = channel->meters[2].load(std::memory_order_acquire);
    levels.outputRight = channel->meters[3].load(std::memory_order_acquire);
    levels.sidechainLeft = channel->meters[4].load(std::memory_order_acquire);
    levels.sidechainRight = channel->meters[5].load(std::memory_order_acquire);
    levels.valid = true;
    return levels;
}

TrackMixReading ArrangementEngine::trackMixState(const std::string& trackId) const
{
    const Impl& d = *pimpl;
    d.requireMessageThread();
    TrackMixReading reading;
    const std::string resolved = d.resolveEngineChannel(trackId, {});
    const TrackChannel* channel = running(d) && !resolved.empty() ? d.findChannel(resolved) : nullptr;
    if (channel == nullptr)
        return reading;
    reading.valid = true;
    const TrackMixState& state = channel->mixState;
    // The sequence number guards the fields against a half-written set. Odd means a write is under
    // way; a change between the two loads means the fields may be mixed. With 8 before and 10
    // after, the values are dropped and read again. Three attempts keep the message thread from
    // spinning.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::uint64_t before = state.sequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        const float volume = state.volume.load(std::memory_order_relaxed);
        const float pan = state.pan.load(std::memory_order_relaxed);
        const float left = state.leftGain.load(std::memory_order_relaxed);
        const float right = state.rightGain.load(std::memory_order_relaxed);
        const std::uint32_t flags = state.flags.load(std::memory_order_relaxed);
        // Keeps the relaxed field loads above from being ordered after the second sequence load,
        // without which the comparison would prove nothing.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (state.sequence.load(std::memory_order_relaxed) != before)
            continue;
        reading.volume = volume;
        reading.pan = pan;
        reading.leftGain = left;
        reading.rightGain = right;
        // Each switch is one bit. Flags of 37 (32 + 4 + 1) mean published, muted and gain
        // automated.
        reading.published = (flags & 32u) != 0;
        reading.gainAutomated = (flags & 1u) != 0;
        reading.panAutomated = (flags & 2u) != 0;
        reading.muted = (flags & 4u) != 0;
        reading.soloed = (flags & 8u) != 0;
        reading.sounding = (flags & 16u) != 0;
        return reading;
    }
    // The audio thread kept writing: the switches as the message thread set them.
    reading.volume = channel->volumeControl.load();
    // On this path valid is true but published stays false and both channel gains stay 0, so
    // callers must not take those gains for silence.
    reading.pan = channel->panControl.load();
    reading.muted = channel->mutedControl.load();
    reading.soloed = channel->soloedControl.load();
    return reading;
}

SendState ArrangementEngine::sendState(const std::string& trackId, const std::string& sendId) const
{
    const Impl& d = *pimpl;
    d.requireMessageThread();
    SendState state;
    const auto schedule = d.appliedScheduleCopy();
    if (!running(d) || !schedule)
        return state;
    const TrackChannel* channel = d.findChannel(d.resolveEngineChannel(trackId, {}));
    const std::int32_t send = channel == nullptr ? -1 : sendIndexOf(*channel, sendId);
    const std::size_t k = channel == nullptr ? 0 : indexOf(d, *channel);
    if (send < 0 || k >= schedule->tracks.size())
        return state;
    const SendLevelState& level = *channel->sends[static_cast<std::size_t>(send)];
    // Level and flags share one 64-bit atomic, so a single load gives a pair that belongs
    // together.
    const std::uint64_t applied = level.published.load(std::memory_order_acquire);
    const auto appliedBits = static_cast<std::uint32_t>(applied & 0xFFFF'FFFFu);
    float appliedLevel = 0.0f;
    // Copies the bit pattern instead of converting the number: low bits 0x3F000000 become 0.5.
    std::memcpy(&appliedLevel, &appliedBits, sizeof appliedLevel);
    const auto appliedFlags = static_cast<std::uint32_t>(applied >> 32);
    const ScheduledTrack& track = schedule->tracks[k];
    state.setLevel = level.baseLevel.load();
    state.previewing = level.previewLevel.load() >= 0.0f;
    state.automated = (appliedFlags & 1u) != 0;
    state.level = state.automated ? appliedLevel : state.setLevel;
    state.appliedLevel = appliedLevel;
    // While automation is applied the published flag answers; otherwise the schedule's lane does.
    state.hasAutomation = state.automated ? (appliedFlags & 2u) != 0 : laneUsable(track, sendLaneOf(track, send));
    state.active = static_cast<std::size_t>(send) < track.track.sends.size()
        && track.track.sends[static_cast<std::size_t>(send)].enabled;
    state.valid = true;
    return state;
}

// Answers from the schedule alone, so it needs neither a running graph nor the plug-in instance.
// An empty result means no binding matches.
std::optional<float> ArrangementEngine::findAutomationBinding(const std::string& trackId, const std::string& slotId,
                                                              const std::string& parameterId) const
{
    const Impl& d = *pimpl;
    d.requireMessageThread();
    const auto schedule = d.appliedScheduleCopy();
    if (!schedule)
        return std::nullopt;
    const std::string resolved = d.resolveEngineChannel(trackId, slotId);
    for (const AutomationBinding& binding : schedule->bindings)
        if (binding.slotId == slotId && binding.parameterId == parameterId && binding.channel < schedule->tracks.size()
            && schedule->tracks[binding.channel].track.id == resolved)
            return binding.preparedValue;
    return std::nullopt;
}

// Bindings with an index out of range are skipped, not treated as failure, and the rest keep the
// schedule's order. Bypassed slots are listed here, although setPluginParameter refuses them.
std::vector<PluginSlotParameter> ArrangementEngine::pluginSlotParameters(const std::string& trackId,
                                                                         const std::string& slotId) const
{
    const Impl& d = *pimpl;
    d.requireMessageThread();
    std::vector<PluginSlotParameter> result;
    const auto schedule = d.appliedScheduleCopy();
    if (!schedule)
        return result;
    const std::string resolved = d.resolveEngineChannel(trackId, slotId);
    for (const AutomationBinding& binding : schedule->bindings) {
        if (binding.slotId != slotId || binding.channel >= d.channels.size()
            || d.channels[binding.channel]->track.id != resolved || binding.slotIndex < 0)
            continue;
        const TrackChannel& channel = *d.channels[binding.channel];
        if (static_cast<std::size_t>(binding.slotIndex) >= channel.slots.size())
            continue;
        const auto& parameters = channel.slots[static_cast<std::size_t>(binding.slotIndex)]->instance->getParameters();
        if (binding.parameterIndex < 0 || binding.parameterIndex >= parameters.size())
            continue;
        result.push_back({binding.parameterId, binding.parameterName, parameters[binding.parameterIndex]->getValue()});
    }
    return result;
}

} // namespace velmora
