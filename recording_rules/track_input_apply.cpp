/*
 * Brings the audio device, the audio input routes and the MIDI routing in line with the stored
 * track assignments. If the assignments belong to another document, they are first emptied and
 * device input is switched off. The new setup is then worked out and checked in full before the
 * engines are changed, and the previous routing is read beforehand so that a failed change can be
 * undone.
 */
#include "recording_rules/track_input_apply.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "model/song.h"

namespace velmora {

// The audio generation goes on counting instead of restarting, so a number seen under the previous
// document does not come back.
void resetTrackInputAssignments(TrackInputs& inputs, std::uint64_t sessionIdentity)
{
    inputs.midi.entries.clear();
    inputs.midi.sessionIdentity = sessionIdentity;
    if (inputs.audio.generation == std::numeric_limits<std::uint64_t>::max())
        throw std::runtime_error("Reopen the workspace before changing audio input again.");
    ++inputs.audio.generation;
    inputs.audio.sessionIdentity = sessionIdentity;
    inputs.audio.entries.clear();
}

void resetTrackInputs(TrackInputEngines& engines, TrackInputs& inputs, std::uint64_t sessionIdentity)
{
    // Goes first because it can throw, in which case the device is left alone.
    resetTrackInputAssignments(inputs, sessionIdentity);
    switchOffDeviceInput(engines);
}

// Reads the settings, clears the three input fields and hands the rest back as the engine reported
// them.
void switchOffDeviceInput(TrackInputEngines& engines)
{
    AudioDeviceSettings settings = engines.audioDeviceSettings();
    // A device without input stays as it is: applying would reconnect a running device.
    if (settings.inputDeviceName.empty() && settings.inputEndpointIdentity.empty() && settings.inputChannels.empty())
        return;
    settings.inputDeviceName.clear();
    settings.inputEndpointIdentity.clear();
    settings.inputChannels.clear();
    engines.applyAudioDeviceSettings(settings);
}

// applyDevice allows a change of device input and a fresh endpoint list; without it, routes are
// limited to channels the device already has open. routeArmed also routes tracks that are armed
// but not monitored.
void applyTrackInputs(TrackInputEngines& engines, TrackInputs& inputs, const TrackInputContext& context,
                      bool applyDevice, bool routeArmed)
{
    // This skips the document check too, so a reset waits for the first call with a loaded engine.
    if (!engines.isLoaded())
        return;
    if (inputs.audio.sessionIdentity != context.sessionIdentity
        || inputs.midi.sessionIdentity != context.sessionIdentity)
        resetTrackInputs(engines, inputs, context.sessionIdentity);
    // While recording, armed tracks count as active whatever the caller passed; otherwise this
    // call would leave their routes out.
    routeArmed = routeArmed || context.recording;
    const Song& song = *context.song;

    const std::vector<MidiInputState> midiStates =
        prepareMidiInputAssignment(inputs.midi, song, context.sessionIdentity, context.selectedTrackId,
                                   engines.midiInputIdentifier(), context.midiDeviceIdentifiers);
    // In the other cases the endpoints of the last query are used again.
    if (applyDevice && !context.selfCheck)
        inputs.endpoints = engines.availableAudioInputs();
    const std::vector<AudioInputState> audioStates = prepareAudioInputAssignment(
        inputs.audio, song, context.sessionIdentity, availableAudioInterfaces(inputs.endpoints));

    const auto active = [routeArmed](const AudioInputState& state) {
        return state.monitorActive || (routeArmed && state.armed);
    };
    std::string interface;
    bool fixed = false;
    std::vector<std::int32_t> channels;
    for (const AudioInputState& state : audioStates) {
        if (!active(state))
            continue;
        // Only active tracks get this far, so a problem on an idle track does not block the
        // others.
        if (!state.problem.empty())
            throw std::runtime_error(state.problem);
        if (!fixed) {
            interface = state.interface;
            fixed = true;
        } else if (state.interface != interface) {
            throw std::runtime_error("Armed and monitored audio tracks must use one input interface. Turn off the "
                                     "other interface's inputs first.");
        }
        channels.push_back(state.firstChannel);
        if (state.secondChannel >= 0)
            channels.push_back(state.secondChannel);
    }
    // The sorted order serves the comparison with the device and the binary search below. Tracks
    // on 2+3 and on 3 give 2, 3, 3, which becomes 2, 3.
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());

    const AudioDeviceSettings previousSetup = engines.audioDeviceSettings();
    AudioDeviceSettings setup = previousSetup;
    bool deviceChanged = false;
    // With no active track both values are empty, so a device that has input open gets it switched
    // off here.
    if (applyDevice && (interface != setup.inputEndpointIdentity || channels != setup.inputChannels)) {
        setup.inputEndpointIdentity = interface;
        setup.inputDeviceName.clear();
        for (const AudioInputEndpoint& endpoint : inputs.endpoints)
            if (endpoint.identity == interface)
                setup.inputDeviceName = endpoint.name;
        setup.inputChannels = channels;
        deviceChanged = true;
    }

    // The search needs ascending channels, which also applies to the device's own list when that
    // is kept.
    const auto enabled = [&setup](std::int32_t channel) {
        return std::binary_search(setup.inputChannels.begin(), setup.inputChannels.end(), channel);
    };
    std::vector<TrackInputAssignment> audioRoutes;
    // A stereo track needs both channels: with 0 and 1 open, a track on 1+2 gets no route.
    for (const AudioInputState& state : audioStates) {
        // Without device changes an active track the device does not offer stays unrouted.
        if (!active(state) || !state.problem.empty() || state.interface != setup.inputEndpointIdentity
            || !enabled(state.firstChannel) || (state.secondChannel >= 0 && !enabled(state.secondChannel)))
            continue;
        audioRoutes.push_back({state.track, state.firstChannel, state.secondChannel, state.monitorActive});
    }
    // Both limits are tested before the engines change, so a refusal here needs no rollback.
    if (audioRoutes.size() > 64)
        throw std::runtime_error("At most 64 audio tracks can receive physical input at once.");
    const std::vector<MidiInputRoute> midiRoutes = buildMidiInputRoutes(midiStates, context.selectedTrackId);
    if (midiRoutes.size() > 64)
        throw std::runtime_error("At most 64 MIDI tracks can receive input at once.");

    const std::vector<MidiInputRoute> previousMidi = engines.midiInputRouting();
    std::vector<TrackInputAssignment> previousAudio;
    for (const InputMonitoringStatus& status : engines.inputMonitoringStatus())
        previousAudio.push_back({status.trackId, status.inputA, status.inputB, status.monitor});

    bool deviceApplied = false;
    try {
        // The device goes first because the routes were chosen from the channels of this setup.
        if (deviceChanged) {
            engines.applyAudioDeviceSettings(setup);
            deviceApplied = true;
        }
        engines.setTrackInputs(audioRoutes);
        engines.setMidiInputRouting(midiRoutes);
        engines.updateRetrospectiveMidiContext();
    } catch (const std::exception&) {
        try {
            // The device is set back only if the new settings had been applied, and again before
            // the routes that depend on it.
            if (deviceApplied)
                engines.applyAudioDeviceSettings(previousSetup);
            engines.setTrackInputs(previousAudio);
            engines.setMidiInputRouting(previousMidi);
        } catch (const std::exception& rollback) {
            throw std::runtime_error(std::string("The input change failed, and the prior routing could not be "
                                                 "restored: ")
                                     + rollback.what());
        }
        // Passes on the first failure, so the caller learns why the change was refused once the
        // old routing is back.
        throw;
    }
}

} // namespace velmora
