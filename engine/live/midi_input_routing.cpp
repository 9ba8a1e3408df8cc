// The route table: which tracks of the attached arrangement engine hear which MIDI
// input, the monitor session of each route, and the road of one message from the
// MIDI input thread to those sessions (links first, then the channel filter).

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/live_engine_impl.h"

namespace velmora {
namespace {

// Handed to failMonitoring when the engine refuses an event in deliverToRoute. One refusal closes
// the sessions of the whole table, so the text speaks of all live input and not of one track.
const char* const rejectedText = "MIDI monitoring rejected an event, lost a track binding, or reached its input "
                                 "limit. Live notes were released; reconnect track input to continue.";

// True for messages that act on a whole channel and not on one key. routeToBoundTracks uses it to
// find changes that need marking when two monitors share a track; polyphonic aftertouch belongs to
// a single key and is left out.
bool channelWide(const juce::MidiMessage& m)
{
    return m.isPitchWheel() || m.isChannelPressure() || m.isController() || m.isProgramChange();
}

// The kind, number and value of a monitor event; false for a message the monitor
// does not carry.
bool setMonitorEventKind(LiveMidiEvent& event, const juce::MidiMessage& m)
{
    // Returns true so that each branch below can fill the event and report success in one
    // statement.
    const auto set = [&event](LiveMidiEventType type, int number, int value) {
        event.type = static_cast<std::int32_t>(type);
        event.number = number;
        event.value = value;
        return true;
    };
    // JUCE reports a note-on with velocity 0 as a note-off, so such a message fails this test and
    // becomes a NoteOff with value 0.
    if (m.isNoteOn())
        return set(LiveMidiEventType::NoteOn, m.getNoteNumber(), m.getVelocity());
    if (m.isNoteOff())
        return set(LiveMidiEventType::NoteOff, m.getNoteNumber(), 0);
    if (m.isController())
        return set(LiveMidiEventType::Controller, m.getControllerNumber(), m.getControllerValue());
    if (m.isPitchWheel())
        return set(LiveMidiEventType::PitchBend, 0, m.getPitchWheelValue());
    if (m.isAftertouch())
        return set(LiveMidiEventType::PolyPressure, m.getNoteNumber(), m.getAfterTouchValue());
    if (m.isChannelPressure())
        return set(LiveMidiEventType::ChannelPressure, 0, m.getChannelPressureValue());
    if (m.isProgramChange())
        return set(LiveMidiEventType::ProgramChange, m.getProgramChangeNumber(), 0);
    // System exclusive, clock and similar messages have no kind here; deliverToRoute then submits
    // nothing to the engine.
    return false;
}

} // namespace

// Works in stages: check the list, return early if nothing changes, refuse changes that would
// disturb a running take, open the new sessions, and only then swap the table under midiMutex. A
// bad list, a refused change or a session that fails to open throws before the swap, so the old
// routes stay in place.
void LiveEngine::setMidiInputRouting(ArrangementEngine* target, const std::vector<MidiInputRoute>& wanted)
{
    Impl::requireMessageThread();
    Impl& d = *pimpl;
    if (wanted.size() > Impl::maxRoutes)
        throw std::invalid_argument("At most 64 MIDI tracks can receive input.");
    // The whole list is checked before any state is touched. Channel 0 means all channels, 1 to 16
    // a single one.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const MidiInputRoute& route = wanted[i];
        if (route.trackId.empty() || route.channel < 0 || route.channel > 16)
            throw std::invalid_argument("Choose a valid track and MIDI channel All or 1–16.");
        // Track ids must be unique because the reuse step below pairs old and new routes by track
        // id alone.
        for (std::size_t k = 0; k < i; ++k)
            if (wanted[k].trackId == route.trackId)
                throw std::invalid_argument("A MIDI input track was included twice.");
    }

    // Read once and used twice: a failed table is not accepted as unchanged, and none of its
    // sessions is reused.
    const bool failed = d.monitoringFailed.load(std::memory_order_acquire);
    {
        const std::lock_guard<std::mutex> lock(d.midiMutex);
        // Unchanged only while monitoring runs: a first empty routing must still enable it.
        if (target == d.engine && !failed && d.monitoringEnabled.load(std::memory_order_acquire)
            && wanted.size() == d.routes.size()) {
            if (wanted.empty())
                return;
            // Routes are compared position by position, so the same routes in another order count
            // as a change. A session the engine has closed counts as one too, which lets the
            // caller reopen it by sending the same list again.
            bool same = true;
            for (std::size_t i = 0; i < wanted.size() && same; ++i)
                same = d.routes[i]->route == wanted[i]
                    && (d.engine == nullptr || d.engine->isMidiMonitorOpen(d.routes[i]->session));
            if (same)
                return;
        }
        // A nonzero handle means a take is running. Its engine must stay, and each recorded track
        // must keep an open session, its input and its channel. Tracks outside the take may
        // change, and so may the monitor and focus flags of recorded ones.
        if (d.takeHandle.load(std::memory_order_acquire) != 0) {
            if (target != d.engine)
                throw std::runtime_error("Finish the MIDI take before changing its audio graph.");
            for (const MidiTakeTrack& take : d.takeTracks) {
                // The current route is found by session but the wanted one by track id, since a
                // wanted route has no session yet.
                const auto state = std::find_if(d.routes.begin(), d.routes.end(),
                                                [&](const auto& r) { return r->session == take.session; });
                const auto route = std::find_if(wanted.begin(), wanted.end(),
                                                [&](const MidiInputRoute& r) { return r.trackId == take.trackId; });
                if (state == d.routes.end() || route == wanted.end() || d.engine == nullptr
                    || !d.engine->isMidiMonitorOpen(take.session) || (*state)->route.inputId != route->inputId
                    || (*state)->route.channel != route->channel)
                    throw std::runtime_error(
                        "Finish the MIDI take before changing a recorded track's device, channel or destination.");
            }
        }
    }
    // A routing change ends the retrospective history's context; what was queued
    // under the old routes is taken first.
    d.pollHistory();
    if (d.engine != nullptr)
        d.engine->setRetrospectiveContext(nullptr);
    // Advanced before any session is opened, so it also moves on when opening one throws and the
    // old table stays.
    ++d.history.routingGeneration;

    // The failure text belongs to the table being replaced; the warnings to the engine.
    const ArrangementEngine* previous = d.engine;
    // Runs after d.engine has been overwritten, so it compares target with the engine saved
    // beforehand; comparing with d.engine would find them equal and keep the old engine's
    // warnings. Both calls come after midiMutex is released, so the two locks are not nested here.
    const auto clearStatus = [&d, target, previous] {
        const std::lock_guard<std::mutex> status(d.statusMutex);
        d.failureText.clear();
        if (target != previous) {
            d.captureWarnings.clear();
            d.captureWarningBits.store(0, std::memory_order_release);
        }
    };
    // An empty list still attaches the engine and enables monitoring. reset() is skipped only when
    // a take runs on the same engine; if that take has recorded tracks, the check above has
    // already thrown, because an empty list holds none of them.
    if (wanted.empty()) {
        if (target != d.engine || d.takeHandle.load(std::memory_order_acquire) == 0)
            d.reset();
        {
            const std::lock_guard<std::mutex> lock(d.midiMutex);
            d.engine = target;
            // Session 0 stands for no focused route, here and after the table swap below.
            d.focusedSession = 0;
            d.focusedTrack.clear();
            d.monitoringFailed.store(false, std::memory_order_release);
            d.monitoringEnabled.store(true, std::memory_order_release);
        }
        clearStatus();
        return;
    }

    // Build the new table: reuse the open sessions of the same tracks, open the rest.
    std::vector<std::unique_ptr<MidiRouteState>> made(wanted.size());
    // Holds the index of the old route to carry over, or -1 for a route that needs a new state.
    // With old tracks A, B and wanted B, C it becomes 1, -1, and made holds a null entry followed
    // by the state for C.
    std::vector<std::ptrdiff_t> reused(wanted.size(), -1);
    // Lists only the sessions opened by this call, so that the handler below can undo exactly
    // those.
    std::vector<MidiMonitorHandle> opened;
    try {
        const std::lock_guard<std::mutex> lock(d.midiMutex);
        // Sessions belong to one engine, so another target needs new ones, as does a table whose
        // monitoring failed.
        const bool mayReuse = target == d.engine && !failed;
        std::vector<bool> taken(d.routes.size(), false);
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (mayReuse && target != nullptr)
                for (std::size_t k = 0; k < d.routes.size() && reused[i] < 0; ++k)
                    if (!taken[k] && d.routes[k]->route.trackId == wanted[i].trackId
                        && target->isMidiMonitorOpen(d.routes[k]->session)) {
                        // Marks the old route as used, so that no two entries of the new table can
                        // claim the same state.
                        taken[k] = true;
                        reused[i] = static_cast<std::ptrdiff_t>(k);
                    }
            if (reused[i] >= 0)
                continue;
            auto state = std::make_unique<MidiRouteState>();
            state->route = wanted[i];
            // Without an engine the route is still stored, but no session is opened for it.
            if (target != nullptr) {
                state->session = target->openMidiMonitor(wanted[i].trackId, wanted[i].monitor);
                opened.push_back(state->session);
            }
            made[i] = std::move(state);
        }
    } catch (...) {
        // The lock is already released here, as the guard went out of scope with the try block.
        // Old sessions are not in this list, so a failed call leaves them open. The list is filled
        // only when target is not null, so the call needs no null test.
        for (const MidiMonitorHandle handle : opened)
            target->closeMidiMonitor(handle);
        throw;
    }

    // Runs after the new sessions are open, so a failure to open them leaves the old engine
    // attached. It is called with midiMutex free and while d.engine still names the old engine.
    if (target != d.engine)
        d.reset();

    {
        const std::lock_guard<std::mutex> lock(d.midiMutex);
        // Every release runs while the current table is whole: a refused one closes
        // the session of every state in it, the reused ones included.
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (reused[i] < 0)
                continue;
            MidiRouteState& state = *d.routes[static_cast<std::size_t>(reused[i])];
            // Once the input or channel differs, note-offs for keys still down may no longer reach
            // this route, so ports 1 to 16 are silenced first.
            if (state.route.inputId != wanted[i].inputId || state.route.channel != wanted[i].channel)
                d.releaseRouteNotes(state, 1, 16);
            // Port 0 carries the app's own keys. A route that loses focus gives up those notes but
            // keeps what its device is playing on the other ports.
            if (state.route.focused && !wanted[i].focused)
                d.releaseRouteNotes(state, 0, 0);
        }
        // Built in a second pass, because moving a state out leaves a null entry in d.routes, and
        // the releases above need every entry present.
        std::vector<std::unique_ptr<MidiRouteState>> table(wanted.size());
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (reused[i] < 0) {
                table[i] = std::move(made[i]);
                continue;
            }
            std::unique_ptr<MidiRouteState>& state = d.routes[static_cast<std::size_t>(reused[i])];
            // Only the route settings are replaced; the session, counters and key state carry
            // over, so notes still sounding can be released later.
            state->route = wanted[i];
            table[i] = std::move(state);
        }
        // What is left in the old table was not carried over. Moved states are null and are
        // skipped, or the sessions just reused would be closed. This must come before d.engine
        // changes, as the sessions belong to the old engine.
        if (d.engine != nullptr)
            for (const auto& state : d.routes)
                if (state != nullptr)
                    d.engine->closeMidiMonitor(state->session);
        d.routes = std::move(table);
        d.engine = target;
        // A reused session was opened with an earlier monitor flag, so the flag is sent again to
        // every session in the new table.
        if (d.engine != nullptr)
            for (const auto& state : d.routes)
                d.engine->setMidiMonitorAudible(state->session, state->route.monitor);
        const MidiRouteState* focused = d.focusedRoute();
        d.focusedSession = focused != nullptr ? focused->session : 0;
        d.focusedTrack = focused != nullptr ? focused->route.trackId : std::string();
        d.monitoringFailed.store(false, std::memory_order_release);
        d.monitoringEnabled.store(true, std::memory_order_release);
    }
    clearStatus();
    // Called once the lock is released and the new table is in place. The empty list returns
    // earlier and does not come here.
    openMidiInput();
}

// Returns copies in table order, the order of the last list that was accepted.
std::vector<MidiInputRoute> LiveEngine::midiInputRouting() const
{
    Impl::requireMessageThread();
    const std::lock_guard<std::mutex> lock(pimpl->midiMutex);
    std::vector<MidiInputRoute> list;
    for (const auto& state : pimpl->routes)
        list.push_back(state->route);
    return list;
}

std::string LiveEngine::focusedInputTrack() const
{
    Impl::requireMessageThread();
    const std::lock_guard<std::mutex> lock(pimpl->midiMutex);
    return pimpl->focusedTrack;
}

// Takes midiMutex because the MIDI thread updates these counters and key states under it, so all
// tracks are reported from one moment.
std::vector<MidiTrackActivity> LiveEngine::midiTrackActivity() const
{
    Impl::requireMessageThread();
    const Impl& d = *pimpl;
    const std::lock_guard<std::mutex> lock(d.midiMutex);
    std::vector<MidiTrackActivity> list;
    for (const auto& state : d.routes) {
        MidiTrackActivity activity;
        activity.trackId = state->route.trackId;
        // Needs a listed input with a live device: an entry whose device is null counts as closed.
        activity.inputOpen = std::any_of(d.openInputs.begin(), d.openInputs.end(), [&](const auto& input) {
            return input->identifier == state->route.inputId && input->device != nullptr;
        });
        activity.receivedCount = state->receivedCount;
        activity.lastNote = state->lastNote;
        activity.lastVelocity = state->lastVelocity;
        // Row 0 of held belongs to the app's keys, and rows 1 to 16 to device channels. Scanning
        // upwards lists the keys in rising pitch.
        for (std::int32_t pitch = 0; pitch < 128; ++pitch)
            if (state->held[0][static_cast<std::size_t>(pitch)] != 0)
                activity.appHeldKeys.push_back(pitch);
        list.push_back(std::move(activity));
    }
    return list;
}

// Replaces the whole list under midiMutex, since the MIDI thread reads it for each note-on and
// controller.
void LiveEngine::setMidiLinks(std::vector<MidiLinkTrigger> links)
{
    Impl::requireMessageThread();
    const std::lock_guard<std::mutex> lock(pimpl->midiMutex);
    pimpl->midiLinks = std::move(links);
}

// Bypasses handleIncomingMidiMessage, so the links are not consulted and the counters outside the
// route table do not change. Without an engine no route hears the message, but the tap still does.
void LiveEngine::sendSyntheticMidi(const std::string& inputId, int status, int data1, int data2, double timeSeconds)
{
    Impl::requireMessageThread();
    // Accepts only channel messages, status 0x80 to 0xEF, with 7-bit data and a finite time of
    // zero or more; anything else is dropped silently.
    if (status < 0x80 || status >= 0xF0 || data1 < 0 || data1 > 127 || data2 < 0 || data2 > 127
        || !std::isfinite(timeSeconds) || timeSeconds < 0.0)
        return;
    // The high nibble is the kind and the low one the channel counted from zero: 0x93 gives kind
    // 9, a note-on, and channel 4.
    const int kind = status >> 4;
    const int channel = (status & 0x0F) + 1;
    // Program change and channel pressure carry one data byte, so data2 is not used for them,
    // though it must still be in range.
    juce::MidiMessage message = kind == 0xC ? juce::MidiMessage::programChange(channel, data1)
        : kind == 0xD                       ? juce::MidiMessage::channelPressureChange(channel, data1)
                                            : juce::MidiMessage(status, data1, data2);
    message.setTimeStamp(timeSeconds);
    Impl& d = *pimpl;
    {
        // An injected message goes to the routes of its input as it is: the controller
        // links own only what a device sends (a check's links see it through the tap).
        const std::lock_guard<std::mutex> lock(d.midiMutex);
        if (d.engine != nullptr)
            d.routeToBoundTracks(inputId, message);
    }
    // Outside the lock: the tap may change the links.
    if (d.syntheticTap)
        d.syntheticTap(inputId, message);
}

void LiveEngine::setSyntheticMidiTap(std::function<void(const std::string&, const juce::MidiMessage&)> tap)
{
    Impl::requireMessageThread();
    pimpl->syntheticTap = std::move(tap);
}

// ---- the MIDI input thread --------------------------------------------------------------

bool midiLinkConsumes(const std::vector<MidiLinkTrigger>& links, const std::string& device,
                      const juce::MidiMessage& message)
{
    // Note-offs are never consumed: a key whose note-on a link took still lets go.
    if (!message.isNoteOn() && !message.isController())
        return false;
    const int number = message.isNoteOn() ? message.getNoteNumber() : message.getControllerNumber();
    // Kind, number, channel and device must all match. The value plays no part, so a linked
    // controller is consumed at value 0 as well.
    return std::any_of(links.begin(), links.end(), [&](const MidiLinkTrigger& link) {
        return link.isNote == message.isNoteOn() && link.number == number && link.channel == message.getChannel()
            && link.device == device;
    });
}

// Holds midiMutex for the whole delivery, so a table swap cannot happen halfway through a message.
// The functions called below rely on that lock and must not take it again, as std::mutex is not
// recursive.
void LiveEngine::Impl::handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message)
{
    const std::lock_guard<std::mutex> lock(midiMutex);
    // The open input of the route table that sent it, if any; the links also know the chosen input.
    const OpenMidiInput* open = nullptr;
    // The null test on source matters: without it, a null source would match an open input whose
    // device is null.
    for (std::size_t i = 0; source != nullptr && open == nullptr && i < openInputs.size(); ++i)
        if (openInputs[i]->device.get() == source)
            open = openInputs[i].get();
    if (!midiLinks.empty() && source != nullptr && (message.isNoteOn() || message.isController())) {
        // The chosen input goes first, as it may be missing from openInputs. A source found in
        // neither place has no identifier and cannot match a link.
        const std::string* identifier = source == chosenInput.get() ? &chosenInputIdentifier
            : open != nullptr                                       ? &open->identifier
                                                                    : nullptr;
        if (identifier != nullptr && midiLinkConsumes(midiLinks, *identifier, message))
            return; // a controller link owns it
    }
    if (message.isNoteOn()) {
        lastNote = message.getNoteNumber();
        lastVelocity = message.getVelocity();
    }
    // JUCE gives channel 0 to messages without a channel, such as system exclusive, and these are
    // not counted.
    if (message.getChannel() != 0)
        receivedCount.fetch_add(1, std::memory_order_relaxed);
    // With an engine attached, a device's messages go to the route table alone; one from an input
    // not open there is dropped, although it was counted above. A message with no source, or with
    // no engine attached, goes on to the live instrument.
    if (engine != nullptr && source != nullptr) {
        if (open != nullptr)
            routeToBoundTracks(open->identifier, message);
        return;
    }
    routeToLiveInstrument(message, message.getChannel(), false);
}

// Offers the message to each route whose input and channel match; the caller must hold midiMutex.
// The channel also serves as the port, which keeps key state separate for each channel.
void LiveEngine::Impl::routeToBoundTracks(const std::string& inputId, const juce::MidiMessage& message)
{
    const int channel = message.getChannel();
    if (channel == 0)
        return;
    const bool wide = channelWide(message);
    // Sessions that already received this message unsuppressed. If monitored routes A, B and C
    // hear one input and the engine says A and C share a track, a controller reaches A and B
    // normally and C with suppress set. Notes are not channel-wide, so each route gets them
    // unsuppressed.
    std::array<MidiMonitorHandle, 64> remembered{};
    std::size_t rememberedCount = 0;
    for (std::size_t i = 0; i < routes.size(); ++i) {
        MidiRouteState& state = *routes[i];
        if (state.route.inputId != inputId || (state.route.channel != 0 && state.route.channel != channel))
            continue;
        bool suppress = false;
        if (wide && state.route.monitor && engine != nullptr) {
            for (std::size_t k = 0; k < rememberedCount && !suppress; ++k)
                suppress = engine->monitorsShareTrack(remembered[k], state.session);
            if (!suppress && rememberedCount < remembered.size())
                remembered[rememberedCount++] = state.session;
        }
        deliverToRoute(state, message, channel, false, suppress, true);
    }
}

// Updates the key state of the route, then submits the event to its session. Port 0 is for the
// app's keys and 1 to 16 for device channels; internal marks a release made here. The caller must
// hold midiMutex.
void LiveEngine::Impl::deliverToRoute(MidiRouteState& state, const juce::MidiMessage& message, int port, bool internal,
                                      bool suppressControl, bool capturable)
{
    if (!monitoringEnabled.load(std::memory_order_acquire) || monitoringFailed.load(std::memory_order_acquire)
        || message.getChannel() == 0 || port < 0 || port > 16 || engine == nullptr)
        return;
    // Only device messages are filtered and counted. Internal releases pass on any port, and the
    // app's keys do not show up as received input.
    if (!internal && port > 0) {
        if (state.route.channel != 0 && state.route.channel != message.getChannel())
            return;
        ++state.receivedCount;
        if (message.isNoteOn()) {
            state.lastNote = message.getNoteNumber();
            state.lastVelocity = message.getVelocity();
        }
    }
    const auto p = static_cast<std::size_t>(port);
    // held tells which keys are down, sounding also which notes the pedal keeps alive. With the
    // pedal down, pressing and releasing key 60 leaves held at 0 and sounding at 1, so a later
    // release still knows there is something to silence.
    if (message.isNoteOn()) {
        state.held[p][static_cast<std::size_t>(message.getNoteNumber())] = 1;
        state.sounding[p][static_cast<std::size_t>(message.getNoteNumber())] = 1;
    } else if (message.isNoteOff()) {
        const auto pitch = static_cast<std::size_t>(message.getNoteNumber());
        state.held[p][pitch] = 0;
        state.sounding[p][pitch] = state.sustain[p] ? state.sounding[p][pitch] : 0;
    } else if (message.isController()) {
        const int cc = message.getControllerNumber();
        // All notes off and all sound off clear the port, the pedal included.
        if (cc == 123 || cc == 120) {
            state.held[p].fill(0);
            state.sounding[p].fill(0);
            state.sustain[p] = false;
        } else if (cc == 64 && message.getControllerValue() >= 64) {
            state.sustain[p] = true;
        } else if (cc == 64 || cc == 121) {
            // A pedal value below 64, or a controller reset, lifts the pedal. Copying held over
            // sounding then drops the notes whose keys are up and keeps those still pressed.
            state.sustain[p] = false;
            state.sounding[p] = state.held[p];
        }
    }

    ++state.forwardedCount;

    LiveMidiEvent event;
    if (!setMonitorEventKind(event, message))
        return;
    event.port = port;
    event.channel = message.getChannel();
    const double stamp = message.getTimeStamp();
    // A stamp of 0.0 is valid and is kept, as in the releases below; only a negative or non-finite
    // one is replaced by the clock.
    event.time = std::isfinite(stamp) && stamp >= 0.0 ? stamp : liveClockSeconds();
    event.suppressControl = suppressControl;
    event.capturable = capturable;

    if (engine->submitMonitorEvent(state.session, event)) {
        // Notes the kinds that raise a capture warning, one bit each. The bits add up, so
        // polyphonic pressure and a program change give 1 + 4 = 5, and they stay set until
        // clearStatus sees a new engine.
        const std::int32_t bit = event.type == static_cast<std::int32_t>(LiveMidiEventType::PolyPressure) ? 1
            : event.type == static_cast<std::int32_t>(LiveMidiEventType::ChannelPressure)                 ? 2
            : event.type == static_cast<std::int32_t>(LiveMidiEventType::ProgramChange)                   ? 4
                                                                                                          : 0;
        if (bit != 0)
            captureWarningBits.fetch_or(bit, std::memory_order_acq_rel);
        return;
    }
    // A refused event may be a note-off, which would leave a note hanging, so every session is
    // closed and not just this one.
    for (const auto& route : routes)
        engine->closeMidiMonitor(route->session);
    failMonitoring(rejectedText);
}

// Silences the given ports, both ends included, which must lie within 0 to 16. The caller must
// hold midiMutex.
void LiveEngine::Impl::releaseRouteNotes(MidiRouteState& state, int firstPort, int lastPort)
{
    for (int port = firstPort; port <= lastPort; ++port) {
        const auto& row = state.sounding[static_cast<std::size_t>(port)];
        const bool sounding = std::any_of(row.begin(), row.end(), [](std::uint8_t b) { return b != 0; });
        // A pedal that is down needs the release even with no note sounding, or it would hold the
        // notes that follow.
        if (!state.sustain[static_cast<std::size_t>(port)] && !sounding)
            continue;
        // MIDI channels start at 1, so port 0 borrows channel 1; the event still carries port 0.
        // This is controller 120, so deliverToRoute also clears the key state of the port.
        juce::MidiMessage off = juce::MidiMessage::allSoundOff(std::max(port, 1));
        off.setTimeStamp(0.0);
        deliverToRoute(state, off, port, true, false, true);
    }
}

// Does the same for every route. It takes no lock itself, so the caller must hold midiMutex while
// the table is walked.
void LiveEngine::Impl::releaseHeldNotes(int firstPort, int lastPort)
{
    if (engine == nullptr)
        return;
    for (std::size_t i = 0; i < routes.size(); ++i)
        releaseRouteNotes(*routes[i], firstPort, lastPort);
}

} // namespace velmora
