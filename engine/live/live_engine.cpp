// The live engine's construction and teardown, its thread rule, the live-instrument
// path of the computer keys, reset, and the status queries.

#include "engine/live/live_engine.h"

#include <algorithm>
#include <stdexcept>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/live_engine_impl.h"

namespace velmora {
namespace {

const char* const mainThreadMessage = "Live audio controls must run on the application main thread.";

// Asks for the message manager without creating one, since a creating call would make the calling
// thread the message thread. With no manager the answer is false on every thread.
bool isMessageThread()
{
    const juce::MessageManager* messages = juce::MessageManager::getInstanceWithoutCreating();
    return messages != nullptr && messages->isThisTheMessageThread();
}

} // namespace

// Scales JUCE's millisecond counter to seconds (2500 ms gives 2.5), the unit JUCE uses for the
// time stamps of device messages.
double liveClockSeconds() noexcept
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// ---- construction -----------------------------------------------------------------------

LiveEngine::Impl::Impl()
{
    // The JUCE initialiser is the first member, so a message manager exists by the time this check
    // runs.
    requireMessageThread();
}

// Members are destroyed in reverse order, so the JUCE initialiser, declared first, outlives the
// MIDI devices.
LiveEngine::Impl::~Impl() = default;

void LiveEngine::Impl::requireMessageThread()
{
    if (!isMessageThread())
        throw std::logic_error(mainThreadMessage);
}

LiveEngine::LiveEngine() : pimpl(std::make_unique<Impl>()) {}

LiveEngine::~LiveEngine()
{
    // A reset that cannot run here (another thread, a failing device) still must not
    // leave sessions open in the arrangement engine or devices calling in.
    try {
        reset();
    } catch (...) {
        pimpl->teardownQuietly();
    }
}

// The destructor's fallback when reset throws. It skips the thread check and the take handling,
// and only stops the devices and closes the sessions; the stopped devices are destroyed later with
// the members.
void LiveEngine::Impl::teardownQuietly() noexcept
{
    monitoringEnabled.store(false, std::memory_order_release);
    try {
        if (chosenInput != nullptr)
            chosenInput->stop();
        for (auto& input : openInputs)
            if (input->device != nullptr)
                input->device->stop();
        // Locked only after the devices were stopped, because an input callback still under way
        // may need this mutex to finish.
        const std::lock_guard<std::mutex> lock(midiMutex);
        if (engine != nullptr)
            for (const auto& route : routes)
                engine->closeMidiMonitor(route->session);
        engine = nullptr;
        routes.clear();
    } catch (...) {}
}

// ---- status -----------------------------------------------------------------------------

bool LiveEngine::Impl::sessionsOpen() const
{
    // Without an engine there is no session to lose, so the live-instrument path counts as open;
    // so does an engine with no routes.
    if (engine == nullptr)
        return true;
    for (const auto& route : routes)
        if (!engine->isMidiMonitorOpen(route->session))
            return false;
    return true;
}

bool LiveEngine::isMonitoringReady() const
{
    const Impl& d = *pimpl;
    const std::lock_guard<std::mutex> lock(d.midiMutex);
    if (!d.monitoringEnabled.load(std::memory_order_acquire) || d.monitoringFailed.load(std::memory_order_acquire))
        return false;
    return d.sessionsOpen();
}

std::string LiveEngine::monitoringFault() const
{
    const Impl& d = *pimpl;
    const std::lock_guard<std::mutex> lock(d.midiMutex);
    // Second in the lock order: the MIDI-input mutex first, then the status mutex. The opposite
    // order could deadlock with a thread that holds the first and reports a failure.
    const std::lock_guard<std::mutex> status(d.statusMutex);
    // The recorded failure comes first, as the most specific cause; a closed session and then the
    // engine's own error are looked at only when there is none.
    if (!d.failureText.empty())
        return d.failureText;
    if (d.engine == nullptr)
        return {};
    if (!d.sessionsOpen())
        return "A monitored audio destination changed. Reconnect track MIDI input.";
    return d.engine->playbackError();
}

std::vector<std::string> LiveEngine::midiCaptureWarnings() const
{
    Impl::requireMessageThread();
    const Impl& d = *pimpl;
    // Works on a copy, so the engine's warnings and the sentences added from the bits are rebuilt
    // at each call and do not pile up in the stored list.
    std::vector<std::string> list = d.captureWarnings;
    if (d.engine == nullptr)
        return list;
    for (const std::string& warning : d.engine->playbackWarnings())
        if (std::find(list.begin(), list.end(), warning) == list.end())
            list.push_back(warning);
    // Each bit adds its own sentence: a value of 5 (1 + 4) gives the aftertouch and the
    // program-change warnings.
    const std::int32_t bits = d.captureWarningBits.load(std::memory_order_acquire);
    if ((bits & 1) != 0)
        list.emplace_back("MIDI capture: Polyphonic aftertouch is sent to the sounding instrument, but is not "
                          "stored in the recorded pattern.");
    if ((bits & 2) != 0)
        list.emplace_back("MIDI capture: Channel pressure is sent to the sounding instrument, but is not stored in "
                          "the recorded pattern.");
    if ((bits & 4) != 0)
        list.emplace_back("MIDI capture: Program changes are heard live but are not stored in the take. Save the "
                          "intended instrument preset before relying on playback or export.");
    return list;
}

bool LiveEngine::isAttached() const
{
    Impl::requireMessageThread();
    const std::lock_guard<std::mutex> lock(pimpl->midiMutex);
    return pimpl->engine != nullptr;
}

bool LiveEngine::isRecording() const
{
    // The handle is atomic and zero means no take, so this needs neither the mutex nor the message
    // thread.
    return pimpl->takeHandle.load(std::memory_order_acquire) != 0;
}

void LiveEngine::beginSyntheticSession()
{
    Impl::requireMessageThread();
    Impl& d = *pimpl;
    const std::lock_guard<std::mutex> lock(d.midiMutex);
    if (d.monitoringEnabled.load(std::memory_order_acquire) || d.engine != nullptr || d.chosenInput != nullptr
        || !d.openInputs.empty())
        throw std::logic_error("Disable MIDI hardware before starting a synthetic session.");
    // From here on the device list is empty and setMidiInput refuses any identifier but the empty
    // one. Reset leaves the flag set.
    d.synthetic = true;
}

// ---- reset ------------------------------------------------------------------------------

void LiveEngine::reset()
{
    Impl::requireMessageThread();
    pimpl->reset();
}

void LiveEngine::Impl::reset()
{
    // Changing the routing ends the retrospective history's context; what was queued
    // is taken first. Reset never throws, so a failed poll only loses that queue.
    try {
        // Must come before the engine pointer is dropped, as the queue belongs to the attached
        // engine.
        pollHistory();
    } catch (...) {}
    if (engine != nullptr)
        engine->setRetrospectiveContext(nullptr);
    ++history.routingGeneration;
    // Cleared before the devices stop, so that routeToLiveInstrument drops whatever still arrives
    // in the meantime.
    monitoringEnabled.store(false, std::memory_order_release);
    if (chosenInput != nullptr)
        chosenInput->stop();
    std::unique_ptr<juce::MidiInput> oldChosen = std::move(chosenInput);
    for (auto& input : openInputs)
        if (input->device != nullptr)
            input->device->stop();
    std::vector<std::unique_ptr<OpenMidiInput>> oldInputs;
    {
        const std::lock_guard<std::mutex> lock(midiMutex);
        if (engine != nullptr) {
            // The exchange reads and clears the handle in one step, so isRecording turns false
            // before the take is cancelled. The cancel precedes the closing of the sessions.
            if (const std::uint64_t take = takeHandle.exchange(0, std::memory_order_acq_rel); take != 0)
                engine->cancelMidiTake(take);
            for (const auto& route : routes)
                engine->closeMidiMonitor(route->session);
        }
        engine = nullptr;
        focusedSession = 0;
        focusedTrack.clear();
        routes.clear();
        oldInputs = std::move(openInputs);
        openInputs.clear();
        takeTracks.clear();
        for (auto& row : held)
            row.fill(0);
        sounding.fill(0);
        sustain = false;
        // Counts as a change of the live-instrument tables, which were just emptied.
        ++changeCount;
    }
    // The devices close outside the mutex: their input thread may be waiting for it.
    oldInputs.clear();
    oldChosen.reset();
    // Needed for the case without an engine, where the exchange above did not run.
    takeHandle.store(0, std::memory_order_release);
    passOpen = audioJoined = failed = ended = stopRequested = started = false;
    takeFailure.clear();
    passes.clear();
    captureProject = Song{};
}

// ---- the live-instrument path -----------------------------------------------------------

void LiveEngine::Impl::failMonitoring(const std::string& text)
{
    // Takes the status mutex alone, so it can be called with the MIDI-input mutex already held.
    // Once the flag is set, routeToLiveInstrument ignores further messages.
    monitoringFailed.store(true, std::memory_order_release);
    const std::lock_guard<std::mutex> lock(statusMutex);
    failureText = text;
}

void LiveEngine::Impl::playLiveMessage(const juce::MidiMessage& message, int port, bool internal)
{
    const std::lock_guard<std::mutex> lock(midiMutex);
    routeToLiveInstrument(message, port, internal);
}

MidiRouteState* LiveEngine::Impl::focusedRoute()
{
    // The first focused route wins; without one the first route of the table stands in, and only
    // an empty table gives null.
    for (auto& route : routes)
        if (route->route.focused)
            return route.get();
    return routes.empty() ? nullptr : routes.front().get();
}

void LiveEngine::Impl::routeToLiveInstrument(const juce::MidiMessage& message, int port, bool internal)
{
    // JUCE reports channel 0 for messages without a channel, such as system exclusive. The port
    // must be 0 to 16 because it indexes the 17 rows of the held table.
    if (!monitoringEnabled.load(std::memory_order_acquire) || monitoringFailed.load(std::memory_order_acquire)
        || message.getChannel() == 0 || port < 0 || port > 16)
        return;
    if (engine != nullptr) {
        // A device channel plays one route, the computer keys (port 0) play every focused one.
        // With no route focused, a message on port 3 still reaches the first route, while one on
        // port 0 reaches none.
        if (port > 0) {
            if (MidiRouteState* route = focusedRoute())
                deliverToRoute(*route, message, port, internal, false, true);
        } else {
            // A refused delivery may clear the table's sessions, never the table itself.
            for (std::size_t i = 0; i < routes.size(); ++i)
                if (routes[i]->route.focused)
                    deliverToRoute(*routes[i], message, port, internal, false, true);
        }
        return;
    }
    // Without an engine the tables are the whole result. A pitch sounds while any port holds it or
    // the pedal keeps it: with 60 held on ports 0 and 3, releasing it on port 0 changes only that
    // row, and the release on port 3 ends the note unless the pedal is down.
    auto& row = held[static_cast<std::size_t>(port)];
    const auto anyPortHolds = [this](int pitch) {
        for (const auto& r : held)
            if (r[static_cast<std::size_t>(pitch)] != 0)
                return true;
        return false;
    };
    // JUCE's isNoteOn is false for a note-on of velocity 0 and isNoteOff is true for it, so such a
    // message takes the release branch.
    if (message.isNoteOn()) {
        row[static_cast<std::size_t>(message.getNoteNumber())] = 1;
        sounding[static_cast<std::size_t>(message.getNoteNumber())] = 1;
        ++changeCount;
    } else if (message.isNoteOff()) {
        const int pitch = message.getNoteNumber();
        row[static_cast<std::size_t>(pitch)] = 0;
        ++changeCount;
        if (anyPortHolds(pitch))
            return; // another port still holds it: the note goes on sounding
        if (!sustain) // the pedal keeps a sounding note; it never starts one
            sounding[static_cast<std::size_t>(pitch)] = 0;
    } else if (message.isController()) {
        const int cc = message.getControllerNumber();
        // All notes off (123) and all sound off (120) empty the rows of all ports, not just the
        // sender's, and lift the pedal too.
        if (cc == 123 || cc == 120) {
            for (auto& r : held)
                r.fill(0);
            sounding.fill(0);
            sustain = false;
            ++changeCount;
        } else if (cc == 64 && message.getControllerValue() >= 64) {
            sustain = true;
            ++changeCount;
        } else if (cc == 64 || cc == 121) {
            sustain = false;
            // Keeps only what a key still holds. If 60 is down and 64 was released under the
            // pedal, 60 goes on sounding and 64 stops. Controller 121, reset all controllers,
            // counts as a pedal release.
            for (int pitch = 0; pitch < 128; ++pitch)
                sounding[static_cast<std::size_t>(pitch)] = anyPortHolds(pitch) ? 1 : 0;
            ++changeCount;
        }
    }
}

// Computer keys enter on port 0 as channel 1. A pitch outside 0 to 127 is ignored, a velocity of 0
// or less becomes a release, and one above 127 is clamped, so 200 plays as 127.
void LiveEngine::noteOn(int pitch, int velocity)
{
    if (pitch < 0 || pitch > 127)
        return;
    if (velocity <= 0) {
        noteOff(pitch);
        return;
    }
    // The cast picks JUCE's overload with a 0 to 127 velocity instead of the one with a float from
    // 0 to 1.
    juce::MidiMessage message = juce::MidiMessage::noteOn(1, pitch, static_cast<juce::uint8>(std::min(velocity, 127)));
    message.setTimeStamp(liveClockSeconds());
    pimpl->playLiveMessage(message, 0, false);
}

void LiveEngine::noteOff(int pitch)
{
    if (pitch < 0 || pitch > 127)
        return;
    juce::MidiMessage message = juce::MidiMessage::noteOff(1, pitch);
    message.setTimeStamp(liveClockSeconds());
    pimpl->playLiveMessage(message, 0, false);
}

void LiveEngine::releaseLiveNotes()
{
    Impl::requireMessageThread();
    Impl& d = *pimpl;
    const std::lock_guard<std::mutex> lock(d.midiMutex);
    if (d.engine != nullptr) {
        // Ports 0 to 0: only the computer keys are let go, and notes held on a device's channels
        // play on.
        d.releaseHeldNotes(0, 0);
        return;
    }
    for (int pitch = 0; pitch < 128; ++pitch)
        if (d.held[0][static_cast<std::size_t>(pitch)] != 0) {
            juce::MidiMessage off = juce::MidiMessage::noteOff(1, pitch);
            off.setTimeStamp(liveClockSeconds());
            // Calls the routing directly because the mutex is already held; noteOff or
            // playLiveMessage would lock it a second time, and std::mutex is not recursive.
            d.routeToLiveInstrument(off, 0, true);
        }
}

void LiveEngine::allNotesOff()
{
    Impl& d = *pimpl;
    {
        const std::lock_guard<std::mutex> lock(d.midiMutex);
        // The same test as isMonitoringReady, written out because that method takes the mutex held
        // here.
        if (d.engine != nullptr && d.monitoringEnabled.load(std::memory_order_acquire)
            && !d.monitoringFailed.load(std::memory_order_acquire) && d.sessionsOpen()) {
            d.releaseHeldNotes(0, 16);
            // 8192 is the middle of the 14-bit range 0 to 16383, so a bent pitch returns to
            // centre.
            const juce::MidiMessage centre = juce::MidiMessage::pitchWheel(1, 8192);
            for (std::size_t i = 0; i < d.routes.size(); ++i)
                d.deliverToRoute(*d.routes[i], centre, 0, true, false, true);
            return;
        }
    }
    // Runs after the scope above has released the mutex, since playLiveMessage takes it anew for
    // each message.
    const auto play = [&d](juce::MidiMessage message) {
        message.setTimeStamp(liveClockSeconds());
        d.playLiveMessage(message, 0, false);
    };
    for (int pitch = 0; pitch < 128; ++pitch)
        play(juce::MidiMessage::noteOff(1, pitch));
    // The pedal goes up after the note-offs and before controllers 123 and 120, which also clear
    // the keys held on the other ports.
    play(juce::MidiMessage::controllerEvent(1, 64, 0));
    play(juce::MidiMessage::allNotesOff(1));
    play(juce::MidiMessage::allSoundOff(1));
    play(juce::MidiMessage::pitchWheel(1, 8192));
    // When monitoring is off or has failed, routeToLiveInstrument dropped all of the messages
    // above, so the tables are emptied directly.
    if (!isMonitoringReady()) {
        const std::lock_guard<std::mutex> lock(d.midiMutex);
        for (auto& row : d.held)
            row.fill(0);
        d.sounding.fill(0);
        d.sustain = false;
        ++d.changeCount;
    }
}

} // namespace velmora
