#include "platform/audio/jack_audio_device.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/jack_library.h"
#include "platform/audio/jack_patch_memory.h"

namespace velmora {
namespace {

constexpr const char* ownClientName = "Velmora";
constexpr const char* scanClientName = "VelmoraScan";
constexpr const char* serverStopped = "The JACK server stopped.";
// How long an opening asks again for connections whose two ends are there but that the
// server did not make: past any busy moment, short of a user waiting on a hung window.
constexpr std::chrono::seconds connectionDeadline{5};

// The frame of the cycle whose callback runs on this thread (the process thread of one
// device's client); trivially constructed, so reading it never allocates.
struct CycleFrame {
    bool known = false;
    std::uint32_t frame = 0;
};
thread_local CycleFrame cycleFrameNow;

// Our own clients ("Velmora", and "Velmora-01" and on when several are open) are not
// devices to play into.
bool isOwnClient(const std::string& client)
{
    const std::string prefix = std::string(ownClientName) + "-";
    if (client == ownClientName)
        return true;
    if (client.size() <= prefix.size() || client.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < client.size(); ++i)
        if (client[i] < '0' || client[i] > '9')
            return false;
    return true;
}

// The full names of the server's audio ports with the given flags (JackPortIsOutput
// for the ports that sound, JackPortIsInput for those that listen), in its order.
std::vector<std::string> audioPorts(jack_client_t* client, unsigned long flags)
{
    const JackLibrary& jack = jackLibrary();
    std::vector<std::string> names;
    if (const char** ports = jack.getPorts(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags)) {
        for (const char** port = ports; *port != nullptr; ++port)
            names.emplace_back(*port);
        jack.freeMemory(static_cast<void*>(ports));
    }
    return names;
}

// A client cut off by its server is never closed: libjack closes and frees every such
// client itself when the process next opens one, and closing one after that crashes
// inside libjack. Until then its notification thread may still hand the connections the
// server cut as it ended to the device's patch memory, so that memory is kept for the
// life of the process, here, where it stays reachable (the leak check of a sanitizer
// build sees it held, not lost). A few hundred bytes for each server that went away.
void keepForClientCutOff(std::unique_ptr<JackPatchMemory> patch)
{
    static std::mutex guard;
    static auto* const kept = new std::vector<std::unique_ptr<JackPatchMemory>>(); // never freed
    const std::lock_guard<std::mutex> hold(guard);
    kept->push_back(std::move(patch));
}

std::string clientOf(const std::string& port)
{
    return port.substr(0, port.find(':'));
}

// What a scan saw of the server: its audio ports and its format.
struct ServerView {
    std::vector<std::string> sounding, listening; // full port names, in the server's order
    double sampleRate = 0.0;
    int bufferSize = 0;
};

std::vector<std::string> portsOfClient(const std::vector<std::string>& ports, const juce::String& owner)
{
    std::vector<std::string> owned;
    for (const std::string& port : ports)
        if (juce::String::fromUTF8(clientOf(port).c_str()) == owner)
            owned.push_back(port);
    return owned;
}

class JackDevice final : public juce::AudioIODevice {
public:
    // The client opens with the device, so devices made only to read their channels
    // and formats (the settings' lists) never show in a patchbay.
    JackDevice(const juce::String& inputClientName, const juce::String& outputClientName, const ServerView& server)
        : juce::AudioIODevice(outputClientName.isEmpty() ? inputClientName : outputClientName, "JACK"),
          inputClient(inputClientName),
          outputClient(outputClientName),
          // Our inputs listen to the input client's sounding ports, our outputs feed the
          // output client's listening ports, one to one in the server's order.
          sources(portsOfClient(server.sounding, inputClientName)),
          destinations(portsOfClient(server.listening, outputClientName)),
          rate(server.sampleRate),
          bufferSize(server.bufferSize),
          patch(std::make_unique<JackPatchMemory>(inputClient.toStdString(), outputClient.toStdString()))
    {
        inputBuffers.assign(sources.size(), nullptr);
        outputBuffers.assign(destinations.size(), nullptr);
        openedInputs.reserve(sources.size());
        openedOutputs.reserve(destinations.size());
    }

    ~JackDevice() override
    {
        close();
        // A client cut off by its server is left as it is, with its patch memory
        // (keepForClientCutOff says why).
        if (client != nullptr && serverGone.load(std::memory_order_acquire))
            keepForClientCutOff(std::move(patch));
        else if (client != nullptr)
            jackLibrary().clientClose(client);
    }

    const juce::String& inputName() const { return inputClient; }
    const juce::String& outputName() const { return outputClient; }
    const std::vector<std::pair<std::string, std::string>>& refusedConnections() const { return refused; }
    // Each opened output, in order, with the programs it is connected to now, each once.
    std::vector<OutputDestination> outputDestinations()
    {
        std::vector<OutputDestination> outputs;
        if (!isOpen())
            return outputs;
        const JackLibrary& jack = jackLibrary();
        for (const std::size_t i : openedOutputs) {
            const std::string own = jack.portName(outputPorts[i]);
            OutputDestination output{own.substr(own.find(':') + 1), {}};
            for (const std::string& end : patch->connectionsOf(outputPorts[i])) {
                const std::string program = clientOf(end);
                if (std::find(output.programs.begin(), output.programs.end(), program) == output.programs.end())
                    output.programs.push_back(program);
            }
            outputs.push_back(std::move(output));
        }
        return outputs;
    }

    juce::StringArray getOutputChannelNames() override { return channelNames(destinations); }
    juce::StringArray getInputChannelNames() override { return channelNames(sources); }
    juce::Array<double> getAvailableSampleRates() override
    {
        juce::Array<double> rates;
        if (!serverGone.load(std::memory_order_acquire))
            rates.add(rate);
        return rates;
    }
    juce::Array<int> getAvailableBufferSizes() override
    {
        juce::Array<int> sizes;
        if (!serverGone.load(std::memory_order_acquire))
            sizes.add(getCurrentBufferSizeSamples());
        return sizes;
    }
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }
    int getCurrentBufferSizeSamples() override
    {
        if (serverGone.load(std::memory_order_acquire))
            return 0;
        return client != nullptr ? static_cast<int>(jackLibrary().bufferSize(client)) : bufferSize;
    }
    double getCurrentSampleRate() override { return serverGone.load(std::memory_order_acquire) ? 0.0 : rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::String getLastError() override { return lastError; }
    int getXRunCount() const noexcept override { return xruns.load(std::memory_order_relaxed); }
    juce::BigInteger getActiveOutputChannels() const override { return maskOf(openedOutputs); }
    juce::BigInteger getActiveInputChannels() const override { return maskOf(openedInputs); }
    int getOutputLatencyInSamples() override { return latencyOf(openedOutputs, outputPorts); }
    int getInputLatencyInSamples() override { return latencyOf(openedInputs, inputPorts); }

    juce::String open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double,
                      int) override
    {
        close();
        lastError.clear();
        if (!connectClient()) {
            lastError = "No JACK client running";
            return lastError;
        }
        {
            const std::lock_guard<std::mutex> hold(callbackLock);
            openedInputs.clear();
            openedOutputs.clear();
            for (std::size_t i = 0; i < inputPorts.size(); ++i)
                if (inputChannels[static_cast<int>(i)])
                    openedInputs.push_back(i);
            for (std::size_t i = 0; i < outputPorts.size(); ++i)
                if (outputChannels[static_cast<int>(i)])
                    openedOutputs.push_back(i);
            running = true;
        }
        const JackLibrary& jack = jackLibrary();
        // Each port takes the connections it had when this device last ran, else the
        // counterpart port of its client: read before the memory follows the ports.
        std::vector<std::vector<std::string>> inputEnds, outputEnds;
        for (const std::size_t i : openedInputs)
            inputEnds.push_back(patch->endsFor(jack.portName(inputPorts[i]), sources[i]));
        for (const std::size_t i : openedOutputs)
            outputEnds.push_back(patch->endsFor(jack.portName(outputPorts[i]), destinations[i]));
        xruns.store(0, std::memory_order_relaxed);
        if (jack.activate(client) != 0) {
            const std::lock_guard<std::mutex> hold(callbackLock);
            running = false;
            lastError = "The JACK server did not start Velmora's client.";
            return lastError;
        }
        deviceOpen.store(true, std::memory_order_release);
        std::vector<jack_port_t*> opened;
        for (const std::size_t i : openedInputs)
            opened.push_back(inputPorts[i]);
        for (const std::size_t i : openedOutputs)
            opened.push_back(outputPorts[i]);
        std::vector<std::vector<std::string>> tried = inputEnds;
        tried.insert(tried.end(), outputEnds.begin(), outputEnds.end());
        patch->follow(client, opened, tried);
        // A connection that is refused (its other end is missing) stays in the patch, to
        // be made at a later opening, and is named to the user, unless it was another
        // program's own; the port is left with the connections that could be made. A
        // busy server, or one beside another server starting, may refuse or time out a
        // request whose two ends are there: it is asked again until the opening's
        // deadline, and such a connection is never named as missing.
        refused.clear();
        const auto deadline = std::chrono::steady_clock::now() + connectionDeadline;
        const auto connect = [&](jack_port_t* port, const std::string& from, const std::string& to) {
            const char* ours = jack.portName(port);
            const std::string other = ours == from ? to : from;
            for (;;) {
                const int result = jack.connect(client, from.c_str(), to.c_str());
                if (result == 0 || result == EEXIST) {
                    patch->made(port, other);
                    return;
                }
                if (jack.portByName(client, other.c_str()) == nullptr)
                    break;
                if (std::chrono::steady_clock::now() >= deadline) {
                    patch->keepUnmade(ours, other);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (patch->keepUnmade(ours, other))
                refused.emplace_back(from, to);
        };
        for (std::size_t k = 0; k < openedInputs.size(); ++k) {
            jack_port_t* port = inputPorts[openedInputs[k]];
            for (const std::string& end : inputEnds[k])
                connect(port, end, jack.portName(port));
        }
        for (std::size_t k = 0; k < openedOutputs.size(); ++k) {
            jack_port_t* port = outputPorts[openedOutputs[k]];
            for (const std::string& end : outputEnds[k])
                connect(port, jack.portName(port), end);
        }
        return {};
    }

    void close() override
    {
        stop();
        {
            const std::lock_guard<std::mutex> hold(callbackLock);
            running = false;
        }
        if (deviceOpen.exchange(false, std::memory_order_acq_rel) && !serverGone.load(std::memory_order_acquire)) {
            patch->keepCurrentAndStop();
            jackLibrary().deactivate(client);
        }
    }

    void start(juce::AudioIODeviceCallback* callback) override
    {
        if (callback == nullptr) {
            stop();
            return;
        }
        if (!isOpen() || callback == currentCallback())
            return;
        callback->audioDeviceAboutToStart(this);
        juce::AudioIODeviceCallback* previous = nullptr;
        bool lost = false;
        {
            const std::lock_guard<std::mutex> hold(callbackLock);
            lost = serverGone.load(std::memory_order_acquire);
            if (!lost)
                previous = std::exchange(attached, callback);
        }
        if (previous != nullptr)
            previous->audioDeviceStopped();
        // The server went away while the callback was being prepared: it is told as if
        // it had been running.
        if (lost) {
            callback->audioDeviceError(serverStopped);
            callback->audioDeviceStopped();
        }
    }

    void stop() override
    {
        juce::AudioIODeviceCallback* previous = nullptr;
        {
            const std::lock_guard<std::mutex> hold(callbackLock);
            previous = std::exchange(attached, nullptr);
        }
        if (previous != nullptr)
            previous->audioDeviceStopped();
    }

    bool isOpen() override { return deviceOpen.load(std::memory_order_acquire) && usable(); }
    bool isPlaying() override { return currentCallback() != nullptr; }

private:
    bool usable() const { return client != nullptr && !serverGone.load(std::memory_order_acquire); }

    // Opens the client and registers its ports once; true when it is there.
    bool connectClient()
    {
        if (client == nullptr && !serverGone.load(std::memory_order_acquire)) {
            const JackLibrary& jack = jackLibrary();
            if (!jack.complete)
                return false;
            jack_status_t status{};
            client = jack.clientOpen(ownClientName, JackNoStartServer, &status);
            if (client == nullptr)
                return false;
            rate = static_cast<double>(jack.sampleRate(client));
            registerPorts("in_", JackPortIsInput, sources, inputPorts);
            registerPorts("out_", JackPortIsOutput, destinations, outputPorts);
            jack.setProcessCallback(client, &JackDevice::process, this);
            jack.setXRunCallback(client, &JackDevice::countXRun, this);
            jack.setPortConnectCallback(client, &JackPatchMemory::connectionChanged, patch.get());
            jack.setPortRegistrationCallback(client, &JackPatchMemory::portRegistered, patch.get());
            jack.onInfoShutdown(client, &JackDevice::serverShutDown, this);
        }
        return usable();
    }

    juce::AudioIODeviceCallback* currentCallback()
    {
        const std::lock_guard<std::mutex> hold(callbackLock);
        return attached;
    }

    void registerPorts(const char* prefix, unsigned long flags, const std::vector<std::string>& counterparts,
                       std::vector<jack_port_t*>& ports)
    {
        for (std::size_t i = 0; i < counterparts.size(); ++i) {
            const std::string name = prefix + std::to_string(i + 1);
            jack_port_t* port = jackLibrary().portRegister(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
            if (port == nullptr)
                break;
            ports.push_back(port);
        }
    }

    static juce::StringArray channelNames(const std::vector<std::string>& ports)
    {
        juce::StringArray names;
        for (const std::string& port : ports)
            names.add(juce::String::fromUTF8(port.c_str()).fromFirstOccurrenceOf(":", false, false));
        return names;
    }

    static juce::BigInteger maskOf(const std::vector<std::size_t>& opened)
    {
        juce::BigInteger mask;
        for (const std::size_t i : opened)
            mask.setBit(static_cast<int>(i));
        return mask;
    }

    int latencyOf(const std::vector<std::size_t>& opened, const std::vector<jack_port_t*>& ports)
    {
        int latency = 0;
        if (usable())
            for (const std::size_t i : opened)
                latency = std::max(latency, static_cast<int>(jackLibrary().portTotalLatency(client, ports[i])));
        return latency;
    }

    // JACK's process thread: hands the callback every opened port, connected or not,
    // so its channels mean the same from the first cycle to the last. It tries the
    // lock and never waits for it: a cycle that meets a start or stop plays silence.
    static int process(jack_nframes_t frames, void* self)
    {
        static_cast<JackDevice*>(self)->processCycle(frames);
        return 0;
    }

    void processCycle(jack_nframes_t frames) noexcept
    {
        const JackLibrary& jack = jackLibrary();
        // Read first: the later in the cycle, the likelier a late client reads the next one's.
        const jack_nframes_t cycleFrame = jack.lastFrameTime(client);
        std::unique_lock<std::mutex> hold(callbackLock, std::try_to_lock);
        if (!hold.owns_lock() || !running || attached == nullptr) {
            for (jack_port_t* port : outputPorts)
                silence(jack.portBuffer(port, frames), frames);
            return;
        }
        int inputCount = 0;
        for (const std::size_t i : openedInputs)
            inputBuffers[static_cast<std::size_t>(inputCount++)] =
                static_cast<float*>(jack.portBuffer(inputPorts[i], frames));
        int outputCount = 0;
        std::size_t next = 0;
        for (std::size_t i = 0; i < outputPorts.size(); ++i) {
            auto* buffer = static_cast<float*>(jack.portBuffer(outputPorts[i], frames));
            if (next < openedOutputs.size() && openedOutputs[next] == i) {
                outputBuffers[static_cast<std::size_t>(outputCount++)] = buffer;
                ++next;
            } else {
                silence(buffer, frames);
            }
        }
        std::uint64_t hostNanoseconds = 0;
        juce::AudioIODeviceCallbackContext context;
        if (cycleSoundsAt(hostNanoseconds))
            context.hostTimeNs = &hostNanoseconds;
        cycleFrameNow = {true, static_cast<std::uint32_t>(cycleFrame)};
        attached->audioDeviceIOCallbackWithContext(inputBuffers.data(), inputCount, outputBuffers.data(), outputCount,
                                                   static_cast<int>(frames), context);
        cycleFrameNow = {};
    }

    // When this cycle's output begins to sound (the start of the next cycle, as the
    // server's clock tracks it), on the clock the rest of the program reads
    // (juce::Time's). Without it the callback would count time by the cycles it saw, and
    // every cycle the server dropped would put that count behind: a take started on the
    // real clock would seem to begin after the music it accompanies.
    bool cycleSoundsAt(std::uint64_t& nanoseconds) const noexcept
    {
        const JackLibrary& jack = jackLibrary();
        if (jack.cycleTimes == nullptr)
            return false;
        jack_nframes_t frame = 0;
        jack_time_t start = 0, next = 0;
        float period = 0.0f;
        if (jack.cycleTimes(client, &frame, &start, &next, &period) != 0 || next == 0)
            return false;
        // Each clock read once, side by side: their difference moves JACK's time onto ours.
        const std::int64_t ours = juce::Time::getHighResolutionTicks(); // microseconds
        const auto theirs = static_cast<std::int64_t>(jack.time());
        // A server that runs late (it lost cycles, or the machine is busy) still predicts
        // the next cycle from its past rhythm, which can lie before this moment; output
        // made now cannot sound before now.
        const std::int64_t sounds = ours + std::max<std::int64_t>(static_cast<std::int64_t>(next) - theirs, 0);
        if (sounds <= 0)
            return false;
        nanoseconds = static_cast<std::uint64_t>(sounds) * 1000u;
        return true;
    }

    static void silence(void* buffer, jack_nframes_t frames) noexcept
    {
        if (buffer != nullptr)
            juce::FloatVectorOperations::clear(static_cast<float*>(buffer), static_cast<int>(frames));
    }

    static int countXRun(void* self)
    {
        static_cast<JackDevice*>(self)->xruns.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }

    // The server ended or cut the client off (JACK's own thread): the callback learns
    // of the loss, and the device is closed from here on.
    static void serverShutDown(jack_status_t, const char*, void* self)
    {
        auto& device = *static_cast<JackDevice*>(self);
        juce::AudioIODeviceCallback* previous = nullptr;
        {
            const std::lock_guard<std::mutex> hold(device.callbackLock);
            device.serverGone.store(true, std::memory_order_release);
            device.running = false;
            previous = std::exchange(device.attached, nullptr);
        }
        // The server cuts every connection as it ends: the patch stays as it was.
        device.patch->stop();
        if (previous != nullptr) {
            previous->audioDeviceError(serverStopped);
            previous->audioDeviceStopped();
        }
    }

    juce::String inputClient, outputClient;
    std::vector<std::string> sources, destinations;
    double rate = 0.0;
    int bufferSize = 0; // as scanned, until the client is open
    jack_client_t* client = nullptr;
    juce::String lastError;
    std::vector<jack_port_t*> inputPorts, outputPorts;
    std::unique_ptr<JackPatchMemory> patch; // JACK's notification thread follows the connections in it
    std::vector<std::pair<std::string, std::string>> refused; // at the last opening: from, to
    // Guarded by callbackLock: what the process thread reads.
    std::mutex callbackLock;
    juce::AudioIODeviceCallback* attached = nullptr;
    bool running = false;
    std::vector<std::size_t> openedInputs, openedOutputs; // never reallocate after construction
    std::vector<float*> inputBuffers, outputBuffers; // the process thread's own
    std::atomic<bool> deviceOpen{false};
    std::atomic<bool> serverGone{false};
    std::atomic<int> xruns{0};
};

class JackDeviceType final : public juce::AudioIODeviceType {
public:
    JackDeviceType() : juce::AudioIODeviceType("JACK") {}

    void scanForDevices() override
    {
        inputNames.clear();
        outputNames.clear();
        server = {};
        const JackLibrary& jack = jackLibrary();
        if (!jack.complete)
            return;
        jack_status_t status{};
        jack_client_t* scan = jack.clientOpen(scanClientName, JackNoStartServer, &status);
        if (scan == nullptr)
            return;
        server.sounding = audioPorts(scan, JackPortIsOutput);
        server.listening = audioPorts(scan, JackPortIsInput);
        server.sampleRate = static_cast<double>(jack.sampleRate(scan));
        server.bufferSize = static_cast<int>(jack.bufferSize(scan));
        jack.clientClose(scan);
        const auto addClients = [](const std::vector<std::string>& ports, juce::StringArray& names) {
            for (const std::string& port : ports) {
                const std::string owner = clientOf(port);
                if (owner != scanClientName && !isOwnClient(owner))
                    names.addIfNotAlreadyThere(juce::String::fromUTF8(owner.c_str()));
            }
        };
        addClients(server.sounding, inputNames);
        addClients(server.listening, outputNames);
    }

    juce::StringArray getDeviceNames(bool wantInputNames) const override
    {
        return wantInputNames ? inputNames : outputNames;
    }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override
    {
        auto* jack = dynamic_cast<JackDevice*>(device);
        if (jack == nullptr)
            return -1;
        return asInput ? inputNames.indexOf(jack->inputName()) : outputNames.indexOf(jack->outputName());
    }
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override
    {
        if (inputNames.contains(inputDeviceName) || outputNames.contains(outputDeviceName))
            return new JackDevice(inputDeviceName, outputDeviceName, server);
        return nullptr;
    }

private:
    juce::StringArray inputNames, outputNames;
    ServerView server;
};

} // namespace

std::optional<std::uint32_t> jackCycleFrame() noexcept
{
    if (!cycleFrameNow.known)
        return std::nullopt;
    return cycleFrameNow.frame;
}

std::vector<std::pair<std::string, std::string>> jackConnectionsNotMade(juce::AudioIODevice* device)
{
    if (auto* jack = dynamic_cast<JackDevice*>(device))
        return jack->refusedConnections();
    return {};
}

std::vector<OutputDestination> jackOutputDestinations(juce::AudioIODevice* device)
{
    if (auto* jack = dynamic_cast<JackDevice*>(device))
        return jack->outputDestinations();
    return {{{}, {device->getName().toStdString()}}};
}

std::unique_ptr<juce::AudioIODeviceType> makeJackDeviceType()
{
    return std::make_unique<JackDeviceType>();
}

void SystemAudioDeviceManager::createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::AudioDeviceManager::createAudioDeviceTypes(types);
    types.add(makeJackDeviceType().release());
}

} // namespace velmora
