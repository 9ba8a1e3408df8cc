// Audio device settings: reading the current setup, listing outputs, validating and
// applying a new setup, and the reconnection that rebuilds the running song on the
// configured device and puts loop, playhead and playing state back. When the new
// device cannot start, the previous setup is restored and the song plays on it again.

#include <algorithm>
#include <stdexcept>

#include "engine/controls/audio_input_endpoints.h"
#include "engine/arrangement/engine_impl.h"
#include "engine/capture/audio_capture_data.h"
#include "engine/capture/audio_take_capture.h"
#include "model/song.h"

namespace velmora {
namespace {

// Overlays a preset captured from a running plug-in onto the slot of a song about to be loaded.
// The whole slot is replaced, not just its state text, and a slot without an entry under this
// channel and slot id keeps what it has.
void applyLivePreset(const LivePresetTable& presets, const std::string& channel, PluginState& slot)
{
    const auto found = presets.find(LivePresetView{channel, slot.id});
    if (found != presets.end())
        slot = found->second;
}

// The one endpoint with this name, or null when none or several have it.
const AudioInputEndpoint* uniqueEndpointNamed(const std::vector<AudioInputEndpoint>& endpoints,
                                              const std::string& name) noexcept
{
    const AudioInputEndpoint* found = nullptr;
    for (const AudioInputEndpoint& endpoint : endpoints)
        if (endpoint.name == name) {
            // A second match ends the search with null, so the caller has to ask for the exact
            // device instead of getting whichever came first. The pointer returned otherwise
            // points into the caller's vector and is valid only as long as that vector is
            // unchanged.
            if (found != nullptr)
                return nullptr;
            found = &endpoint;
        }
    return found;
}

} // namespace

bool ArrangementEngine::Impl::midiTakeBlocksDeviceChange() const
{
    // The hook is tested before it is called; an engine without one counts as having no MIDI take.
    return midiTakeInProgress && midiTakeInProgress();
}

bool ArrangementEngine::Impl::takeBlocksDeviceChange() const
{
    if (midiTakeBlocksDeviceChange())
        return true;
    // An audio take not yet collected (recording its tail, finishing its media or
    // waiting for its passes to be handed out) holds the device it records from, as a
    // running MIDI take does; a reload would end one still recording its tail. A failed
    // take is never collected (its audio stays for recovery until the next take), and
    // one a playback failure has doomed fails as soon as its status is read: neither holds.
    const std::shared_ptr<PreparedAudioCapture::Data>& capture = liveInput.audio().current;
    if (capture == nullptr || capture->statusCode.load(std::memory_order_acquire) != 0)
        return false;
    // Reached only with a capture whose status is 0. A finished one still blocks, whatever the
    // engine's failure code, because its passes wait to be collected. An unfinished one blocks
    // only while that code is 0.
    return capture->finished.load(std::memory_order_acquire) || failureCode.load(std::memory_order_acquire) == 0;
}

// Starts from the configured setup and overwrites it with what the open device reports, so the
// result can differ from what was asked for. Without an open device the configured values come
// back, with the synthetic inputs filled in if there are any.
AudioDeviceSettings ArrangementEngine::audioDeviceSettings() const
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    AudioDeviceSettings settings = d.deviceSettings;
    juce::AudioIODevice* device = d.deviceManager.getCurrentAudioDevice();
    if (device == nullptr) {
        // A deterministic engine's synthetic inputs are the inputs it has open.
        if (d.inputMonitoring.syntheticPresent) {
            settings.inputDeviceName = d.inputMonitoring.synthetic.name;
            settings.inputEndpointIdentity = d.openedInputIdentity;
            settings.inputChannels = d.activeInputChannels;
        }
        return settings;
    }
    const juce::AudioDeviceManager::AudioDeviceSetup setup = d.deviceManager.getAudioDeviceSetup();
    settings.outputDeviceName = setup.outputDeviceName.toStdString();
    settings.inputDeviceName = setup.inputDeviceName.toStdString();
    settings.sampleRate = device->getCurrentSampleRate();
    settings.bufferSize = device->getCurrentBufferSizeSamples();
    // The device manager's setup knows the input only by name, so the identity comes from the
    // engine's own record of what it opened.
    settings.inputEndpointIdentity = d.openedInputIdentity;
    settings.inputChannels = d.activeInputChannels;
    return settings;
}

std::vector<AudioOutputDevice> ArrangementEngine::availableAudioOutputs() const
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    std::vector<AudioOutputDevice> outputs;
    for (juce::AudioIODeviceType* type : d.deviceManager.getAvailableDeviceTypes()) {
        // JUCE requires a scan before a type's device names are read; it also picks up devices
        // connected since the last call.
        type->scanForDevices();
        for (const juce::String& name : type->getDeviceNames(false)) {
            // The device is created only to ask for its rates and buffer sizes. It is not opened
            // here, and it is deleted at the end of the pass.
            std::unique_ptr<juce::AudioIODevice> device(type->createDevice(name, {}));
            if (device == nullptr)
                continue;
            AudioOutputDevice entry;
            entry.name = name.toStdString();
            // A device with no rate in this range is still listed, with an empty list.
            // applyAudioDeviceSettings reads an empty list as unknown and skips that check; the
            // buffer sizes below work the same way.
            for (const double rate : device->getAvailableSampleRates())
                if (rate >= 8000.0 && rate <= 192000.0)
                    entry.sampleRates.push_back(rate);
            for (const int size : device->getAvailableBufferSizes())
                if (size >= 32 && size <= 8192)
                    entry.bufferSizes.push_back(size);
            outputs.push_back(std::move(entry));
        }
    }
    return outputs;
}

// Every check runs before the stored setup is touched, so a rejected request changes nothing. Only
// then is the setup stored and, if a song is live on a device, the song rebuilt on it.
void ArrangementEngine::applyAudioDeviceSettings(const AudioDeviceSettings& requested)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    if (d.outputPreviews.outputPreviewHost != nullptr)
        throw std::logic_error("A shared preview uses its parent output configuration.");
    if (d.takeBlocksDeviceChange())
        throw std::runtime_error("Finish or cancel the MIDI take before changing the audio device.");
    if (!validRateAndBuffer(requested))
        throw std::invalid_argument("Choose a valid audio sample rate and a buffer of 32–8192 samples.");
    const std::vector<std::int32_t>& channels = requested.inputChannels;
    checkInputChannels(channels);

    AudioDeviceSettings settings = requested;
    if (!settings.outputDeviceName.empty()) {
        const std::vector<AudioOutputDevice> outputs = availableAudioOutputs();
        const auto output = std::find_if(outputs.begin(), outputs.end(), [&](const AudioOutputDevice& o) {
            return o.name == settings.outputDeviceName;
        });
        if (output == outputs.end())
            throw std::invalid_argument("The selected audio output is not connected.");
        // A rate of 0 or less is not compared with the device's list. A positive one must match an
        // entry exactly: 44100 against a list of 48000 and 96000 is refused.
        if (settings.sampleRate > 0.0 && !output->sampleRates.empty()
            && std::find(output->sampleRates.begin(), output->sampleRates.end(), settings.sampleRate)
                == output->sampleRates.end())
            throw std::invalid_argument("The selected output does not support this sample rate.");
        if (!output->bufferSizes.empty()
            && std::find(output->bufferSizes.begin(), output->bufferSizes.end(), settings.bufferSize)
                == output->bufferSizes.end())
            throw std::invalid_argument("The selected output does not support this buffer size.");
    }
    if (!channels.empty()) {
        const std::vector<AudioInputEndpoint> endpoints = availableAudioInputs();
        const AudioInputEndpoint* chosen = nullptr;
        // An identity, when given, decides alone. If it is not found there is no second try by
        // name, since another device may carry the same name. The name counts only for a request
        // without an identity, and then it must be unique.
        if (!settings.inputEndpointIdentity.empty()) {
            for (const AudioInputEndpoint& e : endpoints)
                if (e.identity == settings.inputEndpointIdentity) {
                    chosen = &e;
                    break;
                }
        } else {
            chosen = uniqueEndpointNamed(endpoints, settings.inputDeviceName);
            if (chosen == nullptr)
                throw std::invalid_argument(
                    "The input name is unavailable or ambiguous. Choose its exact device again in Audio Settings.");
        }
        if (chosen == nullptr)
            throw std::invalid_argument(
                "The selected audio input is not connected. Choose it again in Audio Settings.");
        // Only the last index is compared, which relies on the channels being in ascending order.
        // Indices count from zero: with two labels, 1 passes and 2 is refused. A device whose
        // channel count is unknown has no labels, so no channel of it can be chosen.
        if (static_cast<std::size_t>(channels.back()) >= chosen->channelLabels.size())
            throw std::invalid_argument("The selected physical audio input is unavailable.");
        settings.inputDeviceName = chosen->name;
        settings.inputEndpointIdentity = chosen->identity;
    } else {
        settings.inputDeviceName.clear();
        settings.inputEndpointIdentity.clear();
    }

    const AudioDeviceSettings kept = d.deviceSettings;
    const bool keptChosen = d.deviceSettingsChosen;
    try {
        // The new setup is stored first because reconnectAudioDevice takes no argument. With no
        // song loaded, or an engine not driven by a device, storing it is all that happens.
        d.deviceSettings = settings;
        d.deviceSettingsChosen = true;
        if (d.loaded.load() && d.deviceDriven.load() && !reconnectAudioDevice())
            throw std::runtime_error("There is no live arrangement to reconnect.");
    } catch (...) {
        // A failed reconnection leaves its own values behind: the setup the old device really ran
        // with, and the chosen flag set to true. Both go back to what was configured before the
        // call.
        d.deviceSettings = kept;
        d.deviceSettingsChosen = keptChosen;
        throw;
    }
}

bool ArrangementEngine::reconnectAudioDevice()
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    if (d.takeBlocksDeviceChange())
        throw std::runtime_error("Finish or cancel the MIDI take before reconnecting the audio device.");
    std::shared_ptr<const Impl::Data> schedule;
    std::shared_ptr<const LivePresetTable> presets;
    {
        const std::lock_guard<std::mutex> lock(d.engineMutex);
        schedule = d.appliedSchedule;
        presets = d.livePresets;
    }
    if (!d.loaded.load() || !schedule || !d.deviceDriven.load())
        return false;
    if (!commitPluginEditors())
        throw std::runtime_error("A plug-in could not save its current settings. Resolve the error in its editor "
                                 "before reconnecting audio.");

    // The song is put together again from the applied schedule, whose first songTrackCount tracks
    // are the song's own. With a count of 3 and 5 scheduled tracks, only tracks 0 to 2 are taken.
    Song song = schedule->song;
    song.tracks.clear();
    for (std::size_t k = 0; k < schedule->songTrackCount && k < schedule->tracks.size(); ++k)
        song.tracks.push_back(schedule->tracks[k].songTrack());
    if (presets) {
        for (Track& track : song.tracks) {
            if (track.instrument)
                applyLivePreset(*presets, track.id, *track.instrument);
            for (PluginState& effect : track.effects)
                applyLivePreset(*presets, track.id, effect);
        }
        for (RoutingNode& node : song.routingNodes)
            for (PluginState& insert : node.effects)
                applyLivePreset(*presets, node.id, insert);
    }

    // Read while the old device is still open, since this is the setup the fallback below returns
    // to.
    AudioDeviceSettings previous = audioDeviceSettings();
    // With only a name to go on, the identity is looked up now so that the fallback can name the
    // exact device. An ambiguous name leaves it empty.
    if (previous.inputEndpointIdentity.empty() && !previous.inputDeviceName.empty()) {
        const std::vector<AudioInputEndpoint> endpoints = availableAudioInputEndpoints();
        if (const AudioInputEndpoint* named = uniqueEndpointNamed(endpoints, previous.inputDeviceName))
            previous.inputEndpointIdentity = named->identity;
    }
    const std::vector<TrackInputAssignment> inputs = d.inputMonitoring.assignments;
    // The position is kept in ticks and held within the song. The inner max keeps the upper bound
    // from falling below 0, which std::clamp does not allow.
    const std::int64_t tick = std::clamp<std::int64_t>(song.tickAtSeconds(positionSeconds()), 0,
                                                       std::max<std::int64_t>(0, song.lengthTicks()));
    const bool wasPlaying = d.staged.playing;
    // The load switches the metronome off as for a new song; a device change keeps the user's switch.
    const bool clicking = d.metronomeEnabled.load(std::memory_order_acquire);
    const bool looping = d.staged.loopEnabled;
    // Loop points are stored in frames, so they are turned into seconds before the load can change
    // the sample rate. 96000 frames are 2 s at 48000 Hz but would read as about 2.18 s at 44100
    // Hz.
    const double loopStart = static_cast<double>(d.staged.loopStart) / d.sampleRate;
    const double loopEnd = static_cast<double>(d.staged.loopEnd) / d.sampleRate;

    // Shared by the normal and the fallback path. Playback starts last, once loop and position are
    // in place.
    const auto restoreTransport = [&] {
        setMetronomeEnabled(clicking);
        if (looping)
            setLoop(true, loopStart, loopEnd);
        seek(song.secondsAtTick(tick));
        if (wasPlaying)
            play();
    };
    try {
        load(song, true, 44100.0);
        restoreTransport();
    } catch (...) {
        // Kept because the song may well play again on the previous device, and the caller must
        // still learn that the new one failed. If the fallback fails too, the error thrown carries
        // the second failure's message instead.
        const std::exception_ptr first = std::current_exception();
        d.deviceSettings = previous;
        d.deviceSettingsChosen = true;
        try {
            load(song, true, 44100.0);
            if (!inputs.empty())
                setTrackInputs(inputs);
            restoreTransport();
        } catch (const std::exception& second) {
            throw std::runtime_error(
                std::string("The new audio device could not start, and the previous device could not be restored: ")
                + second.what());
        }
        std::rethrow_exception(first);
    }
    return true;
}

} // namespace velmora
