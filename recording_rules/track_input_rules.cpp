/*
 * Checks and stores the MIDI input settings of tracks, and turns the MIDI and audio settings into
 * per-track states and finally into a list of live MIDI routes. Edits enter through
 * validateMidiInputAssignment, which writes to the store after its checks; the two prepare
 * functions read a store and the song and note a track's problem as text in its state instead of
 * throwing for it. buildMidiInputRoutes works from the prepared MIDI states, so both steps need
 * the same selected track. A store whose session identity is 0 or belongs to another session is
 * refused before its tracks are looked at.
 */
#include "recording_rules/track_input_rules.h"

#include <algorithm>
#include <stdexcept>

#include "document/document_session.h"
#include "model/song.h"
#include "recording_rules/midi_take_keep.h"

namespace velmora {

namespace {

constexpr const char* midiProjectChanged =
    "The project changed. Reopen its MIDI input controls before applying this change.";

bool isMidiInstrument(const Track& track)
{
    // A derived kit pad channel is the only track the model marks as taking no input.
    return track.kind == 0 && !track.padOutputTrack;
}

} // namespace

// Returns the first reason that keeps the track from taking MIDI, or an empty string. The order
// decides which sentence the user sees: the kind of track, then its own freeze, then its kit.
std::string midiInputBlocker(const Song& song, const Track& track)
{
    if (!isMidiInstrument(track))
        return "Choose a MIDI instrument track for MIDI input.";
    if (isTrackFrozen(song, track))
        return "Unfreeze this instrument before enabling MIDI input.";
    // A drum part depends on its kit track, which must exist, be flagged as a shared kit, be a
    // MIDI instrument itself and not be frozen.
    if (!track.sharedKitOwnerId.empty()) {
        const Track* kit = song.findTrack(track.sharedKitOwnerId);
        // The unsigned cast tests both ends of the range at once: a pad note of -1 becomes a huge
        // number and fails like 128, while 0 to 127 pass.
        if (kit != nullptr && kit->sharedKit && isMidiInstrument(*kit)
            && static_cast<std::uint32_t>(track.kitPadNote) <= 127)
            return isTrackFrozen(song, *kit) ? "Unfreeze the shared kit before enabling MIDI input." : "";
        return "This drum part does not have an available shared kit instrument.";
    }
    return {};
}

// Arming is stricter than taking input: the input blockers apply first, then the locks and the ban
// on the kit track itself. A shared kit track can therefore be monitored although it cannot be
// armed.
std::string checkMidiArmTarget(const Song& song, const Track& track)
{
    if (std::string blocker = midiInputBlocker(song, track); !blocker.empty())
        return blocker;
    if (track.locked)
        return "Unlock this MIDI track before arming it for recording.";
    // The blocker has already refused a drum part without a usable kit, so what is left to look at
    // is the kit's lock.
    if (!track.sharedKitOwnerId.empty())
        if (const Track* kit = song.findTrack(track.sharedKitOwnerId); kit != nullptr && kit->locked)
            return "Unlock the shared kit before recording one of its drum parts.";
    if (track.sharedKit)
        return "Record on a named drum part, or restore the kit's original MIDI before recording the whole kit.";
    return {};
}

// A track without an entry reads as the default assignment: unarmed, Auto, default input, all
// channels. The lookup inserts nothing, so reading never grows the store.
MidiInputAssignment trackInputState(const MidiInputAssignments& store, const std::string& trackId)
{
    const auto found = store.entries.find(trackId);
    return found == store.entries.end() ? MidiInputAssignment{} : found->second;
}

// The one write comes after the last check, so a refused edit leaves the store as it was.
bool validateMidiInputAssignment(MidiInputAssignments& store, const Song& song, std::uint64_t sessionIdentity,
                                 const std::string& trackId, const MidiInputAssignment& assignment)
{
    // Two zeros do not count as a match: a store with identity 0 takes no edits.
    if (store.sessionIdentity == 0 || store.sessionIdentity != sessionIdentity)
        throw std::invalid_argument(midiProjectChanged);
    // A negative channel wraps to a large unsigned value, so -1 is refused by the same test as 17.
    if (static_cast<std::uint32_t>(assignment.channel) > 16)
        throw std::invalid_argument("Choose All MIDI channels or a channel from 1 through 16.");
    // An enum with a fixed underlying type can hold numbers that have no name, so the raw value is
    // range-checked.
    const auto monitoring = static_cast<std::int32_t>(assignment.monitoring);
    if (monitoring < 0 || monitoring > 2)
        throw std::invalid_argument("Choose Auto, On or Off for MIDI monitoring.");
    const auto source = static_cast<std::int32_t>(assignment.source);
    if (source < 0 || source > 2)
        throw std::invalid_argument("Choose a supported MIDI input source.");
    if (assignment.source == MidiInputSource::Device && assignment.device.empty())
        throw std::invalid_argument("Choose a MIDI input device.");
    const Track* track = trackId.empty() ? nullptr : song.findTrack(trackId);
    if (track == nullptr)
        throw std::invalid_argument("This MIDI input track no longer exists.");
    // An unarmed assignment needs no more than the right kind, so settings can be kept for a track
    // that is frozen at the moment. The stricter checks follow when it is to be armed.
    if (track->kind != 0)
        throw std::invalid_argument("Choose a MIDI instrument track for MIDI input.");
    if (assignment.armed)
        if (std::string problem = checkMidiArmTarget(song, *track); !problem.empty())
            throw std::invalid_argument(problem);
    // Compares with the effective assignment: storing plain defaults for a track without an entry
    // reports no change and adds no entry.
    if (assignment == trackInputState(store, trackId))
        return false;
    store.entries[trackId] = assignment;
    return true;
}

std::vector<AudioInputInterface> availableAudioInterfaces(const std::vector<AudioInputEndpoint>& endpoints)
{
    std::vector<AudioInputInterface> interfaces;
    for (const AudioInputEndpoint& endpoint : endpoints)
        if (!endpoint.identity.empty())
            interfaces.push_back(
                {endpoint.identity, endpoint.name, static_cast<std::int32_t>(endpoint.channelLabels.size())});
    return interfaces;
}

// Gives one state per song track in track order, also for tracks that cannot take audio; those
// carry the reason in `problem`.
std::vector<AudioInputState> prepareAudioInputAssignment(const AudioInputAssignments& store, const Song& song,
                                                         std::uint64_t sessionIdentity,
                                                         const std::vector<AudioInputInterface>& interfaces)
{
    if (store.sessionIdentity == 0 || store.sessionIdentity != sessionIdentity)
        throw std::invalid_argument("The project changed. Reopen its audio input controls.");
    std::vector<AudioInputState> states;
    states.reserve(song.tracks.size());
    for (const Track& track : song.tracks) {
        const AudioInputAssignment a = audioInputAssignmentFor(store, track.id);
        AudioInputState state{track.id, a.interface, a.firstChannel, a.secondChannel, a.armed, a.monitoring};
        state.problem = audioInputBlocker(song, track);
        // Obstacles in the song win over those of the device: the interface is looked at when the
        // blocker found nothing.
        if (state.problem.empty()) {
            const auto found = std::find_if(interfaces.begin(), interfaces.end(),
                                            [&](const AudioInputInterface& i) { return i.identifier == a.interface; });
            // `found` is dereferenced in the last branch, where end() is already ruled out. A
            // negative second channel means mono and is not checked. On a two-channel interface
            // the pair 0 and 1 passes, 1 and 2 fails.
            if (a.interface.empty())
                state.problem = "Choose an audio interface and input channels.";
            else if (found == interfaces.end())
                state.problem = "The selected input interface is disconnected. Reconnect it or explicitly choose "
                                "another interface.";
            else if (a.firstChannel < 0 || a.firstChannel >= found->channelCount
                     || (a.secondChannel >= 0 && a.secondChannel >= found->channelCount))
                state.problem = "The selected physical input channels are unavailable on this interface.";
        }
        // Auto follows arming. Wanted and active are kept apart, so a track that should be
        // monitored but has a problem can be told from one that is simply switched off.
        state.monitorWanted =
            a.monitoring == InputMonitoringMode::On || (a.monitoring == InputMonitoringMode::Auto && a.armed);
        state.monitorActive = state.monitorWanted && state.problem.empty();
        states.push_back(std::move(state));
    }
    return states;
}

// Runs in two passes, because Auto monitoring on one track depends on whether any track is armed,
// which is known after the first pass.
std::vector<MidiInputState> prepareMidiInputAssignment(const MidiInputAssignments& store, const Song& song,
                                                       std::uint64_t sessionIdentity,
                                                       const std::string& selectedTrackId,
                                                       const std::string& chosenMidiInput,
                                                       const std::vector<std::string>& deviceIdentifiers)
{
    if (store.sessionIdentity == 0 || store.sessionIdentity != sessionIdentity)
        throw std::invalid_argument(midiProjectChanged);
    std::vector<MidiInputState> states;
    states.reserve(song.tracks.size());
    bool anyArmed = false;
    for (const Track& track : song.tracks) {
        const MidiInputAssignment a = trackInputState(store, track.id);
        MidiInputState state;
        state.track = track.id;
        state.armed = a.armed;
        state.monitoring = a.monitoring;
        state.channel = a.channel;
        state.resolvedDevice = a.source == MidiInputSource::DefaultInput ? chosenMidiInput
            : a.source == MidiInputSource::Device                        ? a.device
                                                                         : std::string{};
        // DefaultInput without a chosen input resolves to the computer keyboard too, since the
        // resolved device is then empty.
        state.resolvedSource =
            state.resolvedDevice.empty() ? MidiInputSource::ComputerKeyboard : MidiInputSource::Device;
        state.deviceAvailable = std::find(deviceIdentifiers.begin(), deviceIdentifiers.end(), state.resolvedDevice)
            != deviceIdentifiers.end();
        state.inputProblem = midiInputBlocker(song, track);
        state.armProblem = checkMidiArmTarget(song, track);
        // A missing device is reported on its own and stops neither arming nor monitoring below,
        // as the computer keys can still play the track.
        if (state.resolvedSource == MidiInputSource::Device && !state.deviceAvailable)
            state.disconnectedProblem = "The chosen MIDI input is disconnected. Reconnect it or choose another input; "
                                        "computer keys remain available.";
        // A track whose arming is blocked does not count, so an armed flag left on a locked track
        // does not take Auto monitoring away from the selected track.
        state.armActive = state.armed && state.armProblem.empty();
        anyArmed = anyArmed || state.armActive;
        states.push_back(std::move(state));
    }
    for (MidiInputState& state : states) {
        // With A selected and A and B both on Auto, A is monitored while nothing is armed. Once B
        // is armed, B is monitored and A is not, although A stays selected.
        const bool follows = anyArmed ? state.armActive : state.track == selectedTrackId;
        state.monitorActive = state.inputProblem.empty()
            && (state.monitoring == InputMonitoringMode::On
                || (state.monitoring == InputMonitoringMode::Auto && follows));
    }
    return states;
}

void requireAudioInputAvailable(const AudioInputAssignment& assignment,
                                const std::vector<AudioInputEndpoint>& endpoints)
{
    if (assignment.interface.empty())
        throw std::runtime_error("Choose this track's input interface and mono or stereo channels first.");
    const auto endpoint = std::find_if(endpoints.begin(), endpoints.end(),
                                       [&](const AudioInputEndpoint& e) { return e.identity == assignment.interface; });
    if (endpoint == endpoints.end())
        throw StaleEdit("The selected input interface is disconnected. Reconnect it or explicitly choose another "
                        "interface.");
    const auto count = static_cast<std::int32_t>(endpoint->channelLabels.size());
    // Mono needs no test of its own: a second channel of -1 is below any count.
    if (assignment.firstChannel < 0 || assignment.firstChannel >= count || assignment.secondChannel >= count)
        throw StaleEdit("The selected physical input channels changed. Open this track's input menu again.");
}

std::vector<MidiInputRoute> buildMidiInputRoutes(const std::vector<MidiInputState>& states,
                                                 const std::string& selectedTrackId)
{
    std::vector<MidiInputRoute> routes;
    // An armed track that is not monitored still gets a route, with its monitoring flag off, so it
    // can record silently.
    for (const MidiInputState& state : states)
        if (state.monitorActive || state.armActive)
            routes.push_back({state.track, state.resolvedDevice, state.channel, state.monitorActive, false});
    // A selected track whose input is blocked gets no focus, and the routes stay in track order.
    const auto selected = std::find_if(states.begin(), states.end(), [&](const MidiInputState& state) {
        return state.track == selectedTrackId && state.inputProblem.empty();
    });
    if (selectedTrackId.empty() || selected == states.end())
        return routes;
    const auto route = std::find_if(routes.begin(), routes.end(),
                                    [&](const MidiInputRoute& r) { return r.trackId == selectedTrackId; });
    if (route != routes.end()) {
        route->focused = true;
        // Moves the one route to the front and shifts those before it back by one: A, B, C with C
        // selected becomes C, A, B.
        std::rotate(routes.begin(), route, route + 1);
    } else {
        // Reached when the selected track is neither armed nor actively monitored, such as an Auto
        // track while another is armed. The new route names no device, and its monitoring flag is
        // on unless the track is set to Off.
        routes.insert(routes.begin(),
                      MidiInputRoute{selectedTrackId, {}, 0, selected->monitoring != InputMonitoringMode::Off, true});
    }
    return routes;
}

} // namespace velmora
