// Audio input monitoring: the message thread's route assignment and status, the
// synthetic input device, and the audio thread's adoption of route tables and copy of
// the monitored inputs into the tracks.

#include "engine/monitoring/input_monitoring.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/controls/audio_input_endpoints.h"
#include "engine/arrangement/engine_impl.h"
#include "engine/capture/audio_take_capture.h"

namespace velmora {
namespace {

// Carries input routes from the message thread to the audio thread and their status back.
// setTrackInputs validates the assignments, turns them into a table of indexes and publishes it in
// a mailbox slot under the next generation number. adoptInputRoutes copies that table into the
// audio thread's own, and monitorInputs then fills the track buffers, stores one status per route
// and last the generation it used. inputMonitoringStatus trusts the statuses only when that
// generation equals the published one.
constexpr auto freeState = static_cast<std::int32_t>(MailboxSlotState::Free);
constexpr auto readyState = static_cast<std::int32_t>(MailboxSlotState::Ready);

void emptyTable(InputRouteTable& table) noexcept
{
    table.entries.fill(InputRouteEntry{});
    table.count = 0;
    table.generation = 0;
}

} // namespace

// ---- message thread -------------------------------------------------------------------

void ArrangementEngine::Impl::resetInputState() noexcept
{
    // The applied table and the monitored flags are plain data that the audio thread also uses, so
    // no block may be running while this resets them.
    InputMonitoring& m = inputMonitoring;
    emptyTable(m.applied);
    m.assignments.clear();
    for (InputRouteSlot& slot : m.slots) {
        emptyTable(slot.table);
        slot.serial = 0;
        slot.state.store(freeState, std::memory_order_release);
    }
    for (auto& status : m.routeStatus)
        status.store(0, std::memory_order_relaxed);
    // With both generations at 0 the empty assignment list counts as applied, and the first table
    // published afterwards gets generation 1.
    m.publishedRouteGeneration = 0;
    m.appliedRouteGeneration.store(0, std::memory_order_release);
    m.monitored.fill(0);
    activeInputChannels.clear();
    openedInputIdentity.clear();
    inputsMatchDevice = true;
    deviceInputLatency = deviceOutputLatency = 0;
    blockInputs = nullptr;
    blockInputCount = 0;
    m.syntheticPresent = false;
    m.synthetic = SyntheticInputDevice{};
}

std::vector<AudioInputEndpoint> ArrangementEngine::availableAudioInputs() const
{
    pimpl->requireMessageThread();
    return availableAudioInputEndpoints();
}

void ArrangementEngine::setTrackInputs(const std::vector<TrackInputAssignment>& assignments)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    const std::shared_ptr<const Impl::Data> schedule = d.appliedScheduleCopy();
    if (!d.loaded.load() || !schedule)
        throw std::logic_error("Load an arrangement before configuring audio input.");
    if (assignments.size() > maxInputRoutes)
        throw std::invalid_argument("At most 64 audio tracks can receive physical input.");
    InputMonitoring& m = d.inputMonitoring;
    // An unchanged list publishes nothing, so the running routes keep their statuses and no
    // mailbox slot is used.
    if (assignments == m.assignments)
        return;

    // The table is built locally and published only after every assignment has passed, so a
    // refusal below leaves the current routes in force.
    InputRouteTable table;
    // Translates a physical channel number into its place among the enabled inputs, which is how
    // the block's input pointers are indexed. With channels 2, 3 and 6 enabled, physical 6 becomes
    // 2, and physical 4 gives -1.
    const auto position = [&](std::int32_t physical) {
        const auto found = std::find(d.activeInputChannels.begin(), d.activeInputChannels.end(), physical);
        return found == d.activeInputChannels.end() ? -1
                                                    : static_cast<std::int32_t>(found - d.activeInputChannels.begin());
    };
    for (std::size_t i = 0; i < assignments.size(); ++i) {
        const TrackInputAssignment& a = assignments[i];
        for (std::size_t k = 0; k < i; ++k)
            if (assignments[k].trackId == a.trackId)
                throw std::invalid_argument("An audio track may have only one input route.");
        // Starting at songTrackCount marks the track as not found; the range check after the loop
        // refuses it if no id matches.
        std::size_t channel = d.songTrackCount;
        for (std::size_t k = 0; k < d.songTrackCount && k < schedule->tracks.size(); ++k)
            if (schedule->tracks[k].track.id == a.trackId) {
                channel = k;
                break;
            }
        // The schedule and the engine's channel list are separate, so the index must be valid in
        // both before either is read.
        if (channel >= d.songTrackCount || channel >= d.channels.size())
            throw std::invalid_argument("Audio input requires an unlocked ordinary Audio track.");
        const Track& track = schedule->tracks[channel].track;
        if (track.kind != 1 || track.locked || track.padOutputTrack || !track.sharedKitOwnerId.empty())
            throw std::invalid_argument("Audio input requires an unlocked ordinary Audio track.");
        if (d.channels[channel]->frozen)
            throw std::invalid_argument("Unfreeze the Audio track before monitoring input.");
        // An inputB of -1 means mono. A negative inputA is not caught here unless it equals
        // inputB; it gets no position below and is refused there.
        if (a.inputB < -1 || a.inputB == a.inputA)
            throw std::invalid_argument("Choose one mono input or two distinct stereo inputs.");
        const std::int32_t first = a.inputA >= 0 ? position(a.inputA) : -1;
        const std::int32_t second = a.inputB >= 0 ? position(a.inputB) : -1;
        if (first < 0 || (a.inputB >= 0 && second < 0))
            throw std::invalid_argument("Enable the selected physical input channel in Audio Settings first.");
        // Entry i belongs to assignment i, and inputMonitoringStatus relies on this shared order
        // to pair each status with its track.
        table.entries[i] = {static_cast<std::int32_t>(channel), first, second, a.monitor};
    }
    table.count = assignments.size();
    table.generation = m.publishedRouteGeneration + 1;

    // Failing to get a slot throws before the generation and the assignments change, so the same
    // call can simply be repeated.
    const int index = claimWritableSlot(m.slots);
    if (index < 0)
        throw std::runtime_error("The audio input route update could not be published. Try again.");
    InputRouteSlot& slot = m.slots[static_cast<std::size_t>(index)];
    // The table and serial must be complete before the release store of Ready, which makes them
    // visible to a thread that acquires that state.
    slot.table = table;
    slot.serial = table.generation;
    slot.state.store(readyState, std::memory_order_release);
    m.publishedRouteGeneration = table.generation;
    m.assignments = assignments;
}

std::vector<InputMonitoringStatus> ArrangementEngine::inputMonitoringStatus() const
{
    const Impl& d = *pimpl;
    d.requireMessageThread();
    const InputMonitoring& m = d.inputMonitoring;
    // The acquire load pairs with the release store at the end of monitorInputs, so matching
    // generations mean that the statuses read below were written for this table. Until then they
    // may describe the previous routes.
    const bool applied = m.appliedRouteGeneration.load(std::memory_order_acquire) == m.publishedRouteGeneration;
    const bool working = d.loaded.load() && d.failureCode.load() == 0;
    std::vector<InputMonitoringStatus> result;
    for (std::size_t i = 0; i < m.assignments.size(); ++i) {
        const TrackInputAssignment& a = m.assignments[i];
        const std::int32_t status = applied ? m.routeStatus[i].load(std::memory_order_acquire) : 0;
        InputMonitoringStatus s{a.trackId, a.inputA, a.inputB, a.monitor, false, false, {}};
        // While a new table waits to be applied, the status counts as 0, so a route can be
        // available but not yet live.
        s.available = working && d.inputsMatchDevice && status == 0;
        s.live = s.available && a.monitor && applied;
        // The first matching cause wins. A status of 5, input unavailable (1) plus track locked
        // (4), is reported as an unavailable input.
        if (!working)
            s.message = "The audio engine is unavailable.";
        else if (!d.inputsMatchDevice || (status & inputUnavailable) != 0)
            s.message = "The selected physical audio input is unavailable.";
        else if ((status & inputInvalidSamples) != 0)
            s.message = "The audio input produced invalid samples; monitoring is suspended.";
        else if ((status & inputTrackLocked) != 0)
            s.message = "The Audio track is locked or frozen.";
        else if (!a.monitor)
            s.message = "Monitoring is Off.";
        else if (!applied)
            s.message = "Waiting for the audio callback.";
        result.push_back(std::move(s));
    }
    return result;
}

double ArrangementEngine::inputRoundTripLatency() const
{
    const Impl& d = *pimpl;
    d.requireMessageThread();
    // All three latencies are in frames: 256 in, 256 out and 64 more make 576 frames, or 0.012
    // seconds at 48 kHz.
    return static_cast<double>(d.deviceInputLatency + d.deviceOutputLatency + d.outputLatencyFrames) / d.sampleRate;
}

void ArrangementEngine::setSyntheticInputTopology(const std::vector<std::int32_t>& channels, std::int32_t inputLatency,
                                                  std::int32_t outputLatency, const std::string& name,
                                                  const std::string& identity)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    if (d.deviceDriven.load() || d.hostForPreview != nullptr)
        throw std::logic_error("Synthetic input topology cannot replace a live audio device.");
    if (!d.loaded.load())
        throw std::logic_error("Load a deterministic arrangement before setting synthetic inputs.");
    checkInputChannels(channels);
    if (inputLatency < 0 || inputLatency > 1'920'000 || outputLatency < 0 || outputLatency > 1'920'000)
        throw std::invalid_argument("Invalid synthetic device latency.");
    // Only audio reads the inputs: a MIDI take alone, or a finished audio take waiting
    // to be collected, does not hold them.
    if (d.liveInput.audio().unfinished())
        throw std::logic_error("Finish the capture before replacing its synthetic topology.");
    // The reset must come before the new topology is stored, because it clears the channel list,
    // latencies and identity set below. It also drops all routes, so setTrackInputs has to be
    // called again afterwards.
    d.resetInputState();
    d.activeInputChannels = channels;
    d.deviceInputLatency = inputLatency;
    d.deviceOutputLatency = outputLatency;
    InputMonitoring& m = d.inputMonitoring;
    m.syntheticPresent = true;
    m.synthetic = {name, identity, channels, d.sampleRate, 256};
    d.openedInputIdentity = identity;
}

void ArrangementEngine::processSyntheticInput(const float* const* inputs, int inputCount, float* outLeft,
                                              float* outRight, int frames, double timeSeconds)
{
    Impl& d = *pimpl;
    if (d.deviceDriven.load() || d.hostForPreview != nullptr)
        throw std::logic_error("Synthetic input cannot run alongside a live audio device.");
    // A null input array is accepted only with an input count of 0. A null pointer for a single
    // channel within the array passes this check.
    if (outLeft == nullptr || outRight == nullptr || outLeft == outRight || frames < 1 || inputCount < 0
        || inputCount > 128 || (inputCount > 0 && inputs == nullptr) || !std::isfinite(timeSeconds)
        || timeSeconds < 0.0)
        throw std::invalid_argument("Provide valid input pointers, disjoint stereo output and a positive frame count.");
    d.processArrangementBlock(outLeft, outRight, frames, timeSeconds, inputs, inputCount);
}

// ---- audio thread ---------------------------------------------------------------------

void ArrangementEngine::Impl::adoptInputRoutes() noexcept
{
    InputMonitoring& m = inputMonitoring;
    // A null result means there is no table to take, and the routes already applied stay in use.
    InputRouteSlot* claimed = claimNewestReadySlot(m.slots, m.applied.generation);
    if (claimed == nullptr)
        return;
    InputRouteSlot& slot = *claimed;
    // The slot is released only after the copy, since the message thread may refill a free slot at
    // once. The new generation is not announced here but by monitorInputs, once it has statuses
    // for the new table.
    m.applied = slot.table;
    // Statuses are stored by route position, and the same position may now belong to another
    // track.
    for (auto& status : m.routeStatus)
        status.store(0, std::memory_order_relaxed);
    slot.state.store(freeState, std::memory_order_release);
}

// What keeps a route from monitoring before its samples are looked at: its inputs
// missing from this block, its track locked or frozen. The lock is the schedule's being
// played: locking a track is an edit the loaded graph takes by a schedule swap, so the
// channel's own copy from the load would miss it.
std::int32_t ArrangementEngine::Impl::routeStatusBeforeSamples(const InputRouteEntry& e,
                                                               const TrackChannel& c) const noexcept
{
    // Positions were computed when the routes were set, so each is checked again against the
    // inputs that this block really delivers.
    const auto usable = [&](std::int32_t input) {
        return input >= 0 && input < blockInputCount && blockInputs[input] != nullptr;
    };
    std::int32_t status = 0;
    if (!inputsMatchDevice || blockInputs == nullptr || blockInputCount <= 0 || !usable(e.inputA)
        || (e.inputB >= 0 && !usable(e.inputB)))
        status = inputUnavailable;
    const bool locked = c.scheduleTrack != nullptr ? c.scheduleTrack->track.locked : c.track.locked;
    // The two causes use separate bits, so adding them keeps both: 1 + 4 gives 5.
    if (locked || c.frozen)
        status += inputTrackLocked;
    return status;
}

void ArrangementEngine::Impl::monitorInputs(int frames, int offset) noexcept
{
    InputMonitoring& m = inputMonitoring;
    // Flags are cleared before each pass, so a route that was removed or has failed does not leave
    // its track marked as monitored.
    std::fill_n(m.monitored.begin(), std::min(channels.size(), m.monitored.size()), std::uint8_t{0});
    // Scans just this sub-block, from offset on. One NaN or infinity suspends the route for the
    // sub-block, and the next one is judged afresh.
    const auto finite = [&](const float* data) {
        for (int i = 0; i < frames; ++i)
            if (!std::isfinite(data[offset + i]))
                return false;
        return true;
    };
    const std::size_t count = std::min<std::uint64_t>(m.applied.count, maxInputRoutes);
    for (std::size_t i = 0; i < count; ++i) {
        const InputRouteEntry& e = m.applied.entries[i];
        // An entry pointing outside the current channels is skipped, and its stored status is left
        // unchanged.
        if (e.channel < 0 || static_cast<std::size_t>(e.channel) >= channels.size())
            continue;
        TrackChannel& c = *channels[static_cast<std::size_t>(e.channel)];
        std::int32_t status = routeStatusBeforeSamples(e, c);
        // The block's pointers are read only when the status is 0, which guarantees that they
        // exist. For a mono route b falls back to a, so the copy below fills both sides from one
        // input.
        const float* a = status == 0 ? blockInputs[e.inputA] : nullptr;
        const float* b = status == 0 && e.inputB >= 0 ? blockInputs[e.inputB] : a;
        // A mono route reads its one input for both sides: check it once.
        if (status == 0 && (!finite(a) || (b != a && !finite(b))))
            status = inputInvalidSamples;
        // Samples are checked even with monitoring off, so the status can report bad input, but
        // only a monitored route is copied.
        if (status == 0 && e.monitor) {
            // Reading starts at the sub-block's offset, while writing starts at the beginning of
            // the track's buffer.
            std::copy_n(a + offset, frames, c.inputLeft.begin());
            std::copy_n(b + offset, frames, c.inputRight.begin());
            c.inputWrittenFrames = std::max(c.inputWrittenFrames, static_cast<std::size_t>(frames));
            m.monitored[static_cast<std::size_t>(e.channel)] = 1;
            // Ten seconds in frames, 480,000 at 48 kHz, set anew on every monitored sub-block.
            c.tailHoldFrames = static_cast<std::int64_t>(sampleRate * 10.0);
        }
        m.routeStatus[i].store(status, std::memory_order_release);
    }
    // Stored after all route statuses, so a reader that sees this generation also sees them. It is
    // stored for an empty table too, which lets the removal of all routes count as applied.
    m.appliedRouteGeneration.store(m.applied.generation, std::memory_order_release);
}

// Decided from the routes as this block has them (a table adopted this block counts
// at once, also where a jump asks before the tracks render), not from what the last
// pass copied.
bool ArrangementEngine::Impl::inputMonitoringActive() const noexcept
{
    if (liveInput.inputMonitored())
        return true;
    const InputMonitoring& m = inputMonitoring;
    const std::size_t count = std::min<std::uint64_t>(m.applied.count, maxInputRoutes);
    for (std::size_t i = 0; i < count; ++i) {
        const InputRouteEntry& e = m.applied.entries[i];
        // Uses the same check as monitorInputs but does not look at samples, so a route suspended
        // for invalid samples still counts as active here.
        if (e.monitor && e.channel >= 0 && static_cast<std::size_t>(e.channel) < channels.size()
            && routeStatusBeforeSamples(e, *channels[static_cast<std::size_t>(e.channel)]) == 0)
            return true;
    }
    return false;
}

bool ArrangementEngine::Impl::channelMonitored(std::int32_t index) const noexcept
{
    // An index of -1 or one beyond the flag array gives false, so callers need no range check of
    // their own.
    return index >= 0 && static_cast<std::size_t>(index) < inputMonitoring.monitored.size()
        && inputMonitoring.monitored[static_cast<std::size_t>(index)] != 0;
}

} // namespace velmora
