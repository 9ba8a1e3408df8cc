/*
 * Builds the playback graph for a song, opens the audio device it plays on and reports the state
 * of both. load and reload both lead to prepareRoutingGraph, which makes the choices that can be
 * refused, unloads the old graph, opens or keeps the device, builds the new graph and only then
 * registers the audio callback. unloadGraph goes the other way: it removes the callback first and
 * then returns the engine to its empty state. Controls insist on the message thread, while
 * playback and level queries mostly read atomics that can be polled. Device settings are stored
 * ahead of time and take effect at the next live load.
 */
#include "engine/arrangement/arrangement_engine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/controls/audio_input_endpoints.h"
#include "engine/arrangement/engine_impl.h"
#include "engine/arrangement/output_failure.h"
#include "engine/realtime/track_workers.h"
#include "engine/schedule/schedule_playback.h"
#include "engine/schedule/schedule_preparation.h"
#include "model/song.h"
#include "platform/audio/jack_audio_device.h"
#include "platform/audio/jack_library.h"
#include "storage/media/media_cache.h"

namespace velmora {
namespace {

const char* const mainThreadMessage = "Arrangement controls must run on the main thread.";

// Asks without creating a message manager. Where none exists no thread qualifies, so the controls
// refuse.
bool isMessageThread()
{
    const juce::MessageManager* messages = juce::MessageManager::getInstanceWithoutCreating();
    return messages != nullptr && messages->isThisTheMessageThread();
}

} // namespace

// Comparing each channel with the one before proves order and uniqueness together: {0, 2, 5}
// passes, {0, 2, 2} and {3, 1} do not. Device opening relies on this order when it takes the last
// entry as the highest channel.
void checkInputChannels(const std::vector<std::int32_t>& channels)
{
    if (channels.size() > 128)
        throw std::invalid_argument("At most 128 physical audio inputs can be enabled.");
    for (std::size_t i = 0; i < channels.size(); ++i)
        if (channels[i] < 0 || channels[i] > 127 || (i > 0 && channels[i] <= channels[i - 1]))
            throw std::invalid_argument(
                "Audio input channels must be unique, ascending physical indices from 0 to 127.");
}

// A rate of 0 is allowed and leaves the choice to the device, but the buffer size has to be given.
// NaN and infinity fail at the first test.
bool validRateAndBuffer(const AudioDeviceSettings& s) noexcept
{
    return std::isfinite(s.sampleRate) && (s.sampleRate == 0.0 || (s.sampleRate >= 8000.0 && s.sampleRate <= 192000.0))
        && s.bufferSize >= 32 && s.bufferSize <= 8192;
}

// Codes without a case of their own, 4 among them, get the sentence about a changed or stopped
// output. Code 0 means no failure and is filtered out by playbackError before it gets here.
const char* playbackFailureSentence(std::int32_t code) noexcept
{
    switch (code) {
    case 1:
        return "A plug-in failed during streaming playback.";
    case 2:
        return "A plug-in produced invalid audio; playback stopped.";
    case 3:
        return "A plug-in reports invalid latency or a routing path exceeds 10 seconds. Lower its latency settings "
               "and reload playback.";
    case 5:
        return "Invalid transport state; reload playback.";
    case 6:
        return "The shared drum instrument no longer exposes its pad outputs. Restore Drum mode or undo the "
               "instrument change.";
    case 7:
        return "A plug-in changed latency during export. Select its final quality or latency settings before "
               "exporting, then try again.";
    case 8:
        return "Plug-in delay compensation exceeds the 32 MiB limit. Bypass high-latency inserts and reload playback.";
    default:
        return "The audio output changed or stopped; reload playback to reconnect.";
    }
}

// ---- Impl: construction and lifecycle -------------------------------------------------

ArrangementEngine::Impl::Impl()
{
    for (std::size_t i = 0; i < maxCursorChannels; ++i) {
        loopStartCursors[i] = TrackCursor{};
        countInSavedCursors[i] = TrackCursor{};
    }
    requireMessageThread();
    quietJackLibraryMessages();
    liveInput.attach(*this);
    formatManager.addFormat(new juce::VST3PluginFormat());
    processorFactory =
        std::make_unique<arrangement_detail::EngineProcessorFactory>(arrangement_detail::defaultProcessorFactory());
    // The factory needs this engine's format manager to be set on it, which is why
    // setProcessorFactory repeats the call after replacing the factory.
    arrangement_detail::useFormatManager(*processorFactory, formatManager);
}

ArrangementEngine::Impl::~Impl() = default;

void ArrangementEngine::Impl::requireMessageThread() const
{
    if (!isMessageThread())
        throw std::logic_error(mainThreadMessage);
}

// Only the pointer is copied under the lock. The caller then shares ownership, so the schedule
// stays alive even if unloadGraph drops the engine's reference in the meantime.
std::shared_ptr<const ArrangementEngine::Impl::Data> ArrangementEngine::Impl::appliedScheduleCopy() const
{
    const std::lock_guard<std::mutex> lock(engineMutex);
    return appliedSchedule;
}

bool ArrangementEngine::Impl::hasOutputPreviewLinks() const noexcept
{
    return outputPreviews.outputPreviewHost != nullptr || outputPreviews.attachedPreviewEngine != nullptr
        || outputPreviews.attachedLoopPreview != nullptr;
}

// Loads a song for a live device or for offline rendering. A refusal before unloadGraph leaves the
// running graph playing; after that point every failure ends with an unloaded engine and a closed
// device, and the original exception is passed on.
void ArrangementEngine::Impl::prepareRoutingGraph(const Song& song, bool liveDevice, double rate, bool reuse)
{
    requireMessageThread();
    juce::AudioIODevice* previous = deviceManager.getCurrentAudioDevice();
    // Steps that may refuse before the running graph is touched: the song view and the
    // choice of the slots that may load (plug-in identities, the host, the catalogue).
    const Song graphSong = withMasterNode(song);
    const arrangement_detail::RoutingSelection selection = arrangement_detail::selectLoadableSlots(
        *processorFactory, graphSong, streamingTracksWithoutLists(graphSong), offlineExport);

    // Has to be decided before unloadGraph, which clears both the failure code and the
    // device-driven flag. After a failure the device is not kept, so a reload opens it afresh.
    const bool reusing = reuse && liveDevice && deviceDriven.load() && previous != nullptr && previous->isOpen()
        && failureCode.load() == 0;
    unloadGraph(!reusing);
    // Separates output problems from graph problems: offline loads count as opened from the start,
    // so their failures are never recorded as an output failure.
    bool outputOpened = !liveDevice;
    try {
        // Set after the unload, which puts the rate back to 44100 and the flag to false.
        sampleRate = rate;
        deviceDriven.exchange(liveDevice);
        if (liveDevice && !reusing) {
            const juce::AudioDeviceManager::AudioDeviceSetup setup = makeLiveDeviceSetup();
            // The device is asked for enough inputs to reach the highest chosen channel: {0, 3}
            // asks for 4. Which of them are opened is decided by the channel mask in the setup.
            const int inputs = deviceSettings.inputChannels.empty() ? 0 : deviceSettings.inputChannels.back() + 1;
            // JUCE reports failure here as a text and success as an empty one, so the text is
            // turned into an exception.
            const juce::String error = deviceManager.initialise(inputs, 2, nullptr, false, {}, &setup);
            if (error.isNotEmpty())
                throw std::runtime_error(error.toStdString());
        }
        if (liveDevice) {
            juce::AudioIODevice* device = deviceManager.getCurrentAudioDevice();
            if (device == nullptr)
                throw std::runtime_error("No stereo output device is available.");
            activeInputChannels.clear();
            const juce::BigInteger active = device->getActiveInputChannels();
            // Bits are read from low to high, which gives the same ascending order as the stored
            // channels and lets the two lists be compared directly. With no active input the
            // highest bit is -1 and the loop does not run.
            for (int bit = 0; bit <= active.getHighestBit(); ++bit)
                if (active[bit])
                    activeInputChannels.push_back(bit);
            // A device that opened other channels than the chosen ones is refused, as recording
            // would otherwise take its signal from the wrong inputs.
            if (activeInputChannels != deviceSettings.inputChannels)
                throw std::runtime_error("The selected audio input channels could not be opened.");
            openedInputIdentity = deviceSettings.inputEndpointIdentity;
            deviceInputLatency = device->getInputLatencyInSamples();
            deviceOutputLatency = device->getOutputLatencyInSamples();
            // The rate the device really runs at replaces the requested one, and everything built
            // below uses it.
            sampleRate = device->getCurrentSampleRate();
            // One buffer is added to the reported latency: 256 frames of latency and a buffer of
            // 512 at 48000 Hz make 768 / 48000 = 0.016 seconds.
            deviceOutputLatencySeconds = (deviceOutputLatency + device->getCurrentBufferSizeSamples()) / sampleRate;
            outputOpened = true;
            outputFailure.clear();
        }
        // Placed after the device section so that it tests the rate finally in use, whether it
        // came from the device or from the caller.
        if (!std::isfinite(sampleRate) || sampleRate < 8000.0 || sampleRate > 192000.0)
            throw std::invalid_argument("Streaming sample rate must be between 8,000 and 192,000 Hz.");
        loudnessMeter.reset(new LoudnessMeter());
        makeLoudnessMeter(*loudnessMeter, sampleRate);
        buildGraph(graphSong, selection);
        // Solo audition hears the caller's buses and returns only: the master node and
        // the kit mix nodes the graph adds are not among them.
        routingNodeIds.clear();
        for (const RoutingNode& node : song.routingNodes)
            routingNodeIds.push_back(node.id);
        planTrackWorkers();
        // Registered last, so the audio thread never meets a half-built graph.
        if (liveDevice)
            deviceManager.addAudioCallback(this);
        if (reusing)
            deviceReuses.fetch_add(1);
    } catch (const std::exception& failure) {
        // Keeps the reason for liveOutputFailure, since the unload below clears the playback
        // failure but not this text.
        if (!outputOpened)
            outputFailure = failure.what();
        unloadGraph(true);
        throw;
    } catch (...) {
        unloadGraph(true);
        throw;
    }
}

// Returns the engine to its empty state, also when nothing was loaded. The order matters: the
// callback goes first, because the fields reset after it are shared with the audio thread.
void ArrangementEngine::Impl::unloadGraph(bool closeDevice)
{
    requireMessageThread();
    // Refuses before anything has changed, so the caller can detach the preview and try again.
    if (outputPreviews.outputPreviewHost != nullptr)
        throw std::logic_error("Detach the shared output preview and collect its retired graph before replacing it.");
    loaded.exchange(false);
    publishedPlaying.exchange(false);
    // The audio thread does not enter the engine after this call.
    deviceManager.removeAudioCallback(this);
    releaseOutputPreviews();
    // Left open when a reload keeps the device; only the callback has been removed then, and it is
    // added again once the new graph stands.
    if (closeDevice)
        deviceManager.closeAudioDevice();
    // The open MIDI history section ends here, at the unloaded song's playhead, rather
    // than on the first block of whatever is loaded next.
    writeHistoryReset();
    liveInput.resetOnUnload();
    resetBlockClock();
    resetInputState();
    activeInputChannels.clear();
    inputsMatchDevice = false;
    destroyEditorWindows();

    // The workers' plan belongs to the old graph, so it is withdrawn before the channels are
    // destroyed.
    if (trackWorkers)
        trackWorkers->planned = false;
    channels.clear();
    routes.clear();
    processingOrder.clear();
    graphNodeIds.clear();
    graphEdges.clear();
    routingNodeIds.clear();
    songTrackCount = 0;
    clearSoloAudition();
    clearNoteAudition();
    // Cleared before the slots further down release their holders, so it does not outlast the
    // schedules they keep.
    currentSchedule = nullptr;
    adoptedScheduleSlot = -1;
    {
        // Takes the lock that appliedScheduleCopy and playbackWarnings also take, so neither reads
        // the schedule pointer while it is being reset. The preset table is replaced by an empty
        // one rather than by null.
        const std::lock_guard<std::mutex> lock(engineMutex);
        ++graphGeneration;
        appliedSchedule.reset();
        livePresets = std::make_shared<const LivePresetTable>();
    }
    for (ScheduleSlot& slot : scheduleSlots) {
        slot.holder.reset();
        slot.serial = 0;
        // The slot becomes free last and with release order, so a thread that sees it free through
        // an acquiring load also sees the cleared holder and serial.
        slot.state.store(static_cast<std::int32_t>(MailboxSlotState::Free), std::memory_order_release);
    }
    adoptedScheduleSerial = 0;
    lastPublishedSerial.exchange(0);
    publishedAdoptedSerial.exchange(0);
    for (TransportSlot& slot : transportSlots) {
        slot.serial = 0;
        slot.state.store(static_cast<std::int32_t>(MailboxSlotState::Free), std::memory_order_release);
    }
    staged.kind = 0;
    staged.position = staged.loopStart = staged.loopEnd = 0;
    staged.loopEnabled = staged.playing = false;
    staged.countInFrames = 0;
    staged.clickCount = 0;
    appliedTransportSerial = appliedRelocationSerial = appliedCountInSerial = 0;
    transportSerialCounter = 0;
    // Counting starts at 1, and audioStatistics subtracts that 1 to report how many identities
    // were issued.
    nextNoteIdentity.store(1);

    // The position is written before its serial, and the serial with release order, so a reader
    // that acquires the serial sees a position at least as new.
    publishedPosition.store(0, std::memory_order_relaxed);
    publishedPositionSerial.store(0, std::memory_order_release);
    commandedPosition.store(0, std::memory_order_relaxed);
    commandedPositionSerial.store(0, std::memory_order_release);
    playing = false;
    loopEnabled = false;
    transportPosition = loopStart = loopEnd = 0;
    countInTotalFrames = countInElapsedFrames = 0;
    countInRemainingFrames.exchange(0);
    countInClickCount = 0;
    resetClickState();
    // The switch starts off again, as after construction: the next song is not heard
    // with a click its owner never asked for. The workspace sets its own toggle after every load.
    metronomeEnabled.store(false, std::memory_order_release);
    peakLeft.exchange(0.0f);
    peakRight.exchange(0.0f);
    failureCode.exchange(0);
    warnings.clear();
    relocationMuteFrames = 0;
    arrangementEndFrame = maxFrame = 0;
    outputLatencyFrames = 0;
    currentLatency.store(0);
    fadeInFrames = muteFrames = 0;
    latencyChanged = false;
    gridPhaseMask = 0;
    delayPoolUsed.store(0);
    delayPool.release();
    outputFeeders.clear();
    sinkLatency = 0;
    deviceOutputLatencySeconds = 0.0;
    deviceDriven.exchange(false);
    // Never left at 0, because the position and latency queries divide by it even while nothing is
    // loaded.
    sampleRate = 44100.0;
    clipOutput = true;
    failureTrack.exchange(-1);
}

// Tries the device types in order and returns a setup for the first that offers the wanted output,
// or that has a default output when no name is stored. It also makes that type the manager's
// current one, so a call changes the manager even before a device is opened.
juce::AudioDeviceManager::AudioDeviceSetup ArrangementEngine::Impl::chooseOutputDeviceSetup(double rate, int bufferSize)
{
    for (juce::AudioIODeviceType* type : deviceManager.getAvailableDeviceTypes()) {
        type->scanForDevices();
        const juce::StringArray outputs = type->getDeviceNames(false);
        int index = deviceSettings.outputDeviceName.empty()
            ? type->getDefaultDeviceIndex(false)
            : outputs.indexOf(juce::String::fromUTF8(deviceSettings.outputDeviceName.c_str()));
        // A name this type does not know gives -1, and a type without outputs fails the upper
        // bound; either way the next type is tried.
        if (index < 0 || index >= outputs.size())
            continue;
        // Created only to read its current rate and buffer size. It is destroyed on return, before
        // the manager opens the device itself.
        std::unique_ptr<juce::AudioIODevice> device(type->createDevice(outputs[index], {}));
        if (device == nullptr)
            continue;
        // The manager opens devices of its current type only: a JACK output needs the
        // JACK type current, an ALSA one the ALSA type.
        if (deviceManager.getCurrentAudioDeviceType() != type->getTypeName())
            deviceManager.setCurrentAudioDeviceType(type->getTypeName(), false);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = outputs[index];
        setup.inputDeviceName = {};
        setup.sampleRate = rate > 0.0 ? rate : device->getCurrentSampleRate();
        const int current = device->getCurrentBufferSizeSamples();
        // Takes the requested size, then the device's current one, then its default: a request of
        // 0 with a current size of 256 gives 256, and with a current size of 0 the default.
        setup.bufferSize = bufferSize > 0 ? bufferSize : current >= 1 ? current : device->getDefaultBufferSize();
        setup.useDefaultInputChannels = true;
        setup.useDefaultOutputChannels = true;
        return setup;
    }
    throw std::runtime_error(deviceSettings.outputDeviceName.empty() ? "No stereo output device is available."
                                                                     : "The selected audio output is not connected.");
}

// Starts from the output choice and adds the input channels, if any are stored. Until settings
// have been retained, rate and buffer size are left to the device.
juce::AudioDeviceManager::AudioDeviceSetup ArrangementEngine::Impl::makeLiveDeviceSetup()
{
    juce::AudioDeviceManager::AudioDeviceSetup setup = deviceSettingsChosen
        ? chooseOutputDeviceSetup(deviceSettings.sampleRate, deviceSettings.bufferSize)
        : chooseOutputDeviceSetup(0.0, 0);
    // The output choice switched the default inputs on. They are switched off here so that the
    // channel mask decides, and an empty mask opens no input.
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.inputDeviceName = {};
    if (deviceSettings.inputChannels.empty())
        return setup;
    checkInputChannels(deviceSettings.inputChannels);
    std::string name = deviceSettings.inputDeviceName;
    // A stored identity outranks the stored name, so an input that has since been renamed is still
    // found, and its present name is used for opening. An identity that is not found is refused
    // and never falls back to the name.
    if (!deviceSettings.inputEndpointIdentity.empty()) {
        const auto endpoints = availableAudioInputEndpoints();
        const auto found = std::find_if(endpoints.begin(), endpoints.end(), [&](const auto& endpoint) {
            return endpoint.identity == deviceSettings.inputEndpointIdentity;
        });
        if (found == endpoints.end())
            throw std::invalid_argument(
                "The selected audio input is not connected. Its saved device identity was not found.");
        name = found->name;
    }
    if (name.empty())
        throw std::invalid_argument("Choose an audio input device before enabling input channels.");
    // Input opening needs a device type that offers both the input and the output; on
    // Linux the ALSA and JACK types stand where the platform's shared-mode type stood.
    for (juce::AudioIODeviceType* type : deviceManager.getAvailableDeviceTypes()) {
        // JUCE requires a scan before a type can be asked for its device names.
        type->scanForDevices();
        if (!type->getDeviceNames(true).contains(juce::String::fromUTF8(name.c_str()))
            || !type->getDeviceNames(false).contains(setup.outputDeviceName))
            continue;
        // Another short-lived device, made to count the input channels: a highest channel of 3
        // needs at least 4 names. If that fails, the search stops with a refusal instead of moving
        // on to another type.
        std::unique_ptr<juce::AudioIODevice> device(
            type->createDevice(setup.outputDeviceName, juce::String::fromUTF8(name.c_str())));
        if (device == nullptr || deviceSettings.inputChannels.back() >= device->getInputChannelNames().size())
            throw std::invalid_argument("The selected physical audio input is unavailable.");
        deviceManager.setCurrentAudioDeviceType(type->getTypeName(), false);
        setup.inputDeviceName = juce::String::fromUTF8(name.c_str());
        // Sets the same physical indices that prepareRoutingGraph later reads back from the opened
        // device.
        for (const std::int32_t channel : deviceSettings.inputChannels)
            setup.inputChannels.setBit(channel);
        return setup;
    }
    throw std::invalid_argument("The selected audio input is not connected.");
}

// ---- ArrangementEngine ---------------------------------------------------------------

ArrangementEngine::ArrangementEngine() : pimpl(std::make_unique<Impl>()) {}

ArrangementEngine::~ArrangementEngine()
{
    // A destructor cannot report a refusal (wrong thread, attached preview); the Impl's
    // own destruction still removes the callback and closes the device.
    try {
        pimpl->unloadGraph(true);
    } catch (...) {
        pimpl->deviceManager.removeAudioCallback(pimpl.get());
    }
}

// Closes any open device first, even a working one. With a live device the given rate does not
// decide the graph's rate, because the device's own rate takes its place.
void ArrangementEngine::load(const Song& song, bool liveDevice, double sampleRate)
{
    pimpl->prepareRoutingGraph(song, liveDevice, sampleRate, false);
}

// Differs from load only in keeping a live device that is open and has not failed. The graph is
// rebuilt in both cases.
void ArrangementEngine::reload(const Song& song, bool liveDevice, double sampleRate)
{
    pimpl->prepareRoutingGraph(song, liveDevice, sampleRate, true);
}

void ArrangementEngine::unload()
{
    pimpl->unloadGraph(true);
}

// Leaves the given type as the only one, so device searches find nothing but its devices. Allowed
// only while nothing is loaded or linked to a preview.
void ArrangementEngine::useSyntheticDeviceType(std::unique_ptr<juce::AudioIODeviceType> type)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    if (type == nullptr || d.loaded.load() || d.deviceDriven.load() || d.hasOutputPreviewLinks())
        throw std::logic_error("A synthetic device type requires an empty engine.");
    d.deviceManager.closeAudioDevice();
    // The list is fetched anew on each round because every removal shortens it.
    while (!d.deviceManager.getAvailableDeviceTypes().isEmpty()) {
        juce::AudioIODeviceType* first = d.deviceManager.getAvailableDeviceTypes().getFirst();
        d.deviceManager.removeAudioDeviceType(first);
    }
    d.deviceManager.addAudioDeviceType(std::move(type));
}

// Only stores the settings; makeLiveDeviceSetup uses them at the next live load. They are checked
// and adjusted in a copy, so a refusal keeps the earlier settings.
void ArrangementEngine::retainDeviceSettings(const AudioDeviceSettings& settings)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    juce::AudioIODevice* device = d.deviceManager.getCurrentAudioDevice();
    if (d.loaded.load() || d.deviceDriven.load() || d.hasOutputPreviewLinks()
        || (device != nullptr && device->isOpen()))
        throw std::logic_error("Retained device settings require an unloaded engine with no live output.");
    if (!validRateAndBuffer(settings))
        throw std::invalid_argument("Choose a valid audio sample rate and a buffer of 32–8192 samples.");
    checkInputChannels(settings.inputChannels);
    AudioDeviceSettings stored = settings;
    // Without channels there is no input to open, so a leftover name or identity is dropped.
    if (stored.inputChannels.empty()) {
        stored.inputDeviceName.clear();
        stored.inputEndpointIdentity.clear();
    } else if (stored.inputDeviceName.empty() && stored.inputEndpointIdentity.empty()) {
        throw std::invalid_argument("Retained input channels require an endpoint name or identity.");
    }
    d.deviceSettings = std::move(stored);
    d.deviceSettingsChosen = true;
}

void ArrangementEngine::setProcessorFactory(const arrangement_detail::EngineProcessorFactory& factory)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    // The factory may only be replaced while the engine is unloaded, so a graph is never served by
    // two factories.
    if (d.loaded.load())
        throw std::logic_error("A processor factory requires an unloaded engine.");
    *d.processorFactory = factory;
    arrangement_detail::useFormatManager(*d.processorFactory, d.formatManager);
}

double ArrangementEngine::positionSeconds() const noexcept
{
    return static_cast<double>(pimpl->playheadFrame()) / pimpl->sampleRate;
}

double ArrangementEngine::sampleRate() const noexcept
{
    return pimpl->sampleRate;
}

bool ArrangementEngine::isLoaded() const noexcept
{
    return pimpl->loaded.load();
}

// A failure counts as stopped at once, even if the published flag still says playing.
bool ArrangementEngine::isPlaying() const noexcept
{
    return pimpl->publishedPlaying.load() && pimpl->failureCode.load() == 0;
}

bool ArrangementEngine::isCountingIn() const noexcept
{
    return pimpl->countInRemainingFrames.load() > 0;
}

double ArrangementEngine::countInSecondsRemaining() const noexcept
{
    return static_cast<double>(pimpl->countInRemainingFrames.load()) / pimpl->sampleRate;
}

std::vector<PlayedServerFrames> ArrangementEngine::collectPlayedServerFrames()
{
    return pimpl->playedServerFrames.collect();
}

double ArrangementEngine::countInEndTime() const noexcept
{
    return pimpl->countInEndTime.load();
}

double ArrangementEngine::outputLatencySeconds() const noexcept
{
    return static_cast<double>(compensationLatencyFrames()) / pimpl->sampleRate + pimpl->deviceOutputLatencySeconds;
}

std::pair<float, float> ArrangementEngine::masterPeaks() const noexcept
{
    return {pimpl->peakLeft.load(), pimpl->peakRight.load()};
}

std::pair<float, float> ArrangementEngine::trackOutputPeaks(int channel) const noexcept
{
    // The negative test must come first, since the cast would turn -1 into a huge index. An
    // unknown channel reads as silence.
    if (channel < 0 || static_cast<std::size_t>(channel) >= pimpl->channels.size())
        return {0.0f, 0.0f};
    const TrackChannel& c = *pimpl->channels[static_cast<std::size_t>(channel)];
    return {c.postFaderPeakLeft.load(), c.postFaderPeakRight.load()};
}

// Reads the mix values as one consistent set without a lock. An unknown channel gives a default
// snapshot.
TrackMixSnapshot ArrangementEngine::trackMixState(int channel) const noexcept
{
    TrackMixSnapshot snapshot;
    if (channel < 0 || static_cast<std::size_t>(channel) >= pimpl->channels.size())
        return snapshot;
    const TrackMixState& state = pimpl->channels[static_cast<std::size_t>(channel)]->mixState;
    for (;;) {
        const std::uint64_t before = state.sequence.load(std::memory_order_acquire);
        snapshot.volume = state.volume.load(std::memory_order_relaxed);
        snapshot.pan = state.pan.load(std::memory_order_relaxed);
        snapshot.leftGain = state.leftGain.load(std::memory_order_relaxed);
        snapshot.rightGain = state.rightGain.load(std::memory_order_relaxed);
        snapshot.flags = state.flags.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // The sequence is odd while a write is under way and different once one has finished.
        // Reading 6 before and after accepts the values; 7, or 6 followed by 8, reads them again.
        // The acquire fence keeps the value reads from slipping behind this second look at the
        // sequence.
        if ((before & 1u) == 0 && state.sequence.load(std::memory_order_relaxed) == before)
            return snapshot;
    }
}

std::string ArrangementEngine::playbackError() const
{
    const std::int32_t code = pimpl->failureCode.load();
    if (code == 0)
        return {};
    const std::int32_t track = pimpl->failureTrack.load();
    std::string prefix;
    // A failure track of -1, the value after an unload, names no channel, so the sentence stands
    // alone. Otherwise it reads like "Bass: A plug-in failed during streaming playback."
    if (track >= 0 && static_cast<std::size_t>(track) < pimpl->channels.size())
        prefix = pimpl->channels[static_cast<std::size_t>(track)]->track.name + ": ";
    return prefix + playbackFailureSentence(code);
}

std::vector<std::string> ArrangementEngine::playbackWarnings() const
{
    pimpl->requireMessageThread();
    std::vector<std::string> result = pimpl->warnings;
    // The warnings of the applied schedule are copied under the lock, because the schedule may be
    // replaced; the engine's own list needs only the message thread.
    const std::lock_guard<std::mutex> lock(pimpl->engineMutex);
    if (pimpl->appliedSchedule)
        result.insert(result.end(), pimpl->appliedSchedule->warnings.begin(), pimpl->appliedSchedule->warnings.end());
    return result;
}

// The counters are loaded one after another, so while audio runs they may belong to slightly
// different moments.
AudioEngineStatistics ArrangementEngine::audioStatistics() const noexcept
{
    const Impl& d = *pimpl;
    AudioEngineStatistics s;
    s.graphLoads = d.graphLoads.load();
    s.deviceStarts = d.deviceStarts.load();
    s.slotRestores = d.slotRestores.load();
    s.lastPreparedSchedule = d.lastPreparedSerial.load();
    s.lastPublishedSchedule = d.lastPublishedSerial.load();
    s.adoptedSchedule = d.publishedAdoptedSerial.load();
    s.blocksProcessed = d.blocksProcessed.load();
    s.blocksOverrun = d.blocksOverrun.load();
    s.longestBlockSeconds = d.longestBlockSeconds.load();
    const MediaStatistics media = mediaStatistics();
    s.mediaMisses = media.missCount;
    s.mediaBytes = media.mediaBytes;
    s.soundingNotes = d.soundingNotes.load();
    s.noteIdentitiesIssued = std::max<std::int64_t>(0, static_cast<std::int64_t>(d.nextNoteIdentity.load()) - 1);
    s.latencyReplans = d.latencyReplans.load();
    s.delayMemoryBytes = d.delayPoolUsed.load() * 4u;
    s.latencyReplansAgain = s.latencyReplans;
    s.deviceReuses = d.deviceReuses.load();
    return s;
}

int ArrangementEngine::compensationLatencyFrames() const noexcept
{
    return pimpl->currentLatency.load(std::memory_order_acquire);
}

bool ArrangementEngine::isLiveOutputReady() const
{
    pimpl->requireMessageThread();
    juce::AudioIODevice* device = pimpl->deviceManager.getCurrentAudioDevice();
    // Also compares the rates, because a device that has changed its rate no longer fits a graph
    // built for the old one. The difference may be up to 0.001 Hz, to allow for rounding.
    return pimpl->deviceDriven.load() && pimpl->loaded.load() && pimpl->failureCode.load() == 0 && device != nullptr
        && device->isOpen() && std::abs(device->getCurrentSampleRate() - pimpl->sampleRate) <= 0.001;
}

// Holds the reason why the last attempt to open the output failed. It outlives the unload that
// follows such a failure and is cleared as soon as an output opens.
std::string liveOutputFailure(ArrangementEngine& engine)
{
    engine.impl().requireMessageThread();
    return engine.impl().outputFailure;
}

std::string ArrangementEngine::outputDeviceStatus() const
{
    pimpl->requireMessageThread();
    juce::AudioIODevice* device = pimpl->deviceManager.getCurrentAudioDevice();
    if (!pimpl->deviceDriven.load() || device == nullptr || !device->isOpen())
        return "No audio output device";
    return device->getName().toStdString();
}

// An empty list also comes back when no live device is open, so it does not prove that all
// connections were made.
std::vector<std::pair<std::string, std::string>> ArrangementEngine::deviceConnectionsNotMade() const
{
    pimpl->requireMessageThread();
    juce::AudioIODevice* device = pimpl->deviceManager.getCurrentAudioDevice();
    if (!pimpl->deviceDriven.load() || device == nullptr || !device->isOpen())
        return {};
    return jackConnectionsNotMade(device);
}

std::vector<OutputDestination> ArrangementEngine::deviceOutputDestinations() const
{
    pimpl->requireMessageThread();
    juce::AudioIODevice* device = pimpl->deviceManager.getCurrentAudioDevice();
    if (!pimpl->deviceDriven.load() || device == nullptr || !device->isOpen())
        return {};
    return jackOutputDestinations(device);
}

} // namespace velmora
