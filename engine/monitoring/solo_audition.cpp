// Solo audition of buses and returns, and the audibility rule every channel renders
// by (mute, solo and solo audition).

#include "engine/monitoring/solo_audition.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/arrangement/engine_impl.h"
#include "model/routing/solo_routing.h"

namespace velmora {
namespace {

// Works out on the message thread which channels and routes stay open during an audition, and
// applies the result on the audio thread. setSoloAudition drops requests that change nothing,
// publishSoloAudition turns the routing into byte flags and posts them in a slot, and
// adoptSoloAudition copies the newest flags and starts the route ramps. isChannelAudible then
// answers from the applied state, where a channel that has just lost its path stays audible until
// its routes have faded. installSoloAuditionGraph has to size the flag lists before anything is
// published, since publishing copies into them without growing them.
constexpr auto freeState = static_cast<std::int32_t>(MailboxSlotState::Free);
constexpr auto readyState = static_cast<std::int32_t>(MailboxSlotState::Ready);

// Gives equal selections one form, so they can be compared with ==: {b, a, b} and {a, b} both
// become {a, b}.
std::vector<std::string> sortedUnique(std::vector<std::string> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// A free slot first, in slot order; only when none is free is an unread state replaced.
int claimSoloAuditionSlot(std::array<SoloAuditionSlot, 3>& slots) noexcept
{
    constexpr auto writing = static_cast<std::int32_t>(MailboxSlotState::Writing);
    // A Ready slot may be overwritten because each slot carries the complete state and not a
    // change to the one before.
    for (const std::int32_t from : {freeState, readyState})
        for (std::size_t i = 0; i < slots.size(); ++i) {
            // Set anew for each attempt, because a failed exchange overwrites it with the state it
            // found.
            std::int32_t expected = from;
            if (slots[i].state.compare_exchange_strong(expected, writing, std::memory_order_acq_rel))
                return static_cast<int>(i);
        }
    return -1;
}

} // namespace

std::int32_t soloAuditionRampFrames(double sampleRate) noexcept
{
    // At 48,000 Hz this is 240 frames; at 22,050 Hz, 110.25 rounds to 110.
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::round(sampleRate * 0.005)));
}

// ---- message thread -------------------------------------------------------------------

void ArrangementEngine::Impl::installSoloAuditionGraph()
{
    SoloAudition& s = soloAudition;
    s.soloAuditionIds.clear();
    s.channelAuditionState.assign(channels.size(), 1);
    s.routeAuditionFlags.assign(routes.size(), 1);
    s.auditionActive = false;
    for (SoloAuditionSlot& slot : s.slots) {
        slot.active = false;
        slot.channelFlags.assign(channels.size(), 1);
        slot.routeFlags.assign(routes.size(), 1);
        slot.serial = 0;
        slot.state.store(freeState, std::memory_order_release);
    }
    s.serialCounter = 0;
    s.lastAppliedSerial = 0;
}

// Leaves the flag lists empty, so installSoloAuditionGraph has to run again before the next
// publish.
void ArrangementEngine::Impl::clearSoloAudition() noexcept
{
    SoloAudition& s = soloAudition;
    s.soloAuditionIds.clear();
    s.channelAuditionState.clear();
    s.routeAuditionFlags.clear();
    s.auditionActive = false;
    for (SoloAuditionSlot& slot : s.slots) {
        slot.active = false;
        slot.channelFlags.clear();
        slot.routeFlags.clear();
        slot.serial = 0;
        slot.state.store(freeState, std::memory_order_release);
    }
    s.serialCounter = 0;
    s.lastAppliedSerial = 0;
}

void ArrangementEngine::Impl::publishSoloAudition(const std::vector<std::string>& ids)
{
    for (const std::string& id : ids)
        if (std::find(routingNodeIds.begin(), routingNodeIds.end(), id) == routingNodeIds.end())
            throw std::invalid_argument(
                "Solo audition requires an existing bus or return in the sounding arrangement.");
    const std::vector<std::string> auditioned = sortedUnique(ids);
    std::vector<std::string> solos = auditioned;
    // Soloed tracks join the resolution only alongside an auditioned bus or return. An empty
    // request leaves all flags at 1 and publishes an inactive state, which ends the audition.
    if (!auditioned.empty())
        for (const auto& channel : channels)
            if (channel->soloedControl.load(std::memory_order_relaxed))
                solos.push_back(channel->track.id);
    RoutingGraph graph;
    graph.processingOrder = graphNodeIds;
    graph.connections = graphEdges;
    const SoloRouting routing = resolveSoloRouting(graph, solos);

    const bool active = !auditioned.empty();
    std::vector<std::uint8_t> channelFlags(channels.size(), 1);
    std::vector<std::uint8_t> routeFlags(routes.size(), 1);
    if (active) {
        // Counts the named nodes, because entries with an empty id have no channel. With
        // graphNodeIds {a, "", b} and processingOrder {2, 0}, node a sets channel 2 and node b, at
        // k = 1, sets channel 0.
        std::size_t k = 0;
        for (std::size_t i = 0; i < graphNodeIds.size() && i < routing.nodeActive.size(); ++i) {
            if (graphNodeIds[i].empty())
                continue;
            if (k < processingOrder.size())
                channelFlags[static_cast<std::size_t>(processingOrder[k])] = routing.nodeActive[i] ? 1 : 0;
            ++k;
        }
        // Connections and routes share one index, so these flags need no mapping.
        for (std::size_t i = 0; i < routeFlags.size() && i < routing.connectionActive.size(); ++i)
            routeFlags[i] = routing.connectionActive[i] ? 1 : 0;
    }

    SoloAudition& s = soloAudition;
    const int claimed = claimSoloAuditionSlot(s.slots);
    if (claimed < 0)
        throw std::runtime_error("The solo audition control queue is unavailable.");
    SoloAuditionSlot& slot = s.slots[static_cast<std::size_t>(claimed)];
    slot.active = active;
    // Copies into the lists sized at load, which keeps their storage and length.
    std::copy(channelFlags.begin(), channelFlags.end(), slot.channelFlags.begin());
    std::copy(routeFlags.begin(), routeFlags.end(), slot.routeFlags.begin());
    // Remembered only after a slot was claimed. Otherwise a failed publish would make a retry with
    // the same ids look like no change.
    s.soloAuditionIds = auditioned;
    slot.serial = ++s.serialCounter;
    slot.state.store(readyState, std::memory_order_release);
}

std::vector<std::string> ArrangementEngine::soloAudition() const
{
    pimpl->requireMessageThread();
    return pimpl->soloAudition.soloAuditionIds;
}

void ArrangementEngine::setSoloAudition(const std::vector<std::string>& ids)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    if (!d.loaded.load()) {
        if (ids.empty())
            return;
        throw std::logic_error("Load the arrangement before solo audition.");
    }
    // An empty request passes, so clearing an audition is accepted during an offline render too.
    if (d.offlineExport && !ids.empty())
        throw std::logic_error("Solo audition cannot alter an offline render.");
    const std::vector<std::string> wanted = sortedUnique(ids);
    if (wanted == d.soloAudition.soloAuditionIds)
        return;
    d.publishSoloAudition(wanted);
}

// ---- audio thread ---------------------------------------------------------------------

void ArrangementEngine::Impl::adoptSoloAudition() noexcept
{
    SoloAudition& s = soloAudition;
    SoloAuditionSlot* claimed = claimNewestReadySlot(s.slots, s.lastAppliedSerial);
    if (claimed == nullptr)
        return;
    SoloAuditionSlot& slot = *claimed;
    // Taken once, so that all channels are judged against the same solo state.
    bool anySolo = false;
    for (const auto& channel : channels)
        anySolo = anySolo || channel->soloedControl.load(std::memory_order_relaxed);
    const std::size_t count = std::min(channels.size(), s.channelAuditionState.size());
    // Judged under the state before this adoption, then written.
    for (std::size_t j = 0; j < count; ++j) {
        const bool flagged = j < slot.channelFlags.size() && slot.channelFlags[j] != 0;
        // An open channel gets 1, one that was audible until now gets 2 to fade out, and one that
        // was already silent gets 0. Overwriting in place works because isChannelAudible reads no
        // other channel's audition state.
        s.channelAuditionState[j] = flagged ? 1 : isChannelAudible(static_cast<std::int32_t>(j), anySolo) ? 2 : 0;
    }
    // Has to follow the loop above, whose isChannelAudible calls still need the old value.
    s.auditionActive = slot.active;
    std::copy_n(slot.routeFlags.begin(), std::min(slot.routeFlags.size(), s.routeAuditionFlags.size()),
                s.routeAuditionFlags.begin());
    const std::int32_t ramp = soloAuditionRampFrames(sampleRate);
    for (std::size_t i = 0; i < routes.size(); ++i) {
        // An inactive state opens all routes again, whatever its flags say.
        const bool on = !slot.active || (i < slot.routeFlags.size() && slot.routeFlags[i] != 0);
        const float target = on ? 1.0f : 0.0f;
        // A route that keeps its target keeps its ramp too, so publishing again does not restart a
        // fade in progress.
        if (routes[i].auditionTarget != target) {
            routes[i].auditionTarget = target;
            routes[i].auditionRampFrames = ramp;
        }
    }
    s.lastAppliedSerial = slot.serial;
    // Freed last, since the message thread may rewrite the flag lists as soon as it can claim the
    // slot.
    slot.state.store(freeState, std::memory_order_release);
}

bool ArrangementEngine::Impl::isChannelAudible(std::int32_t index, bool anySolo) const noexcept
{
    if (index < 0 || static_cast<std::size_t>(index) >= channels.size())
        return false;
    const TrackChannel& c = *channels[static_cast<std::size_t>(index)];
    const TrackChannel* kit =
        c.kitSourceIndex >= 0 ? channels[static_cast<std::size_t>(c.kitSourceIndex)].get() : nullptr;
    // Mute comes before any solo rule, and muting the kit source silences the channels that play
    // through it.
    if (c.mutedControl.load(std::memory_order_relaxed)
        || (kit != nullptr && kit->mutedControl.load(std::memory_order_relaxed)))
        return false;
    const SoloAudition& s = soloAudition;
    // During an audition the applied state replaces the ordinary solo rule below.
    if (s.auditionActive && static_cast<std::size_t>(index) < s.channelAuditionState.size()) {
        const std::uint8_t state = s.channelAuditionState[static_cast<std::size_t>(index)];
        if (state == 1)
            return true;
        if (state == 2)
            for (const std::int32_t r : c.outgoingRoutes) {
                const PreparedRoute& route = routes[static_cast<std::size_t>(r)];
                // A fading channel has to keep sounding while a closing route still has gain, or
                // the fade would be cut off. Once those gains reach 0 it falls silent without its
                // state changing; with no outgoing routes it is silent at once.
                if (route.auditionTarget == 0.0f && route.auditionGain > 0.0f)
                    return true;
            }
        return false;
    }
    // A kit channel is also heard when its kit source is the soloed one.
    return c.soloExempt || !anySolo || c.soloedControl.load(std::memory_order_relaxed)
        || (kit != nullptr && kit->soloedControl.load(std::memory_order_relaxed));
}

} // namespace velmora
